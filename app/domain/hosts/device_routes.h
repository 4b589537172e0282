#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/devices/account_device_record.h"
#include "domain/hosts/account_relay_capability.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {

// What reading and verifying presence descriptors tells the connection log.
enum class PresenceVerifyResult {
  verified, missingKey, expired, badSignature, parse,
  presenceLiveTracked, presenceLiveAbsent, presenceStaleTracked, presenceStaleAbsent,
};

struct PresenceVerifyEvent {
  std::string installationId;
  PresenceVerifyResult result = PresenceVerifyResult::parse;
  // At most one candidate: the QUIC endpoint by its epoch ("unknown" when
  // the descriptor gave none), or a reachable descriptor's endpoint.
  std::optional<std::string> irohEndpointEpoch;
  std::optional<ReachableEndpoint> endpoint;

  bool operator==(const PresenceVerifyEvent&) const = default;
};
// May be empty: nothing is recorded then.
using PresenceVerifyRecorder = std::function<void(const PresenceVerifyEvent&)>;

// One presence of the channel's presence state, and the presences listed
// under one presence key.
struct RoutePresence {
  std::string presenceRef;
  Json payload;
};
struct RoutePresenceEntry {
  std::string key;
  std::vector<RoutePresence> presences;
};

// Every installation's routes as the presence channel announced them;
// descriptors are kept unverified and checked against the device's
// registered key only by the lookups.
struct DeviceRoutes {
  // The snapshot reflects the channel's last presence sync.
  bool isLive = false;
  // One entry for every installation with an accepted payload, maybe empty.
  std::map<std::string, std::vector<std::string>> lanIps;
  // Only installations with at least one descriptor.
  std::map<std::string, std::vector<PresenceReachableDescriptor>> reachableDescriptors;
  // The newest accepted capability per installation.
  std::map<std::string, PresenceAccountRelayCapability> accountRelays;
  // Newest observedAtMs first, at most 4 per installation.
  std::map<std::string, std::vector<IrohPresenceDescriptor>> irohDescriptors;

  bool tracks(const std::string& installationId) const { return lanIps.contains(installationId); }

  // The newest descriptor that is fresh and signed by the key of
  // `publicKeyText`; records why each newer one was passed over.
  std::optional<IrohPresenceDescriptor> irohPresenceFor(const std::string& installationId,
                                                        const std::optional<std::string>& publicKeyText, Instant now,
                                                        const PresenceVerifyRecorder& record) const;
  // The endpoints of the installation's verified reachable descriptors,
  // normalised; records the presence state and each verification. LAN
  // addresses are never part of it.
  std::vector<ReachableEndpoint> reachableEndpointsFor(const std::string& installationId,
                                                       const std::optional<std::string>& publicKeyText, Instant now,
                                                       const PresenceVerifyRecorder& record) const;

  bool operator==(const DeviceRoutes&) const = default;
};

// The snapshot of the channel's presence state, not live. A payload counts
// only under the presence key it names (or under its key when it names
// none); descriptors come only from route version 2, only when fresh at
// `now`, and a list of more than 4 reachable descriptors is ignored whole.
// `receivedAtOf` gives when a presence was first received. Never throws.
DeviceRoutes deviceRouteSnapshotFromPresence(const std::vector<RoutePresenceEntry>& state, Instant now,
                                             const std::function<Instant(const RoutePresence&)>& receivedAtOf,
                                             const PresenceVerifyRecorder& record);

}  // namespace vessa
