#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// A device's signed offer, carried in its route presence, to relay for other
// devices of the account.
struct PresenceAccountRelayCapability {
  std::string installationId;
  std::string listenerEpoch;
  std::int64_t observedAtMs = 0;
  std::string signature;  // 64 bytes
  Instant receivedAt;     // when our presence snapshot carried it

  // Exactly v (1), listener_epoch (canonical unpadded base64url),
  // observed_at_ms (not negative) and signature (padded standard base64 of 64
  // bytes); any other shape is none.
  static std::optional<PresenceAccountRelayCapability> tryParse(const Json& value, std::string installationId,
                                                                Instant snapshotTime);

  // Stale 600 s after we received it, or when its own time is more than
  // 600 s past or 120 s ahead of ours.
  bool isExpiredAt(Instant now) const;

  bool operator==(const PresenceAccountRelayCapability&) const = default;
};

// The bytes a relay signs with its device key. ArgumentError for an empty id
// or epoch, or a time outside 0 to 2^53 - 1 ms.
std::string accountRelayCapabilityMessage(std::string_view installationId, std::string_view listenerEpoch,
                                          std::int64_t observedAtMs);

// The capability when it is fresh and signed by the "ssh-ed25519" key of the
// relay's public key line; none otherwise, also when no message can be built
// for it.
std::optional<PresenceAccountRelayCapability> verified(const PresenceAccountRelayCapability& capability,
                                                       const std::optional<std::string>& publicKeyLine,
                                                       Instant now);

}  // namespace vessa
