/*
 * Passes the request to the shared route presence and finishes once its re-check has.
 */
#include "state/reachable/direct_reachability_recheck.h"

#include "state/routes/device_route_presence.h"

namespace vessa {

Task<void> recheckDirectReachability(ProviderContainer& container) {
  auto rechecked = container.read(deviceRoutePresenceProvider)->recheckReachability();
  co_await rechecked;
}

}  // namespace vessa
