/*
 * Parses, verifies and builds the signed descriptor by which a device announces its public IPv6
 * listener. Parsing checks form only; verification rebuilds the signed bytes from the parsed
 * fields and checks them against the device's registered key, and only then hands out an endpoint.
 * Signing and verification share one message builder, so both sides cover the same bytes. That
 * builder is also stricter on ports than the parser.
 */
#include "domain/reachable/presence_reachable_descriptor.h"

#include <exception>
#include <utility>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "domain/devices/device_key_proof.h"
#include "domain/reachable/reachable_gua.h"
#include "domain/reachable/reachable_host.h"
#include "domain/routes/presence_wire.h"

namespace vessa {
namespace {

// These three texts are part of the signed bytes, so changing one makes signatures from devices
// that use the old text fail.
constexpr std::string_view kPurpose = "vessalink-reachable-descriptor-v1";
constexpr std::string_view kTransport = "app_auth_tcp_v1";
constexpr std::string_view kRouteClass = "public_direct";
constexpr std::int64_t kMinListenerPort = 49152;
constexpr std::int64_t kMaxPort = 65535;
constexpr Duration kEndpointValidity = seconds(600);

[[noreturn]] void invalidDescriptor() { throw FormatError("Invalid reachable descriptor."); }

// Folds both ways a host can be unfit, one that cannot be normalised and one that is not a global
// unicast address, into an empty result. Parsing and message building both go through it, so the
// host that is stored and the host that is signed have the same form.
std::optional<std::string> normalizedGua(std::string_view host) {
  try {
    std::string normalized = normalizeReachableHost(host);
    if (!isGlobalUnicastIpv6(normalized)) return std::nullopt;
    return normalized;
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

bool isText(const Json& value, std::string_view wanted) {
  return value.is_string() && value.get_ref<const std::string&>() == wanted;
}

std::optional<PresenceReachableDescriptor> parse(const Json& value, std::string installationId, Instant receivedAt) {
  // This check has to come first: the lookups below are on a const value, where a missing member
  // cannot be created and must already be known to exist.
  if (!hasExactKeys(value,
                    {"host", "port", "transport", "route_class", "listener_epoch", "observed_at_ms", "signature"})) {
    return std::nullopt;
  }
  const Json& host = value["host"];
  const Json& transport = value["transport"];
  const Json& routeClass = value["route_class"];
  const Json& epoch = value["listener_epoch"];
  const Json& signatureText = value["signature"];
  const auto port = wireInteger(value["port"]);
  const auto observedAtMs = wireInteger(value["observed_at_ms"]);
  // The types are settled before any get_ref, which needs a value that really is a string.
  if (!host.is_string() || !port || !observedAtMs || !epoch.is_string() || !signatureText.is_string()) {
    return std::nullopt;
  }
  auto normalizedHost = normalizedGua(host.get_ref<const std::string&>());
  // Transport and route class are compared here and then dropped, as the result has no fields for
  // them; the endpoint and the signed message use the constants instead.
  if (!normalizedHost || !isText(transport, kTransport) || !isText(routeClass, kRouteClass) || *observedAtMs < 0) {
    return std::nullopt;
  }
  const std::string& epochText = epoch.get_ref<const std::string&>();
  auto signature = parsePresenceSignatureText(signatureText.get_ref<const std::string&>());
  // The rest of what a dialable endpoint needs.
  if (!isCanonicalBase64Url(epochText) || !signature || *port < 1 || *port > kMaxPort) return std::nullopt;
  return PresenceReachableDescriptor{std::move(installationId), std::move(*normalizedHost), *port, epochText,
                                     *observedAtMs, std::move(*signature), receivedAt.toUtc()};
}

}  // namespace

PresenceEndpointVerification PresenceEndpointVerification::verifiedAs(ReachableEndpoint endpoint) {
  return PresenceEndpointVerification{std::move(endpoint), std::nullopt};
}

PresenceEndpointVerification PresenceEndpointVerification::failedWith(PresenceDescriptorVerifyFailure failure) {
  return PresenceEndpointVerification{std::nullopt, failure};
}

PresenceKeyBlob presenceKeyBlob(const std::optional<std::string>& publicKeyText) {
  if (!publicKeyText || isBlank(*publicKeyText)) return {{}, PresenceDescriptorVerifyFailure::missingKey};
  // Words after the second, such as the usual key comment, are ignored.
  const auto words = splitAsciiSpace(trimWhiteSpace(*publicKeyText));
  if (words.size() < 2 || words[0] != "ssh-ed25519") return {{}, PresenceDescriptorVerifyFailure::parse};
  auto blob = base64Decode(words[1]);
  if (!blob) return {{}, PresenceDescriptorVerifyFailure::parse};
  return {std::move(*blob), std::nullopt};
}

std::optional<PresenceReachableDescriptor> PresenceReachableDescriptor::tryParse(const Json& value,
                                                                                 std::string installationId,
                                                                                 Instant receivedAt) noexcept {
  // The function is noexcept, so an exception that got past this block would end the program.
  try {
    return parse(value, std::move(installationId), receivedAt);
  } catch (const std::exception&) {
    // Only an allocation can fail here; a descriptor we cannot hold is one
    // we do not have.
    return std::nullopt;
  }
}

// Checks neither expiry nor signature; verifyEndpoint calls it as its last step, once both have
// passed.
ReachableEndpoint PresenceReachableDescriptor::endpoint() const {
  return ReachableEndpoint{.host = host,
                           .port = port,
                           .transport = std::string(kTransport),
                           .routeClass = std::string(kRouteClass),
                           .source = ReachableEndpointSource::presenceGua,
                           .listenerEpoch = listenerEpoch,
                           .receivedAt = receivedAt,
                           .validFor = kEndpointValidity};
}

// Takes both the device's own observation time and the local receipt time into account.
bool PresenceReachableDescriptor::isExpiredAt(Instant now) const {
  return presenceDescriptorIsExpired(now, observedAtMs, receivedAt);
}

PresenceEndpointVerification PresenceReachableDescriptor::verifyEndpoint(
    const std::optional<std::string>& publicKeyText, Instant now) const {
  using Failure = PresenceDescriptorVerifyFailure;
  if (isExpiredAt(now)) return PresenceEndpointVerification::failedWith(Failure::expired);
  const PresenceKeyBlob key = presenceKeyBlob(publicKeyText);
  if (key.failure) return PresenceEndpointVerification::failedWith(*key.failure);
  std::string message;
  // The builder's range checks act as a verification step here: a descriptor with port 8080
  // parses, but throws at this point and is reported as parse.
  try {
    message = reachableDescriptorMessage(host, installationId, listenerEpoch, observedAtMs, port);
  } catch (const FormatError&) {
    return PresenceEndpointVerification::failedWith(Failure::parse);
  }
  // The message comes from the stored fields, so a change to the host, port, epoch, time or
  // installation id after signing makes this fail.
  if (!verifyDeviceKeySignature(message, key.blob, signature)) {
    return PresenceEndpointVerification::failedWith(Failure::badSignature);
  }
  return PresenceEndpointVerification::verifiedAs(endpoint());
}

std::string reachableDescriptorMessage(std::string_view host, std::string_view installationId,
                                       std::string_view listenerEpoch, std::int64_t observedAtMs, std::int64_t port) {
  const auto normalizedHost = normalizedGua(host);
  // These limits also protect the narrowing casts below: port 65536 would wrap to 0 as a u16, and
  // a time of -1 would become the largest u64.
  if (installationId.empty() || !normalizedHost || port < kMinListenerPort || port > kMaxPort ||
      !isCanonicalBase64Url(listenerEpoch) || observedAtMs < 0) {
    invalidDescriptor();
  }
  std::string message;
  // The order and encoding of the fields are a contract with every signer and verifier. SSH
  // strings carry their length, so the border between two neighbours cannot shift: "ab" then "c"
  // gives other bytes than "a" then "bc".
  appendPurpose(message, kPurpose);
  appendSshString(message, installationId);
  appendSshString(message, *normalizedHost);
  appendU16(message, static_cast<std::uint16_t>(port));
  appendSshString(message, kTransport);
  appendSshString(message, kRouteClass);
  appendSshString(message, listenerEpoch);
  appendU64(message, static_cast<std::uint64_t>(observedAtMs));
  return message;
}

Json buildSignedReachableDescriptor(std::string_view host, std::string_view installationId,
                                    std::string_view listenerEpoch, std::int64_t observedAtMs, std::int64_t port,
                                    std::string_view privatePem) {
  // The normalised host goes into both the message and the JSON, so the receiver reads the same
  // form that was signed.
  const std::string normalizedHost = normalizeReachableHost(host);
  const std::string message = reachableDescriptorMessage(normalizedHost, installationId, listenerEpoch, observedAtMs,
                                                         port);
  const std::string signature = signDeviceKeyMessage(message, privatePem);
  Json descriptor = Json::object();
  // The member names must stay equal to the list that parse demands, since it refuses an object
  // with one missing or one extra.
  descriptor["host"] = normalizedHost;
  descriptor["port"] = port;
  descriptor["transport"] = kTransport;
  descriptor["route_class"] = kRouteClass;
  descriptor["listener_epoch"] = listenerEpoch;
  descriptor["observed_at_ms"] = observedAtMs;
  // Signing yields raw bytes, which JSON text cannot carry directly; parse turns this text form
  // back into bytes.
  descriptor["signature"] = presenceSignatureText(signature);
  return descriptor;
}

}  // namespace vessa
