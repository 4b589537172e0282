#include "state/connection/account_relay_hops.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/providers/listenable.h"
#include "domain/connection/connection_channel.h"
#include "domain/hosts/account_host.h"
#include "services/connection/host_connection.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/account_hosts_provider.h"

namespace vessa {

namespace {

// The device's name, when the account lists one for it.
std::optional<std::string> nameOf(const std::vector<AccountHost>* devices, const std::string& installationId) {
  if (devices == nullptr) return std::nullopt;
  for (const auto& device : *devices) {
    if (device.id == installationId && !device.name.empty()) return device.name;
  }
  return std::nullopt;
}

// Its name, or the start of its id while the account lists none.
std::string deviceLabel(const std::vector<AccountHost>* devices, const std::string& installationId) {
  return nameOf(devices, installationId).value_or(installationId.substr(0, 8));
}

}  // namespace

std::map<std::string, std::string> AccountRelayHops::build() {
  ref().watch(authUserProvider.select([](const AsyncValue<std::optional<AuthUser>>& user) {
    const auto* value = user.valueOrNull();
    return value != nullptr && *value ? (*value)->id : std::string();
  }));
  return {};
}

void AccountRelayHops::record(const std::string& target, const std::optional<std::string>& relay) {
  const auto found = state().find(target);
  if (relay ? found != state().end() && found->second == *relay : found == state().end()) return;
  update([&](std::map<std::string, std::string> hops) {
    if (relay) {
      hops[target] = *relay;
    } else {
      hops.erase(target);
    }
    return hops;
  });
}

const NotifierProvider<AccountRelayHops> accountRelayHopsProvider("accountRelayHops",
                                                                  [] { return std::make_shared<AccountRelayHops>(); });

const ProviderFamily<Provider<const std::optional<std::string>>, std::string> accountRelayHopNameProvider(
    "accountRelayHopName",
    [](Ref ref, const std::string& target) {
      using Name = std::optional<std::string>;
      const auto hops = ref.watch(accountRelayHopsProvider);
      const auto found = hops->find(target);
      if (found == hops->end()) return std::make_shared<const Name>();
      return std::make_shared<const Name>(nameOf(ref.watch(accountHostsProvider).valueOrNull(), found->second));
    },
    {.autoDispose = true});

const Provider<const std::vector<RelayHopLabels>> accountRelayHopLabelsProvider(
    "accountRelayHopLabels",
    [](Ref ref) {
      const auto hops = ref.watch(accountRelayHopsProvider);
      const auto hosts = ref.watch(accountHostsProvider);
      const auto* devices = hosts.valueOrNull();
      const auto connections = ref.read(connectionManagerProvider);
      // Followed as connections come and go and move between routes.
      auto followed = std::make_shared<std::vector<ListenerRegistration>>();
      auto again = [ref] {
        if (ref.mounted()) ref.invalidateSelf();
      };
      followed->push_back(connections->changes().addListener(again));
      std::vector<RelayHopLabels> labels;
      for (const auto& [target, relay] : *hops) {
        const auto live = connections->peek(target);
        if (!live) continue;
        followed->push_back(live->channel().addListener(again));
        if (live->channel().value() != ConnectionChannel::userRelay) continue;
        labels.push_back(RelayHopLabels{deviceLabel(devices, relay), deviceLabel(devices, target)});
      }
      ref.onDispose([followed] {
        for (auto& registration : *followed) registration.remove();
      });
      return std::make_shared<const std::vector<RelayHopLabels>>(std::move(labels));
    },
    {.autoDispose = true});

}  // namespace vessa
