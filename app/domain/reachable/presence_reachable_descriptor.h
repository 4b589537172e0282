#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/devices/account_device_record.h"

namespace vessa {

// Why a presence descriptor gives no route.
enum class PresenceDescriptorVerifyFailure { expired, missingKey, parse, badSignature };

// The endpoint of a verified descriptor, or why there is none: exactly one
// of the two is set.
struct PresenceEndpointVerification {
  std::optional<ReachableEndpoint> endpoint;
  std::optional<PresenceDescriptorVerifyFailure> failure;

  static PresenceEndpointVerification verifiedAs(ReachableEndpoint endpoint);
  static PresenceEndpointVerification failedWith(PresenceDescriptorVerifyFailure failure);

  bool operator==(const PresenceEndpointVerification&) const = default;
};

// The SSH public key blob of a registered key text "ssh-ed25519 <base64>
// ...", or why it cannot be read: missingKey for no or blank text, parse
// for another type, a missing second word or one that is not padded
// standard base64. The blob itself is checked only by the signature check.
struct PresenceKeyBlob {
  std::string blob;
  std::optional<PresenceDescriptorVerifyFailure> failure;
};
PresenceKeyBlob presenceKeyBlob(const std::optional<std::string>& publicKeyText);

// A device's signed public IPv6 listener endpoint, as accepted from its
// presence payload; the signature is checked only by `verifyEndpoint`.
struct PresenceReachableDescriptor {
  std::string installationId;
  std::string host;  // normalizeReachableHost form
  std::int64_t port = 0;
  std::string listenerEpoch;
  std::int64_t observedAtMs = 0;
  std::string signature;  // 64 bytes
  Instant receivedAt = Instant::fromMicrosecondsSinceEpoch(0, true);

  // Exactly host (a GUA), port (1 to 65535), transport "app_auth_tcp_v1",
  // route_class "public_direct", listener_epoch (canonical base64url),
  // observed_at_ms (not negative) and signature (canonical padded base64 of
  // 64 bytes); anything else is none. Ports below 49152 are kept here and
  // fail verification. Never throws.
  static std::optional<PresenceReachableDescriptor> tryParse(const Json& value, std::string installationId,
                                                             Instant receivedAt) noexcept;

  // A public direct endpoint from the presence, dialable for 600 s after
  // its receipt.
  ReachableEndpoint endpoint() const;
  bool isExpiredAt(Instant now) const;
  // The first failing step decides: expired, missingKey, parse (the key
  // text, or a descriptor no signer could have made), badSignature.
  PresenceEndpointVerification verifyEndpoint(const std::optional<std::string>& publicKeyText, Instant now) const;

  bool operator==(const PresenceReachableDescriptor&) const = default;
};

// The bytes a reachable descriptor's signature covers:
// "vessalink-reachable-descriptor-v1", NUL, installation id and normalised
// host as SSH strings, port as u16, "app_auth_tcp_v1", "public_direct" and
// the listener epoch as SSH strings, observedAtMs as u64. FormatError
// "Invalid reachable descriptor." for an empty id, a host that is not a
// GUA, a port outside 49152 to 65535, a non-canonical epoch or a negative
// time.
std::string reachableDescriptorMessage(std::string_view host, std::string_view installationId,
                                       std::string_view listenerEpoch, std::int64_t observedAtMs, std::int64_t port);

// The descriptor object {host, port, transport, route_class, listener_epoch,
// observed_at_ms, signature} signed with the device's OpenSSH private key.
// The errors of reachableDescriptorMessage and of the signing.
Json buildSignedReachableDescriptor(std::string_view host, std::string_view installationId,
                                    std::string_view listenerEpoch, std::int64_t observedAtMs, std::int64_t port,
                                    std::string_view privatePem);

}  // namespace vessa
