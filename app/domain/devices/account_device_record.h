#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

enum class ReachableEndpointSource { presenceLan, presenceGua, manualDevice };

// A dialable endpoint of a device, announced in its route presence or
// published by hand.
struct ReachableEndpoint {
  std::string host;
  std::int64_t port = 0;
  std::string transport;   // wire name: "ssh" or "app_auth_tcp_v1"
  std::string routeClass;  // wire name: "public_direct" or "user_relay"
  ReachableEndpointSource source = ReachableEndpointSource::manualDevice;
  std::optional<std::string> listenerEpoch;
  // Presence endpoints stop being dialable once their validity has passed.
  std::optional<Instant> receivedAt;
  std::optional<Duration> validFor;

  bool operator==(const ReachableEndpoint&) const = default;
};

// The stored manual endpoints of a device: JSON text, a list, or null (no
// endpoints). At most 8 objects with exactly host, port, transport and
// route_class; ports 1024 to 65535; hosts trimmed and lower-cased; repeats
// dropped. Anything else throws FormatError and rejects the whole list.
std::vector<ReachableEndpoint> parseManualReachableEndpoints(const Json& value);
// The endpoints to dial, in order: expired ones (at `now`, when given) and repeats of
// transport, host, port and route class dropped, the first kept; at most 4
// presence global-address endpoints, 8 manual ones and 16 in all.
std::vector<ReachableEndpoint> normalizeReachableEndpoints(std::vector<ReachableEndpoint> endpoints,
                                                           std::optional<Instant> now);
// The stored form: a JSON array of objects with host, port, transport and
// route_class, in that key order.
std::string encodeReachableEndpoints(const std::vector<ReachableEndpoint>& endpoints);

// One entry of the account's device list, converted to what the devices
// table stores.
struct AccountDeviceRecord {
  std::string userId;
  std::string installationId;
  std::string name;
  std::string platform;
  std::optional<std::int64_t> appBuild;
  std::string dataRoute;
  std::int64_t dataRouteMinBuild = 261;
  std::optional<std::string> publicKey;
  bool canHost = false;
  std::optional<std::string> sshUsername;
  std::optional<std::int64_t> sshPort;
  std::optional<std::string> deviceSemanticsSealed;
  std::int64_t deviceSemanticsRevision = 0;
  std::optional<Instant> lastSeenAt;
  // None: the record carries no setup state, and the stored one stays.
  std::optional<std::string> setupState;
  std::optional<bool> screenAccessDefault;
  std::string reachableEndpoints;
  std::optional<std::string> sessionId;
  std::optional<Instant> revokedAt;
  std::optional<Instant> createdAt;
};

// Reads one device of the backend's list. Keys it does not name are ignored;
// a missing or non-text user or installation id, a typed field of another
// type, or a rejected endpoint list throws FormatError. Times that do not
// parse read as none.
AccountDeviceRecord readAccountDeviceRecord(const Json& record);

// "Linux device", "macOS device", ... and "Device" for an unknown platform.
std::string devicePlaceholderName(std::string_view platform);

}  // namespace vessa
