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

// A device's name, or the start of its id while the account lists none.
std::string deviceLabel(const std::vector<AccountHost>& devices, const std::string& installationId) {
  for (const auto& device : devices) {
    if (device.id == installationId && !device.name.empty()) return device.name;
  }
  return installationId.substr(0, 8);
}

const std::vector<AccountHost>* devicesOf(const AsyncValue<std::vector<AccountHost>>& hosts) {
  return hosts.valueOrNull();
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
      const auto* devices = devicesOf(ref.watch(accountHostsProvider));
      if (devices == nullptr) return std::make_shared<const Name>();
      for (const auto& device : *devices) {
        if (device.id == found->second && !device.name.empty()) return std::make_shared<const Name>(device.name);
      }
      return std::make_shared<const Name>();
    },
    {.autoDispose = true});

const Provider<const std::vector<RelayHopLabels>> accountRelayHopLabelsProvider(
    "accountRelayHopLabels",
    [](Ref ref) {
      const auto hops = ref.watch(accountRelayHopsProvider);
      const auto* listed = devicesOf(ref.watch(accountHostsProvider));
      const std::vector<AccountHost> devices = listed != nullptr ? *listed : std::vector<AccountHost>();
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
