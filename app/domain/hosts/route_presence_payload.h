#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {

// This installation's presence payload: installation_id, lan_ips, route_v 2,
// reachable_endpoints (signed descriptors of the listener's first four
// addresses that are GUAs), then iroh and account_relay when they could be
// built, every descriptor stamped with `now`. Without a private key nothing
// is signed, so only the first four keys are written. A failing iroh
// descriptor is left out; a failing reachable descriptor or relay
// capability fails the build.
Json buildDeviceRoutePresencePayload(bool accountRelayReady, const std::string& installationId,
                                     const std::optional<IrohPresencePublication>& publication,
                                     const std::vector<std::string>& lanIps,
                                     const std::optional<ReachableListenerSnapshot>& listenerSnapshot, Instant now,
                                     const std::optional<std::string>& privatePem);

// The payload without what changes with every build (observation times and
// signatures), as compact JSON: equal for payloads that need no new track.
std::string deviceRoutePresenceTrackingFingerprint(const Json& payload);

}  // namespace vessa
