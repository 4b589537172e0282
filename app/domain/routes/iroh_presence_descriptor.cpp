/*
 * Builds, reads and checks the signed presence object of a QUIC endpoint. On the way out,
 * buildIrohPresenceDescriptor lays out the message, has it signed and writes the wire object. On
 * the way in, tryParse checks shape and limits, and `verified` later checks age and signature.
 * Both directions build the signed bytes with irohPresenceMessage, so a change to its fields or
 * their order makes signatures from peers with the old layout fail.
 */
#include "domain/routes/iroh_presence_descriptor.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "domain/routes/presence_wire.h"

namespace vessa {
namespace {

constexpr std::string_view kPurpose = "vessalink-iroh-presence-v1";
constexpr std::size_t kMaxIdBytes = 256;
constexpr std::size_t kMaxTicketBytes = 2048;

// Parsing and message building share these limits, so the fields of a descriptor that tryParse
// accepted can also be laid out for verification.
bool validFields(std::string_view endpointEpoch, std::string_view installationId, std::string_view nodeId,
                 std::int64_t observedAtMs, std::string_view ticket) {
  return isValidOpaque(installationId, kMaxIdBytes) && isValidOpaque(nodeId, kMaxIdBytes) &&
         isValidOpaque(ticket, kMaxTicketBytes) && isValidOpaque(endpointEpoch, kMaxIdBytes) && observedAtMs >= 0 &&
         observedAtMs <= kMaxWireMilliseconds;
}

std::optional<IrohPresenceDescriptor> parse(const Json& value, std::string installationId, Instant receivedAt) {
  // This must come first: `value` is const, and operator[] on a const object needs the key to
  // exist.
  if (!hasExactKeys(value, {"v", "node_id", "ticket", "endpoint_epoch", "observed_at_ms", "signature"})) {
    return std::nullopt;
  }
  const Json& nodeId = value["node_id"];
  const Json& ticket = value["ticket"];
  const Json& endpointEpoch = value["endpoint_epoch"];
  const Json& signatureText = value["signature"];
  const auto observedAtMs = wireInteger(value["observed_at_ms"]);
  if (!nodeId.is_string() || !ticket.is_string() || !endpointEpoch.is_string() || !signatureText.is_string() ||
      !observedAtMs) {
    return std::nullopt;
  }
  const auto version = wireInteger(value["v"]);
  auto signature = parsePresenceSignatureText(signatureText.get_ref<const std::string&>());
  // An empty optional never equals 1, so a version that is text or the float 1.0 is refused here
  // along with other numbers.
  if (version != 1 || !signature) return std::nullopt;
  // The values follow the member order of the struct. Five of the members are strings, so two
  // swapped entries would still compile.
  IrohPresenceDescriptor descriptor{std::move(installationId),
                                    nodeId.get<std::string>(),
                                    ticket.get<std::string>(),
                                    endpointEpoch.get<std::string>(),
                                    *observedAtMs,
                                    std::move(*signature),
                                    receivedAt.toUtc()};
  // The limits are checked on the finished descriptor because installationId has been moved into
  // it.
  if (!validFields(descriptor.endpointEpoch, descriptor.installationId, descriptor.nodeId, descriptor.observedAtMs,
                   descriptor.ticket)) {
    return std::nullopt;
  }
  return descriptor;
}

}  // namespace

// Covers the same four fields as the defaulted ==, so equal publications hash alike.
std::size_t IrohPresencePublication::hash() const { return hashValues(nodeId, ticket, endpointEpoch, publishedAtMs); }

std::optional<IrohPresenceDescriptor> IrohPresenceDescriptor::tryParse(const Json& value, std::string installationId,
                                                                       Instant receivedAt) noexcept {
  // An exception leaving a noexcept function would end the program, so it becomes an empty result
  // here.
  try {
    return parse(value, std::move(installationId), receivedAt);
  } catch (const std::exception&) {
    // Only an allocation can fail here; a descriptor we cannot hold is one
    // we do not have.
    return std::nullopt;
  }
}

bool IrohPresenceDescriptor::isExpiredAt(Instant now) const {
  return presenceDescriptorIsExpired(now, observedAtMs, receivedAt);
}

std::optional<IrohPresenceDescriptor> IrohPresenceDescriptor::verified(Instant now, const Verify& verify) const {
  // Age is checked first, so a stale descriptor never costs a signature check.
  if (isExpiredAt(now)) return std::nullopt;
  try {
    // The message is rebuilt from the stored fields, not from the received JSON, so key order and
    // spacing there do not affect the signature.
    if (verify(signature, irohPresenceMessage(endpointEpoch, installationId, nodeId, observedAtMs, ticket))) {
      return *this;
    }
  } catch (const std::exception&) {
    // A descriptor whose message cannot be built was never signed by anyone.
  }
  return std::nullopt;
}

// Writes the same six keys that parse demands; a key added on one side only would make every
// descriptor refused. installationId is not written, yet the signature covers it, so the same
// object arriving under another id gives a different message.
Json IrohPresenceDescriptor::wireObject() const {
  Json wire = Json::object();
  wire["v"] = 1;
  wire["node_id"] = nodeId;
  wire["ticket"] = ticket;
  wire["endpoint_epoch"] = endpointEpoch;
  wire["observed_at_ms"] = observedAtMs;
  wire["signature"] = presenceSignatureText(signature);
  return wire;
}

// receivedAt takes part here as it does in the defaulted ==. irohPresenceTrackingKey is the
// comparison that ignores times and signature.
std::size_t IrohPresenceDescriptor::hash() const {
  return hashValues(installationId, nodeId, ticket, endpointEpoch, observedAtMs, signature,
                    receivedAt.microsecondsSinceEpoch());
}

std::string irohPresenceMessage(std::string_view endpointEpoch, std::string_view installationId,
                                std::string_view nodeId, std::int64_t observedAtMs, std::string_view ticket) {
  if (!validFields(endpointEpoch, installationId, nodeId, observedAtMs, ticket)) {
    throw FormatError("Invalid Iroh presence descriptor.");
  }
  std::string message;
  appendPurpose(message, kPurpose);
  // This is the signed order, which differs from the parameter order, where endpointEpoch comes
  // first. Each text carries its length, so "ab" then "c" gives other bytes than "a" then "bc".
  appendSshString(message, installationId);
  appendSshString(message, nodeId);
  appendSshString(message, ticket);
  appendSshString(message, endpointEpoch);
  // The cast keeps the value because validFields has refused negative times.
  appendU64(message, static_cast<std::uint64_t>(observedAtMs));
  return message;
}

Json buildIrohPresenceDescriptor(std::string_view endpointEpoch, std::string_view installationId,
                                 std::string_view nodeId, std::int64_t observedAtMs,
                                 const std::function<std::string(std::string_view message)>& sign,
                                 std::string_view ticket) {
  // Fields outside the limits throw while the message is being built, before `sign` is called.
  const std::string signature = sign(irohPresenceMessage(endpointEpoch, installationId, nodeId, observedAtMs, ticket));
  if (signature.size() != 64) throw FormatError("Invalid Iroh presence descriptor.");
  // receivedAt keeps its default, since wireObject does not write it.
  const IrohPresenceDescriptor signedOne{std::string(installationId), std::string(nodeId), std::string(ticket),
                                         std::string(endpointEpoch), observedAtMs, signature};
  return signedOne.wireObject();
}

std::optional<std::string> irohPresenceTrackingKey(const Json& value) {
  if (!hasExactKeys(value, {"v", "node_id", "ticket", "endpoint_epoch", "observed_at_ms", "signature"})) {
    return std::nullopt;
  }
  // An array fixes the order of the four values, so equal content gives equal text. A descriptor
  // signed again a minute later differs only in observed_at_ms and signature and keeps its key.
  return toJsonText(Json::array({value["v"], value["node_id"], value["ticket"], value["endpoint_epoch"]}));
}

}  // namespace vessa
