/*
 * Translates between the wire forms of realtime frames and the RealtimeFrame struct. The object
 * form is the common one: array and binary frames are first rewritten as object text, which
 * readRealtimeFrame can then check and take apart. Replies go the other way, written as objects
 * and turned into arrays where that form is wanted. Malformed client input yields none rather than
 * an exception, except in realtimeObjectFrameAsArray, which expects text this server wrote.
 */
#include "backend/realtime_frames.h"

#include "core/base/errors.h"

namespace vessa::backend {

namespace {

constexpr std::size_t kMaxTopicBytes = 256;
constexpr std::size_t kMaxEventBytes = 64;
constexpr std::size_t kMaxRefBytes = 64;
constexpr std::string_view kTopicPrefix = "realtime:";
constexpr std::string_view kNavPrefix = "nav:";
constexpr std::string_view kDeviceRoutesPrefix = "device-routes:";

// A ref as text: clients number their pushes with strings, some with numbers.
bool readRef(const Json& value, std::optional<std::string>& out) {
  // Null counts as valid and leaves the ref unset, so only an unsuitable type or an overlong text
  // makes this fail.
  if (value.is_null()) return true;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxRefBytes) return false;
    out = text;
    return true;
  }
  if (value.is_number_integer()) {
    // The number 7 becomes the text "7", and a reply carries it back as a string.
    out = value.dump();
    return true;
  }
  return false;
}

// The JSON of a frame's text; none past the size bound or when it is no JSON.
std::optional<Json> frameJson(std::string_view text) {
  // Checked before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxRealtimeFrameBytes) return std::nullopt;
  try {
    return parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<RealtimeFrame> readRealtimeFrame(std::string_view text) {
  auto parsed = frameJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Json& json = *parsed;
  RealtimeFrame frame;
  const auto topic = json.find("topic");
  const auto event = json.find("event");
  // Types are tested before the typed reads below, which would throw on a mismatch.
  if (topic == json.end() || !topic->is_string() || event == json.end() || !event->is_string()) return std::nullopt;
  frame.topic = topic->get<std::string>();
  frame.event = event->get<std::string>();
  if (frame.topic.empty() || frame.topic.size() > kMaxTopicBytes || frame.event.empty() ||
      frame.event.size() > kMaxEventBytes) {
    return std::nullopt;
  }
  if (const auto payload = json.find("payload"); payload != json.end() && !payload->is_null()) {
    if (!payload->is_object()) return std::nullopt;
    frame.payload = std::move(*payload);
  }
  if (const auto ref = json.find("ref"); ref != json.end() && !readRef(*ref, frame.ref)) return std::nullopt;
  if (const auto joinRef = json.find("join_ref"); joinRef != json.end() && !readRef(*joinRef, frame.joinRef)) {
    return std::nullopt;
  }
  return frame;
}

std::string writeRealtimeFrame(const RealtimeFrame& frame) {
  Json json = Json::object();
  json["topic"] = frame.topic;
  json["event"] = frame.event;
  json["payload"] = frame.payload;
  // An unset ref is written as null, not left out, so a written frame has all five members.
  json["ref"] = frame.ref ? Json(*frame.ref) : Json(nullptr);
  json["join_ref"] = frame.joinRef ? Json(*frame.joinRef) : Json(nullptr);
  return toJsonText(json);
}

std::optional<std::string> realtimeArrayFrameAsObject(std::string_view text) {
  auto parsed = frameJson(text);
  // Only the shape is checked here; a wrong element type passes through and is caught when the
  // object form is read.
  if (!parsed || !parsed->is_array() || parsed->size() != 5) return std::nullopt;
  Json& json = *parsed;
  Json object = Json::object();
  object["join_ref"] = std::move(json[0]);
  object["ref"] = std::move(json[1]);
  object["topic"] = std::move(json[2]);
  object["event"] = std::move(json[3]);
  object["payload"] = std::move(json[4]);
  return toJsonText(object);
}

std::optional<std::string> realtimeBinaryBroadcastAsObject(std::string_view bytes) {
  constexpr unsigned char kUserBroadcastPush = 3;
  constexpr unsigned char kJsonEncoding = 1;
  // Byte 0 is the kind, bytes 1 to 5 are the lengths of the five texts, and byte 6 is the
  // payload's encoding. With lengths 1, 1, 4, 2 and 0 the texts fill bytes 7 to 14 and the payload
  // starts at byte 15.
  constexpr std::size_t kHeader = 7;
  if (bytes.size() < kHeader || bytes.size() > kMaxRealtimeFrameBytes) return std::nullopt;
  // Through unsigned char, since a length above 127 would turn negative where char is signed.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  if (byte(0) != kUserBroadcastPush || byte(6) != kJsonEncoding) return std::nullopt;
  std::size_t offset = kHeader;
  std::string_view fields[5];  // join ref, ref, topic, event, metadata
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t length = byte(1 + i);
    // Checked before each cut, so a length reaching past the end refuses the frame; a text ending
    // exactly at the end is fine and leaves an empty payload.
    if (offset + length > bytes.size()) return std::nullopt;
    fields[i] = bytes.substr(offset, length);
    offset += length;
  }
  // The metadata asks for what this server does not do, such as persisting.
  const std::string_view joinRef = fields[0], ref = fields[1], topic = fields[2], event = fields[3];
  auto payload = frameJson(bytes.substr(offset));
  if (!payload) return std::nullopt;
  Json object = Json::object();
  object["join_ref"] = joinRef.empty() ? Json(nullptr) : Json(std::string(joinRef));
  object["ref"] = ref.empty() ? Json(nullptr) : Json(std::string(ref));
  object["topic"] = std::string(topic);
  // The frame's own event becomes "broadcast" and the client's event name moves into the payload,
  // the same nesting a broadcast has in the object form.
  object["event"] = "broadcast";
  object["payload"] = Json{{"type", "broadcast"}, {"event", std::string(event)}, {"payload", std::move(*payload)}};
  return toJsonText(object);
}

std::string realtimeObjectFrameAsArray(std::string_view text) {
  // Throws on text that is not JSON, unlike the readers of client input above.
  const Json object = parseJson(text);
  const auto field = [&](const char* name) { return object.contains(name) ? object[name] : Json(nullptr); };
  return toJsonText(Json::array({field("join_ref"), field("ref"), field("topic"), field("event"), field("payload")}));
}

std::optional<RealtimeTopic> parseRealtimeTopic(std::string_view topic) {
  if (!topic.starts_with(kTopicPrefix)) return std::nullopt;
  topic.remove_prefix(kTopicPrefix.size());
  RealtimeTopic parsed{RealtimeTopicKind::nav, {}};
  if (topic.starts_with(kNavPrefix)) {
    topic.remove_prefix(kNavPrefix.size());
  } else if (topic.starts_with(kDeviceRoutesPrefix)) {
    parsed.kind = RealtimeTopicKind::deviceRoutes;
    topic.remove_prefix(kDeviceRoutesPrefix.size());
  } else {
    // The kind starts as nav, so a topic with neither prefix has to leave here.
    return std::nullopt;
  }
  if (topic.empty()) return std::nullopt;
  // Whatever follows the prefix is the user id, further colons included: "realtime:nav:u1" gives
  // nav and "u1".
  parsed.userId = std::string(topic);
  return parsed;
}

}  // namespace vessa::backend
