#include "domain/hosts/account_relay_capability.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_key_proof.h"

namespace vessa {
namespace {

constexpr std::string_view purpose = "vessalink-account-relay-capability-v1";
constexpr std::int64_t maxAgeMs = 600000;
constexpr std::int64_t maxAheadMs = 120000;
// The largest integer every peer's JSON number holds exactly.
constexpr std::int64_t maxObservedAtMs = (std::int64_t{1} << 53) - 1;

bool isCanonicalUnpaddedEpoch(std::string_view text) {
  if (text.empty()) return false;
  const bool alphabet = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!alphabet) return false;
  const auto bytes = base64UrlDecodeUnpadded(text);
  return bytes && !bytes->empty() && base64UrlEncode(*bytes) == text;
}

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void appendSized(std::string& out, std::string_view text) {
  appendBigEndian(out, text.size(), 4);
  out += text;
}

}  // namespace

std::string accountRelayCapabilityMessage(std::string_view installationId, std::string_view listenerEpoch,
                                          std::int64_t observedAtMs) {
  if (installationId.empty()) throw ArgumentError("relayInstallationId must not be empty");
  if (listenerEpoch.empty()) throw ArgumentError("listenerEpoch must not be empty");
  if (observedAtMs < 0 || observedAtMs > maxObservedAtMs) {
    throw ArgumentError("observedAtMs must be between 0 and 2^53 - 1");
  }
  std::string message(purpose);
  message += '\0';
  appendBigEndian(message, 1, 2);
  appendSized(message, installationId);
  appendSized(message, listenerEpoch);
  appendBigEndian(message, static_cast<std::uint64_t>(observedAtMs), 8);
  return message;
}

std::optional<PresenceAccountRelayCapability> PresenceAccountRelayCapability::tryParse(const Json& value,
                                                                                       std::string installationId,
                                                                                       Instant snapshotTime) {
  if (!value.is_object() || value.size() != 4) return std::nullopt;
  for (const char* key : {"v", "listener_epoch", "observed_at_ms", "signature"}) {
    if (!value.contains(key)) return std::nullopt;
  }
  const Json& version = value["v"];
  const Json& epoch = value["listener_epoch"];
  const Json& observed = value["observed_at_ms"];
  const Json& signature = value["signature"];
  if (!version.is_number_integer() || !epoch.is_string() || !observed.is_number_integer() || !signature.is_string()) {
    return std::nullopt;
  }
  const auto signatureText = signature.get<std::string>();
  const auto signatureBytes = base64Decode(signatureText);
  if (!signatureBytes || signatureBytes->size() != 64 || base64Encode(*signatureBytes) != signatureText) {
    return std::nullopt;
  }
  if (version.get<std::int64_t>() != 1) return std::nullopt;
  auto epochText = epoch.get<std::string>();
  if (!isCanonicalUnpaddedEpoch(epochText)) return std::nullopt;
  const auto observedAtMs = observed.get<std::int64_t>();
  if (observedAtMs < 0) return std::nullopt;
  return PresenceAccountRelayCapability{std::move(installationId), std::move(epochText), observedAtMs,
                                        *signatureBytes, snapshotTime.toUtc()};
}

bool PresenceAccountRelayCapability::isExpiredAt(Instant now) const {
  const auto nowMs = now.millisecondsSinceEpoch();
  const bool fresh = now < receivedAt + std::chrono::seconds(600) && nowMs - observedAtMs <= maxAgeMs &&
                     observedAtMs - nowMs <= maxAheadMs;
  return !fresh;
}

std::optional<PresenceAccountRelayCapability> verified(const PresenceAccountRelayCapability& capability,
                                                       const std::optional<std::string>& publicKeyLine,
                                                       Instant now) {
  if (capability.isExpiredAt(now) || !publicKeyLine) return std::nullopt;
  std::istringstream words(*publicKeyLine);
  std::string type;
  std::string encodedBlob;
  if (!(words >> type >> encodedBlob) || type != "ssh-ed25519") return std::nullopt;
  const auto blob = base64Decode(encodedBlob);
  if (!blob) return std::nullopt;
  std::string message;
  try {
    message =
        accountRelayCapabilityMessage(capability.installationId, capability.listenerEpoch, capability.observedAtMs);
  } catch (const ArgumentError&) {
    // No relay could have signed it, so it is dropped like a bad signature.
    return std::nullopt;
  }
  if (!verifyDeviceKeySignature(message, *blob, capability.signature)) return std::nullopt;
  return capability;
}

}  // namespace vessa
