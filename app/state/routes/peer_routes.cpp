#include "state/routes/peer_routes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/routes/iroh_p3_gate.h"
#include "services/connection/iroh_transport.h"
#include "state/auth/auth_providers.h"

namespace vessa {

const Provider<const bool> irohP3AccountEnabledProvider("irohP3AccountEnabled", [](Ref ref) {
  const auto enabled = ref.watch(authUserProvider.select([](const AsyncValue<std::optional<AuthUser>>& user) {
    const auto* value = user.valueOrNull();
    const Json* metadata = value != nullptr && *value ? &(*value)->appMetadata : nullptr;
    return irohP3AccountEnabledFrom(metadata);
  }));
  return std::make_shared<const bool>(enabled);
});

const Provider<const bool> irohP3EnabledProvider("irohP3Enabled", [](Ref ref) {
  // The account is watched either way, so the value follows its setting.
  const bool account = *ref.watch(irohP3AccountEnabledProvider);
  return std::make_shared<const bool>(irohP3EnabledFor(kRunningPlatformName) && account);
});

void ActiveIrohEndpointNotifier::clearIf(const std::shared_ptr<IrohEndpointHandle>& endpoint) {
  if (state() && state()->endpoint == endpoint) setState(std::nullopt);
}

const NotifierProvider<ActiveIrohEndpointNotifier> activeIrohEndpointProvider("activeIrohEndpoint");

const Provider<WebRtcP3SignalBus> webRtcP3SignalBusProvider("webRtcP3SignalBus", [](Ref ref) {
  auto bus = std::make_shared<WebRtcP3SignalBus>();
  ref.onDispose([weak = std::weak_ptr(bus)] {
    if (const auto open = weak.lock()) open->close();
  });
  return bus;
});

}  // namespace vessa
