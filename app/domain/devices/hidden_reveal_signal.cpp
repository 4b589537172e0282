#include "domain/devices/hidden_reveal_signal.h"

#include <sodium.h>

#include <array>
#include <string_view>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {

namespace {

constexpr std::int64_t kRequestLifetimeMs = 120'000;
constexpr std::size_t kMaxIdLength = 128;
constexpr std::size_t kMaxNameLength = 64;
constexpr std::array<std::string_view, 3> kKindNames{"request", "approve", "decline"};
constexpr std::array<std::string_view, 7> kMembers{"v",
                                                   "kind",
                                                   "request_id",
                                                   "from_installation_id",
                                                   "from_device_name",
                                                   "to_installation_id",
                                                   "issued_at_ms"};

std::optional<std::string> readId(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  const std::size_t length = utf16Length(text);
  if (length < 1 || length > kMaxIdLength) return std::nullopt;
  return text;
}

bool fromAskedToUs(const std::string& askedDeviceId, const std::string& ownInstallationId,
                   const std::optional<std::string>& pendingRequestId, const HiddenRevealSignal& signal) {
  return pendingRequestId && signal.request_id == *pendingRequestId && signal.from_installation_id == askedDeviceId &&
         signal.to_installation_id == ownInstallationId;
}

}  // namespace

Json HiddenRevealSignal::toJson() const {
  Json object = Json::object();
  object["v"] = 1;
  object["kind"] = kKindNames[static_cast<std::size_t>(kind)];
  object["request_id"] = request_id;
  object["from_installation_id"] = from_installation_id;
  object["to_installation_id"] = to_installation_id;
  object["issued_at_ms"] = issued_at_ms;
  if (from_device_name) object["from_device_name"] = *from_device_name;
  return object;
}

std::optional<HiddenRevealSignal> HiddenRevealSignal::tryParse(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto version = object.find("v");
  if (version == object.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return std::nullopt;
  }
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const auto member : kMembers) known = known || key == member;
    if (!known) return std::nullopt;
  }
  const auto kind = object.find("kind");
  const auto issued = object.find("issued_at_ms");
  if (kind == object.end() || !kind->is_string()) return std::nullopt;
  if (issued == object.end() || !issued->is_number_integer()) return std::nullopt;
  auto requestId = readId(object, "request_id");
  auto from = readId(object, "from_installation_id");
  auto to = readId(object, "to_installation_id");
  if (!requestId || !from || !to) return std::nullopt;
  HiddenRevealSignal signal;
  bool named = false;
  for (std::size_t index = 0; index < kKindNames.size(); ++index) {
    if (kind->get_ref<const std::string&>() == kKindNames[index]) {
      signal.kind = static_cast<HiddenRevealSignalKind>(index);
      named = true;
    }
  }
  if (!named) return std::nullopt;
  const auto name = object.find("from_device_name");
  if (name != object.end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    const std::string_view trimmed = trimWhiteSpace(name->get_ref<const std::string&>());
    if (!trimmed.empty()) signal.from_device_name = std::string(utf16Truncate(trimmed, kMaxNameLength));
  }
  signal.request_id = std::move(*requestId);
  signal.from_installation_id = std::move(*from);
  signal.to_installation_id = std::move(*to);
  signal.issued_at_ms = issued->get<std::int64_t>();
  return signal;
}

Json hiddenRevealSignalObject(const Json& message) {
  if (!message.is_object()) return message;
  const auto payload = message.find("payload");
  if (payload != message.end() && payload->is_object()) return *payload;
  Json object = message;
  const auto event = object.find("event");
  if (event != object.end() && *event == kHiddenRevealEvent) object.erase("event");
  const auto type = object.find("type");
  if (type != object.end() && *type == "broadcast") object.erase("type");
  return object;
}

std::string hiddenRevealRequestId() {
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id;
  while (id.size() < 24) {
    unsigned char byte = 0;
    randombytes_buf(&byte, 1);
    // 252 is the largest multiple of 36 a byte holds: above it the draw
    // would favour the first letters.
    if (byte < 252) id.push_back(kAlphabet[byte % kAlphabet.size()]);
  }
  return id;
}

bool hiddenRevealRequestExpired(Instant now, std::int64_t issuedAtMs) {
  const std::int64_t age = now.millisecondsSinceEpoch() - issuedAtMs;
  return age >= kRequestLifetimeMs || -age > kRequestLifetimeMs;
}

Instant hiddenRevealRequestExpiresAt(std::int64_t issuedAtMs) {
  return Instant::fromMillisecondsSinceEpoch(issuedAtMs + kRequestLifetimeMs, true);
}

bool shouldPromptForHiddenReveal(const std::string& ownInstallationId, Instant now, const HiddenRevealSignal& signal) {
  return signal.kind == HiddenRevealSignalKind::request && signal.to_installation_id == ownInstallationId &&
         signal.from_installation_id != ownInstallationId && !hiddenRevealRequestExpired(now, signal.issued_at_ms);
}

bool hiddenRevealDeclineMatches(const std::string& askedDeviceId, const std::string& ownInstallationId,
                                const std::optional<std::string>& pendingRequestId, const HiddenRevealSignal& signal) {
  return signal.kind == HiddenRevealSignalKind::decline &&
         fromAskedToUs(askedDeviceId, ownInstallationId, pendingRequestId, signal);
}

bool hiddenRevealApprovalAccepted(const std::string& askedDeviceId, const std::string& ownInstallationId, Instant now,
                                  const std::optional<std::string>& pendingRequestId,
                                  const std::optional<Instant>& requestStartedAt, const HiddenRevealSignal& signal) {
  if (signal.kind != HiddenRevealSignalKind::approve || !requestStartedAt) return false;
  if (!fromAskedToUs(askedDeviceId, ownInstallationId, pendingRequestId, signal)) return false;
  return now.millisecondsSinceEpoch() - requestStartedAt->millisecondsSinceEpoch() < kRequestLifetimeMs;
}

}  // namespace vessa
