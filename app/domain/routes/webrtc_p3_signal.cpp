#include "domain/routes/webrtc_p3_signal.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vessa {

namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxSdpBytes = 131072;
constexpr std::size_t kMaxCandidateBytes = 4096;
constexpr std::size_t kMaxSdpMidBytes = 128;
constexpr std::int64_t kMaxSdpMLineIndex = 65535;

constexpr std::array<std::string_view, 4> kKindNames{"offer", "answer", "ice", "close"};
constexpr std::array<std::string_view, 10> kMembers{"v",
                                                    "kind",
                                                    "session_id",
                                                    "from_installation_id",
                                                    "to_installation_id",
                                                    "endpoint_epoch",
                                                    "sdp",
                                                    "candidate",
                                                    "sdp_mid",
                                                    "sdp_mline_index"};

// The member's value, or none when it is missing or null.
const Json* present(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

const std::string* validId(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxIdBytes) return nullptr;
  return &text;
}

// False when the member is there but not a string within the limit.
bool readOptionalText(const Json& object, const char* key, std::size_t maxBytes, std::optional<std::string>& out) {
  const Json* value = present(object, key);
  if (value == nullptr) return true;
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > maxBytes) return false;
  out = text;
  return true;
}

}  // namespace

const char* webRtcP3SignalKindName(WebRtcP3SignalKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].data();
}

Json WebRtcP3Signal::toJson() const {
  Json object = Json::object();
  object["v"] = 1;
  object["kind"] = webRtcP3SignalKindName(kind);
  object["session_id"] = sessionId;
  object["from_installation_id"] = fromInstallationId;
  object["to_installation_id"] = toInstallationId;
  object["endpoint_epoch"] = endpointEpoch;
  if (sdp) object["sdp"] = *sdp;
  if (candidate) object["candidate"] = *candidate;
  if (sdpMid) object["sdp_mid"] = *sdpMid;
  if (sdpMLineIndex) object["sdp_mline_index"] = *sdpMLineIndex;
  return object;
}

std::optional<WebRtcP3Signal> WebRtcP3Signal::tryParse(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const Json* version = present(object, "v");
  if (version == nullptr || !version->is_number_integer() || version->get<std::int64_t>() != 1) return std::nullopt;
  // An unknown member is refused even when null: the set is closed.
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const auto member : kMembers) known = known || key == member;
    if (!known) return std::nullopt;
  }
  const Json* kind = present(object, "kind");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const std::string* session = validId(object, "session_id");
  const std::string* from = validId(object, "from_installation_id");
  const std::string* to = validId(object, "to_installation_id");
  const std::string* epoch = validId(object, "endpoint_epoch");
  if (session == nullptr || from == nullptr || to == nullptr || epoch == nullptr) return std::nullopt;

  WebRtcP3Signal signal;
  bool named = false;
  for (std::size_t index = 0; index < kKindNames.size() && !named; ++index) {
    if (kind->get_ref<const std::string&>() == kKindNames[index]) {
      signal.kind = static_cast<WebRtcP3SignalKind>(index);
      named = true;
    }
  }
  if (!named) return std::nullopt;

  if (!readOptionalText(object, "sdp", kMaxSdpBytes, signal.sdp) ||
      !readOptionalText(object, "candidate", kMaxCandidateBytes, signal.candidate) ||
      !readOptionalText(object, "sdp_mid", kMaxSdpMidBytes, signal.sdpMid)) {
    return std::nullopt;
  }
  if (const Json* index = present(object, "sdp_mline_index")) {
    if (!index->is_number_integer()) return std::nullopt;
    // Unsigned values are compared unsigned: a huge one must not wrap into range.
    const bool inRange = index->is_number_unsigned()
                             ? index->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxSdpMLineIndex)
                             : index->get<std::int64_t>() >= 0 && index->get<std::int64_t>() <= kMaxSdpMLineIndex;
    if (!inRange) return std::nullopt;
    const std::int64_t value = index->get<std::int64_t>();
    signal.sdpMLineIndex = value;
  }

  const bool candidateMembers = signal.candidate || signal.sdpMid || signal.sdpMLineIndex;
  switch (signal.kind) {
    case WebRtcP3SignalKind::offer:
    case WebRtcP3SignalKind::answer:
      if (!signal.sdp || signal.sdp->empty() || candidateMembers) return std::nullopt;
      break;
    case WebRtcP3SignalKind::ice:
      if (signal.sdp || !signal.candidate || signal.candidate->empty()) return std::nullopt;
      break;
    case WebRtcP3SignalKind::close:
      if (signal.sdp || candidateMembers) return std::nullopt;
      break;
  }

  signal.sessionId = *session;
  signal.fromInstallationId = *from;
  signal.toInstallationId = *to;
  signal.endpointEpoch = *epoch;
  return signal;
}

Json webRtcP3SignalObject(const Json& message) {
  if (!message.is_object()) return message;
  const auto payload = message.find("payload");
  if (payload != message.end() && payload->is_object()) return *payload;
  Json object = message;
  const auto event = object.find("event");
  if (event != object.end() && *event == kWebRtcP3Event) object.erase("event");
  const auto type = object.find("type");
  if (type != object.end() && *type == "broadcast") object.erase("type");
  return object;
}

}  // namespace vessa
