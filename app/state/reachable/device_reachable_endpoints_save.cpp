/*
 * Stores the endpoints with one backend call and then starts a device sync. Both awaits come
 * before the sync request, so a client that fails to get ready or a refused save ends the
 * coroutine without a pull.
 */
#include "state/reachable/device_reachable_endpoints_save.h"

#include <memory>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/text/json.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_sync.h"

namespace vessa {

Task<void> saveDeviceReachableEndpoints(ProviderContainer& container, std::string installationId,
                                        std::vector<ReachableEndpoint> endpoints) {
  const std::shared_ptr<BackendClient> client = co_await container.read(backendClientProvider)->ready();
  Json params = Json::object();
  params["p_installation_id"] = std::move(installationId);
  // Encoded to text and parsed again, so the parameter goes out as a JSON value and not as a
  // string that holds JSON.
  params["p_endpoints"] = parseJson(encodeReachableEndpoints(endpoints));
  Task<Json> call = client->rpc("set_device_reachable_endpoints", std::move(params));
  co_await std::move(call);
  // Not awaited: the save is done, and a slow round would hold its bar back.
  spawn(container.read(downlinkSyncProvider)->request(DownlinkReason::manual), "reachable endpoints pull");
}

}  // namespace vessa
