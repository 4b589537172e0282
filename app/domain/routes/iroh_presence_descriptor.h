#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// What the host's QUIC endpoint publishes of itself; `publishedAtMs` never
// enters the presence payload.
struct IrohPresencePublication {
  std::string nodeId;
  std::string ticket;  // the endpoint's dialling information
  std::string endpointEpoch;
  std::int64_t publishedAtMs = 0;

  bool operator==(const IrohPresencePublication&) const = default;
  std::size_t hash() const;
};

// A device's signed peer-to-peer QUIC endpoint, as accepted from its
// presence payload; the signature is checked only by `verified`.
struct IrohPresenceDescriptor {
  // (signature, message) -> the signature holds over the message.
  using Verify = std::function<bool(std::string_view signature, std::string_view message)>;

  std::string installationId;  // the presence key it arrived under
  std::string nodeId;
  std::string ticket;
  std::string endpointEpoch;
  std::int64_t observedAtMs = 0;
  std::string signature;  // 64 bytes
  Instant receivedAt = Instant::fromMicrosecondsSinceEpoch(0, true);

  // Exactly v (1), node_id (at most 256 bytes), ticket (2048), endpoint_epoch
  // (256), observed_at_ms (0 to 2^53 - 1) and signature (canonical padded
  // base64 of 64 bytes), and an installation id of 1 to 256 bytes; anything
  // else is none. Never throws.
  static std::optional<IrohPresenceDescriptor> tryParse(const Json& value, std::string installationId,
                                                        Instant receivedAt) noexcept;

  bool isExpiredAt(Instant now) const;
  // The wire object again, for the dialler that takes the descriptor whole.
  Json wireObject() const;
  // Itself when fresh and `verify` accepts the signature over its message;
  // none otherwise, also when building the message or `verify` throws.
  std::optional<IrohPresenceDescriptor> verified(Instant now, const Verify& verify) const;

  bool operator==(const IrohPresenceDescriptor&) const = default;
  std::size_t hash() const;
};

// The bytes the descriptor's signature covers: "vessalink-iroh-presence-v1",
// NUL, then installation id, node id, ticket and endpoint epoch as SSH
// strings and observedAtMs as u64. FormatError "Invalid Iroh presence
// descriptor." when a field breaks the descriptor's limits.
std::string irohPresenceMessage(std::string_view endpointEpoch, std::string_view installationId,
                                std::string_view nodeId, std::int64_t observedAtMs, std::string_view ticket);

// The descriptor object {v, node_id, ticket, endpoint_epoch, observed_at_ms,
// signature}, signed by `sign` (message bytes -> 64 signature bytes).
Json buildIrohPresenceDescriptor(std::string_view endpointEpoch, std::string_view installationId,
                                 std::string_view nodeId, std::int64_t observedAtMs,
                                 const std::function<std::string(std::string_view message)>& sign,
                                 std::string_view ticket);

// What decides whether an iroh descriptor changed apart from its signing:
// the compact JSON of [v, node_id, ticket, endpoint_epoch] for an object
// with exactly the descriptor's keys; none for anything else.
std::optional<std::string> irohPresenceTrackingKey(const Json& value);

}  // namespace vessa
