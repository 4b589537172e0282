#include "state/hosts/registered_host_state.h"

#include <algorithm>
#include <optional>

#include "state/auth/auth_providers.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

std::string signedInUserId(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* value = user.valueOrNull();
  return value != nullptr && *value ? (*value)->id : std::string();
}

bool hostsWithoutRevocation(const Json& device) {
  if (!device.is_object()) return false;
  const auto revoked = device.find("revoked_at");
  const auto canHost = device.find("can_host");
  return (revoked == device.end() || revoked->is_null()) && canHost != device.end() && canHost->is_boolean() &&
         canHost->get<bool>();
}

}  // namespace

RegisteredHostState RegisteredHostStateNotifier::build() {
  ref().watch(authUserProvider.select(signedInUserId));
  return RegisteredHostState::unknown;
}

void RegisteredHostStateNotifier::resolveSnapshot(const std::string& userId, const std::vector<Json>& devices) {
  const auto current = signedInUserId(ref().read(authUserProvider));
  if (current.empty() || current != userId) return;
  const bool present = std::any_of(devices.begin(), devices.end(), hostsWithoutRevocation);
  setState(present ? RegisteredHostState::present : RegisteredHostState::absent);
}

const Provider<const bool> hostAccessPendingProvider("hostAccessPending", [](Ref ref) {
  if (*ref.watch(registeredHostStateProvider) != RegisteredHostState::present) {
    return std::make_shared<const bool>(false);
  }
  const auto hosts = ref.watch(hostsProvider);
  const auto* list = hosts.valueOrNull();
  return std::make_shared<const bool>(list != nullptr && list->empty());
});

const NotifierProvider<RegisteredHostStateNotifier> registeredHostStateProvider("registeredHostState");
const Provider<const bool> hostMissionDesktopProvider("hostMissionDesktop",
                                                             [](Ref) { return std::make_shared<const bool>(true); });

}  // namespace vessa
