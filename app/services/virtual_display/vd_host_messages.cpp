#include "services/virtual_display/vd_host_messages.h"

namespace vessa {

namespace {

bool present(const Json& message, std::string_view key) {
  auto found = message.find(key);
  return found != message.end() && !found->is_null();
}

// Defaults that are true are kept unless the field is present and not true.
bool flagOr(const Json& message, std::string_view key, bool fallback) {
  return present(message, key) ? vdFlag(message, key) : fallback;
}

Json jsonArray(const Json& message, std::string_view key) {
  auto found = message.find(key);
  return found != message.end() && found->is_array() ? *found : Json::array();
}

void putOptional(Json& message, std::string_view key, const std::optional<std::int64_t>& value) {
  if (value) message[std::string(key)] = *value;
}

}  // namespace


Json VdStateSync::toJson() const {
  Json message = vdOpMessage("stateSync");
  message["quickAccess"] = quickAccess;
  message["coverScreen"] = coverScreen;
  return message;
}

VdStateSync VdStateSync::fromJson(const Json& message) {
  return {vdFlag(message, "quickAccess"), vdFlag(message, "coverScreen")};
}

Json VdDisplaysReply::unsupportedJson() {
  Json message = vdOpMessage("displays");
  message["displays"] = Json::array();
  message["headless"] = true;
  message["supported"] = false;
  message["msg"] = vd_error_text::kNotSupported;
  return message;
}

Json VdDisplaysReply::toJson() const {
  if (!supported) return unsupportedJson();
  Json message = vdOpMessage("displays");
  message["displays"] = displays;
  message["applications"] = applications;
  message["headless"] = headless;
  message["primaryOnly"] = primaryOnly;
  message["locked"] = locked;
  message["supported"] = true;
  message["capabilities"] = capabilities;
  return message;
}

VdDisplaysReply VdDisplaysReply::fromJson(const Json& message) {
  VdDisplaysReply reply;
  reply.displays = jsonArray(message, "displays");
  reply.applications = jsonArray(message, "applications");
  reply.headless = flagOr(message, "headless", true);
  reply.primaryOnly = vdFlag(message, "primaryOnly");
  reply.locked = vdFlag(message, "locked");
  reply.supported = flagOr(message, "supported", true);
  reply.capabilities = vdStringList(message, "capabilities");
  if (!reply.supported) {
    std::string msg = vdString(message, "msg");
    reply.msg = msg.empty() ? std::string(vd_error_text::kNotSupported) : msg;
  }
  return reply;
}

Json VdReady::toJson() const {
  Json message = vdOpMessage("ready");
  transport.appendTo(message);
  message["codec"] = codec;
  message["inputAvailable"] = inputAvailable;
  message["displayId"] = displayId;
  message["w"] = w;
  message["h"] = h;
  message["scale"] = scale;
  return message;
}

VdReady VdReady::fromJson(const Json& message) {
  std::string codec = vdString(message, "codec");
  return {vdTransportBlockFromJson(message),
          codec.empty() ? "h264" : codec,
          flagOr(message, "inputAvailable", true),
          vdInt(message, "displayId", 0),
          vdInt(message, "w", 0),
          vdInt(message, "h", 0),
          vdDouble(message, "scale")};
}

Json VdStatsMessage::toJson() const {
  Json message = vdOpMessage("stats");
  message["fps"] = fps;
  message["kbps"] = kbps;
  message["videoKbps"] = videoKbps;
  message["audioKbps"] = audioKbps;
  message["audioDropped"] = audioDropped;
  message["videoDropped"] = videoDropped;
  message["datagramQueuedBytes"] = datagramQueuedBytes;
  message["datagramDropped"] = datagramDropped;
  message["audioQueueMs"] = audioQueueMs;
  return message;
}

VdStatsMessage VdStatsMessage::fromJson(const Json& message) {
  return {vdInt(message, "fps", 0),          vdInt(message, "kbps", 0),
          vdInt(message, "videoKbps", 0),    vdInt(message, "audioKbps", 0),
          vdInt(message, "audioDropped", 0), vdInt(message, "videoDropped", 0),
          vdInt(message, "datagramQueuedBytes", 0), vdInt(message, "datagramDropped", 0),
          vdInt(message, "audioQueueMs", 0)};
}

Json vdWakeReplyJson() {
  Json message = vdOpMessage("wake");
  message["ok"] = true;
  message["scope"] = "display";
  return message;
}

Json VdBitrateReply::toJson() const {
  Json message = vdOpMessage("bitrate");
  message["ok"] = ok;
  putOptional(message, "requestId", requestId);
  message["videoBps"] = videoBps;
  return message;
}

VdBitrateReply VdBitrateReply::fromJson(const Json& message) {
  return {vdFlag(message, "ok"), vdOptionalInt(message, "requestId"), vdInt(message, "videoBps", 0)};
}

Json VdAudioReply::toJson() const {
  Json message = vdOpMessage("audio");
  message["enabled"] = enabled;
  putOptional(message, "requestId", requestId);
  if (enabled) {
    message["codec"] = codec;
    message["sampleRate"] = sampleRate;
    message["channels"] = channels;
    message["asc"] = asc;
    if (!magicCookie.empty()) message["magicCookie"] = magicCookie;
    message["bitrateBps"] = bitrateBps;
  }
  message["canMuteHost"] = canMuteHost;
  message["hostAudioMuted"] = hostAudioMuted;
  return message;
}

VdAudioReply VdAudioReply::fromJson(const Json& message) {
  VdAudioReply reply;
  reply.enabled = vdFlag(message, "enabled");
  reply.requestId = vdOptionalInt(message, "requestId");
  if (reply.enabled) {
    std::string codec = vdString(message, "codec");
    if (!codec.empty()) reply.codec = codec;
    reply.sampleRate = vdInt(message, "sampleRate", reply.sampleRate);
    reply.channels = vdInt(message, "channels", reply.channels);
    reply.asc = vdString(message, "asc");
    reply.magicCookie = vdString(message, "magicCookie");
    reply.bitrateBps = vdInt(message, "bitrateBps", 0);
  }
  reply.canMuteHost = vdFlag(message, "canMuteHost");
  reply.hostAudioMuted = vdFlag(message, "hostAudioMuted");
  return reply;
}

Json vdCloseWindowReplyJson(std::int64_t windowId) {
  Json message = vdOpMessage("closeWindow");
  message["ok"] = true;
  message["id"] = windowId;
  return message;
}

Json VdTextFocusMessage::toJson() const {
  Json message = vdOpMessage("textFocus");
  message["active"] = active;
  if (active) {
    message["secure"] = secure;
    message["multiline"] = multiline;
  }
  return message;
}

VdTextFocusMessage VdTextFocusMessage::fromJson(const Json& message) {
  VdTextFocusMessage focus;
  focus.active = vdFlag(message, "active");
  if (focus.active) {
    focus.secure = vdFlag(message, "secure");
    focus.multiline = vdFlag(message, "multiline");
  }
  return focus;
}

}  // namespace vessa
