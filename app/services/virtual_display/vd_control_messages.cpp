/*
 * Converts control messages between JSON objects, told apart by their "op" word, and plain
 * structs. Reading goes through field(), which treats absent and null alike, and through the typed
 * getters built on it, so a field of the wrong type falls back to a default instead of throwing.
 * Writing starts from withOp() and adds the fields one by one, leaving out optional ones that have
 * no value. The transport block inside "create" and the viewport and QP check are stricter and
 * look at the raw JSON, because the lenient getters would already have truncated a fraction. No
 * state is kept between calls.
 */
#include "services/virtual_display/vd_control_messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace vessa {

namespace {

// The result points into `message`, so it is valid only while that object lives and is not
// changed. A message that is an array, a string or another non-object reads as having no fields at
// all.
const Json* field(const Json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  auto found = message.find(key);
  if (found == message.end() || found->is_null()) return nullptr;
  return &*found;
}

// Converts each kind of JSON number to int64 and gives nothing for other types. Fractions are cut
// toward zero: 2.9 becomes 2 and -2.9 becomes -2.
std::optional<std::int64_t> truncated(const Json& value) {
  // Tested before the general integer case, which is also true for unsigned values. Without this
  // branch, 2^63 would wrap to a negative number instead of saturating.
  if (value.is_number_unsigned()) {
    auto raw = value.get<std::uint64_t>();
    return raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(raw);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  double whole = std::trunc(value.get<double>());
  // 2^63 is exact as a double; anything at or past it saturates.
  if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // -2^63 is itself a valid int64, so at that value the result is exact, and below it the result
  // saturates. Both bounds are tested before the cast because converting an out-of-range double is
  // undefined behaviour.
  if (whole <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

// A number with no fraction, inside [low, high].
bool wholeInRange(const Json& value, std::int64_t low, std::int64_t high) {
  if (!value.is_number()) return false;
  // The fraction has to be looked for before truncated() removes it. 2.0 passes as a whole number,
  // 2.5 does not.
  if (value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>()) return false;
  auto whole = truncated(value);
  return whole && *whole >= low && *whole <= high;
}

Json withOp(std::string_view op) {
  Json message = Json::object();
  message["op"] = op;
  return message;
}

// An absent value leaves the key out instead of writing null; field() would read both the same
// way.
void putOptional(Json& message, std::string_view key, const std::optional<std::int64_t>& value) {
  if (value) message[std::string(key)] = *value;
}

}  // namespace

bool vdFlag(const Json& message, std::string_view key) {
  const Json* value = field(message, key);
  // Nothing is coerced: the number 1 and the string "true" both read as false.
  return value && value->is_boolean() && value->get<bool>();
}

std::int64_t vdInt(const Json& message, std::string_view key, std::int64_t fallback) {
  return vdOptionalInt(message, key).value_or(fallback);
}

std::optional<std::int64_t> vdOptionalInt(const Json& message, std::string_view key) {
  const Json* value = field(message, key);
  return value ? truncated(*value) : std::nullopt;
}

double vdDouble(const Json& message, std::string_view key, double fallback) {
  const Json* value = field(message, key);
  // Accepts integers as well as floats and, unlike vdInt, keeps the fraction.
  return value && value->is_number() ? value->get<double>() : fallback;
}

std::string vdString(const Json& message, std::string_view key) {
  const Json* value = field(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::vector<std::string> vdStringList(const Json& message, std::string_view key) {
  std::vector<std::string> out;
  const Json* list = field(message, key);
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    // Skipping an odd item keeps the rest: ["a", 1, "b"] gives "a" and "b", in that order.
    // Duplicates stay.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::string vdOp(const Json& message) { return vdString(message, "op"); }

Json vdOpMessage(std::string_view op) { return withOp(op); }

// Any op not named here is unchecked, including the empty one vdOp returns for a message without a
// usable op. A new message that must wait for the handshake therefore has to be added to
// kRequired.
VdHelloRule vdHelloRule(std::string_view op) {
  static constexpr std::array<std::string_view, 9> kRequired{
      "displays", "create", "resize", "wake", "quickAccess", "coverScreen", "audio", "bitrate", "closeWindow"};
  if (op == "hello") return VdHelloRule::handshake;
  if (std::ranges::find(kRequired, op) != kRequired.end()) return VdHelloRule::required;
  if (op == "ping" || op == "videoTransport") return VdHelloRule::ignoredBefore;
  return VdHelloRule::unchecked;
}

// --- hello -------------------------------------------------------------------

VdHello VdHello::forViewer(std::optional<std::string> datagramConnectionId, bool decodesHevc) {
  VdHello hello;
  hello.capabilities.emplace_back(kVdCapabilityVideoChunk);
  // The capability word and the id are set together, so a viewer never announces datagrams without
  // the id that goes with them.
  if (datagramConnectionId) {
    hello.capabilities.emplace_back(kVdCapabilityVideoDatagram);
    hello.datagramConnectionId = std::move(datagramConnectionId);
  }
  if (decodesHevc) hello.capabilities.emplace_back(kVdCapabilityHevc);
  return hello;
}

bool VdHello::hasCapability(std::string_view word) const {
  return std::ranges::find(capabilities, word) != capabilities.end();
}

std::optional<std::string> VdHello::protoRefusal() const {
  // The comparison uses the truncated number, so 2 and 2.0 are both accepted. The string "2" and a
  // null are refused, and the text quotes them as JSON.
  if (proto.is_number() && truncated(proto) == kVdProtocolVersion) return std::nullopt;
  return vdUnsupportedProtoText(proto);
}

Json VdHello::toJson() const {
  Json message = withOp("hello");
  message["proto"] = proto;
  message["capabilities"] = capabilities;
  if (datagramConnectionId) message["datagramConnectionId"] = *datagramConnectionId;
  return message;
}

VdHello VdHello::fromJson(const Json& message) {
  VdHello hello;
  const Json* proto = field(message, "proto");
  // Replaces the member's default, which is the current version. Without this, a hello that lacks
  // `proto` would pass as version 2; as null it is refused by protoRefusal.
  hello.proto = proto ? *proto : Json();
  hello.capabilities = vdStringList(message, "capabilities");
  if (const Json* id = field(message, "datagramConnectionId"); id && id->is_string()) {
    hello.datagramConnectionId = id->get<std::string>();
  }
  return hello;
}

std::vector<std::string> vdHostCapabilityWords(const VdHostCapabilities& capabilities) {
  std::vector<std::string> words{std::string(kVdCapabilityBitrate)};
  if (capabilities.videoDatagram) words.emplace_back(kVdCapabilityVideoDatagram);
  if (capabilities.hevc) words.emplace_back(kVdCapabilityHevc);
  if (capabilities.wake) words.emplace_back(kVdCapabilityWake);
  if (capabilities.audio) words.emplace_back(kVdCapabilityAudio);
  return words;
}

// --- errors ------------------------------------------------------------------

namespace {
// One table serves both directions, so a name and its code cannot drift apart. The size is written
// out: a new code needs a row and a higher count. A count above the number of rows would add a
// blank row that maps the empty name to badProto.
constexpr std::array<std::pair<VdErrorCode, std::string_view>, 10> kErrorCodeNames{{
    {VdErrorCode::badProto, "bad_proto"},
    {VdErrorCode::busy, "busy"},
    {VdErrorCode::internal, "internal"},
    {VdErrorCode::permission, "permission"},
    {VdErrorCode::createFailed, "create_failed"},
    {VdErrorCode::inputPermission, "input_permission"},
    {VdErrorCode::inputUnavailable, "input_unavailable"},
    {VdErrorCode::wakeFailed, "wake_failed"},
    {VdErrorCode::closeFailed, "close_failed"},
    {VdErrorCode::windowOffScreen, "window_off_screen"},
}};
}  // namespace

std::string_view vdErrorCodeName(VdErrorCode code) {
  for (const auto& [known, name] : kErrorCodeNames) {
    if (known == code) return name;
  }
  // Reached only for a value without a row in the table; the caller then gets an empty name.
  return {};
}

std::optional<VdErrorCode> vdErrorCodeFromName(std::string_view name) {
  for (const auto& [code, known] : kErrorCodeNames) {
    if (known == name) return code;
  }
  return std::nullopt;
}

std::string vdUnsupportedProtoText(const Json& proto) { return "unsupported proto " + toJsonText(proto); }

std::string vdHelloRequiredText(std::string_view op) { return "hello required before " + std::string(op); }

VdErrorMessage VdErrorMessage::of(VdErrorCode code, std::string_view msg) {
  // The code is held as text, not as the enum, so fromJson can keep a word that
  // vdErrorCodeFromName does not know.
  return {std::string(vdErrorCodeName(code)), std::string(msg)};
}

VdErrorMessage VdErrorMessage::fromPlugin(VdErrorCode code, std::string_view pluginMessage,
                                          std::string_view fallback) {
  return of(code, pluginMessage.empty() ? fallback : pluginMessage);
}

Json VdErrorMessage::toJson() const {
  Json message = withOp("error");
  message["code"] = code;
  message["msg"] = msg;
  return message;
}

VdErrorMessage VdErrorMessage::fromJson(const Json& message) {
  return {vdString(message, "code"), vdString(message, "msg")};
}

// --- transport block -----------------------------------------------------------

void VdTransportBlock::appendTo(Json& message) const {
  message["videoTransport"] = videoTransport;
  message["sessionId"] = sessionId;
  message["generation"] = generation;
  message["fecPercent"] = fecPercent;
}

// Has three outcomes: no transport field at all (`present` false), a usable block, or `present`
// without a block, which invalid() reports. A lone "fecPercent": 20 already counts as a request,
// and an invalid one, since the transport and both ids are missing.
VdTransportRequest VdTransportRequest::fromCreate(const Json& message) {
  static constexpr std::array<std::string_view, 4> kKeys{"videoTransport", "sessionId", "generation", "fecPercent"};
  VdTransportRequest request;
  request.present = std::ranges::any_of(kKeys, [&](std::string_view key) { return field(message, key) != nullptr; });
  if (!request.present) return request;

  // Unlike other numbers these must be written as integers: a fraction
  // here means a confused viewer, not a rounding.
  auto strictId = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Json* value = field(message, key);
    // Judged by how the number is written, so 5.0 is refused although it has no fraction part. 0
    // is refused too, and 4294967295 is the highest value accepted.
    if (!value || !value->is_number_integer()) return std::nullopt;
    auto number = truncated(*value);
    if (!number || *number < 1 || *number > kVdMaxTransportNumber) return std::nullopt;
    return number;
  };
  std::string transport = vdString(message, "videoTransport");
  auto sessionId = strictId("sessionId");
  auto generation = strictId("generation");
  // Starts at the default, so leaving the field out is valid, while a value that is written but
  // unusable empties it and fails the whole request.
  std::optional<std::int64_t> fec = kVdDefaultFecPercent;
  if (const Json* value = field(message, "fecPercent")) {
    fec = value->is_number_integer() ? truncated(*value) : std::nullopt;
    // An empty optional differs from all three numbers, so a value that was not an integer also
    // ends up empty here. 20 is kept, 25 is dropped.
    if (fec != 10 && fec != 20 && fec != 30) fec.reset();
  }
  // Everything is needed at once: one bad field returns with `present` set and no block, never a
  // partly filled one.
  if ((transport != "ssh" && transport != "datagram") || !sessionId || !generation || !fec) return request;
  request.block = VdTransportBlock{transport, *sessionId, *generation, *fec};
  return request;
}

Json vdVideoTransportJson(const VdTransportBlock& transport) {
  Json message = withOp("videoTransport");
  transport.appendTo(message);
  return message;
}

// Lenient, unlike VdTransportRequest::fromCreate: no range is checked. A missing transport name
// gives an empty string and not the struct's default "ssh", because each member is set explicitly.
VdTransportBlock vdTransportBlockFromJson(const Json& message) {
  return {vdString(message, "videoTransport"), vdInt(message, "sessionId", 0), vdInt(message, "generation", 0),
          vdInt(message, "fecPercent", kVdDefaultFecPercent)};
}

// --- viewer to host ------------------------------------------------------------

namespace {
// Shared by "create" and "resize", so both write the same fields in the same order. Only absent
// values are left out; a zero is written.
void putCreateFields(Json& message, const VdCreate& create) {
  putOptional(message, "w", create.w);
  putOptional(message, "h", create.h);
  putOptional(message, "scale", create.scale);
  putOptional(message, "displayId", create.displayId);
  if (create.bundleId) message["bundleId"] = *create.bundleId;
  putOptional(message, "windowId", create.windowId);
  putOptional(message, "fps", create.fps);
  putOptional(message, "bitrate", create.bitrate);
  putOptional(message, "viewportW", create.viewportW);
  putOptional(message, "viewportH", create.viewportH);
  putOptional(message, "maxAllowedFrameQP", create.maxAllowedFrameQP);
  if (create.transport) create.transport->appendTo(message);
}
}  // namespace

Json VdCreate::toJson() const {
  Json message = withOp("create");
  message["mode"] = mode;
  putCreateFields(message, *this);
  return message;
}

// Since `mode` is not written, reading this message back with fromJson gives the default
// "virtual", whatever the mode was before.
Json VdCreate::toResizeJson() const {
  Json message = withOp("resize");
  putCreateFields(message, *this);
  return message;
}

VdCreate VdCreate::fromJson(const Json& message) {
  VdCreate create;
  // A missing mode keeps the default "virtual". A mode of another type becomes empty, so that a
  // value such as 7 is not taken for a virtual display.
  if (const Json* mode = field(message, "mode")) create.mode = mode->is_string() ? mode->get<std::string>() : "";
  create.w = vdOptionalInt(message, "w");
  create.h = vdOptionalInt(message, "h");
  create.scale = vdOptionalInt(message, "scale");
  create.displayId = vdOptionalInt(message, "displayId");
  if (const Json* id = field(message, "bundleId"); id && id->is_string()) create.bundleId = id->get<std::string>();
  create.windowId = vdOptionalInt(message, "windowId");
  create.fps = vdOptionalInt(message, "fps");
  create.bitrate = vdOptionalInt(message, "bitrate");
  create.viewportW = vdOptionalInt(message, "viewportW");
  create.viewportH = vdOptionalInt(message, "viewportH");
  create.maxAllowedFrameQP = vdOptionalInt(message, "maxAllowedFrameQP");
  // Only the block is kept, so an invalid request and an absent one look the same in the result.
  // To tell them apart, call VdTransportRequest::fromCreate on the raw message and ask invalid().
  create.transport = VdTransportRequest::fromCreate(message).block;
  return create;
}

bool vdViewportAndQpValid(const Json& message) {
  const Json* width = field(message, "viewportW");
  const Json* height = field(message, "viewportH");
  if (width || height) {
    // One side alone fails: a width of 800 without a height is refused, and so is 800.5 by 600. A
    // null side counts as missing.
    if (!width || !height || !wholeInRange(*width, 2, 32768) || !wholeInRange(*height, 2, 32768)) return false;
  }
  const Json* qp = field(message, "maxAllowedFrameQP");
  return !qp || wholeInRange(*qp, 1, 51);
}

Json VdInput::toJson() const {
  Json message = withOp("input");
  message["kind"] = kind;
  message["x"] = x;
  message["y"] = y;
  // Since the reader falls back to 1, a "move" with another `n` does not come back equal after a
  // round trip.
  if (kind != "move") message["n"] = n;
  return message;
}

VdInput VdInput::fromJson(const Json& message) {
  return {vdString(message, "kind"), vdDouble(message, "x"), vdDouble(message, "y"), vdInt(message, "n", 1)};
}

Json VdScroll::toJson() const {
  Json message = withOp("scroll");
  message["x"] = x;
  message["y"] = y;
  message["dx"] = dx;
  message["dy"] = dy;
  // Leaving it out loses nothing, because vdFlag reads a missing field as false.
  if (finish) message["finish"] = true;
  return message;
}

VdScroll VdScroll::fromJson(const Json& message) {
  return {vdDouble(message, "x"), vdDouble(message, "y"), vdDouble(message, "dx"), vdDouble(message, "dy"),
          vdFlag(message, "finish")};
}

Json VdKey::toJson() const {
  Json message = withOp("key");
  message["k"] = k;
  // An empty list is what vdStringList returns for a missing field, so the reader restores the
  // same value.
  if (!mods.empty()) message["mods"] = mods;
  return message;
}

VdKey VdKey::fromJson(const Json& message) { return {vdString(message, "k"), vdStringList(message, "mods")}; }

Json VdText::toJson() const {
  Json message = withOp("text");
  message["s"] = s;
  return message;
}

VdText VdText::fromJson(const Json& message) { return {vdString(message, "s")}; }

Json VdBitrateRequest::toJson() const {
  Json message = withOp("bitrate");
  message["videoBps"] = videoBps;
  putOptional(message, "requestId", requestId);
  return message;
}

VdBitrateRequest VdBitrateRequest::fromJson(const Json& message) {
  // A missing rate reads as 0, just like a rate sent as 0. The request id stays optional, so there
  // a missing value and 0 remain distinct.
  return {vdInt(message, "videoBps", 0), vdOptionalInt(message, "requestId")};
}

Json VdAudioRequest::toJson() const {
  Json message = withOp("audio");
  message["enabled"] = enabled;
  message["muteHost"] = muteHost;
  putOptional(message, "requestId", requestId);
  return message;
}

VdAudioRequest VdAudioRequest::fromJson(const Json& message) {
  return {vdFlag(message, "enabled"), vdFlag(message, "muteHost"), vdOptionalInt(message, "requestId")};
}

Json VdSettingRequest::toJson() const {
  // The op comes from the struct because several settings share this shape. It must be set before
  // writing, since the default is an empty string.
  Json message = withOp(op);
  message["enabled"] = enabled;
  return message;
}

VdSettingRequest VdSettingRequest::fromJson(const Json& message) {
  // Takes over whatever op the message has without checking that it is a setting, so the caller
  // has to choose by op first.
  return {vdOp(message), vdFlag(message, "enabled")};
}

Json VdCloseWindowRequest::toJson() const {
  Json message = withOp("closeWindow");
  message["id"] = id;
  return message;
}

VdCloseWindowRequest VdCloseWindowRequest::fromJson(const Json& message) { return {vdInt(message, "id", 0)}; }

Json VdPing::toJson() const {
  Json message = withOp("ping");
  message["id"] = id;
  return message;
}

// Sends back the ping's own id, so the answer can be matched to its ping.
Json VdPing::toPongJson() const {
  Json message = withOp("pong");
  message["id"] = id;
  return message;
}

VdPing VdPing::fromJson(const Json& message) { return {vdInt(message, "id", 0)}; }

Json VdVideoTransportRequest::toJson() const {
  Json message = withOp("videoTransport");
  message["videoTransport"] = videoTransport;
  message["sessionId"] = sessionId;
  // `fecPercent` is not part of this request, although vdVideoTransportJson writes it under the
  // same op.
  message["generation"] = generation;
  return message;
}

VdVideoTransportRequest VdVideoTransportRequest::fromJson(const Json& message) {
  return {vdString(message, "videoTransport"), vdInt(message, "sessionId", 0), vdInt(message, "generation", 0)};
}

// Builds the report from raw counters. With 90 shards received and 10 missing, the loss rate is 10
// / 100 = 0.1.
VdVideoFeedback VdVideoFeedback::fromCounts(std::int64_t sessionId, std::int64_t generation,
                                            std::uint64_t receivedShards, std::uint64_t missingShards,
                                            std::optional<double> frameP95Ms) {
  auto cap = [](std::uint64_t count) {
    // Compared as unsigned before the cast, so a count beyond the int64 range becomes the cap and
    // not a negative number.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(count, kVdMaxShardCount));
  };
  // The values follow the order in which the members are declared; the 0 holds the place of
  // `lossRate` until it is worked out below.
  VdVideoFeedback feedback{sessionId, generation, 0, frameP95Ms, cap(receivedShards), cap(missingShards)};
  // The rate comes from the uncapped counts, so a capped pair keeps its ratio.
  double total = static_cast<double>(receivedShards) + static_cast<double>(missingShards);
  // With no shards counted the rate stays 0, which avoids dividing by zero. The counts became
  // doubles before they were added, so two huge ones cannot wrap around.
  if (total > 0) feedback.lossRate = static_cast<double>(missingShards) / total;
  return feedback;
}

Json VdVideoFeedback::toJson() const {
  Json message = withOp("videoFeedback");
  message["sessionId"] = sessionId;
  message["generation"] = generation;
  message["lossRate"] = lossRate;
  // Left out when there is no measurement, so the reader can tell that from a time of 0.
  if (frameP95Ms) message["frameP95Ms"] = *frameP95Ms;
  message["receivedShards"] = receivedShards;
  message["missingShards"] = missingShards;
  return message;
}

// Takes the loss rate as it was sent and does not work it out again from the counts. The caps of
// fromCounts are not applied here either.
VdVideoFeedback VdVideoFeedback::fromJson(const Json& message) {
  std::optional<double> p95;
  if (const Json* value = field(message, "frameP95Ms"); value && value->is_number()) p95 = value->get<double>();
  return {vdInt(message, "sessionId", 0),     vdInt(message, "generation", 0), vdDouble(message, "lossRate"), p95,
          vdInt(message, "receivedShards", 0), vdInt(message, "missingShards", 0)};
}

}  // namespace vessa
