#pragma once

// The JSON control messages of the display stream: the readers' lenient
// field rules, the handshake and which messages need it first, the error
// codes and texts, and the viewer's messages with their writers' field
// order. The host's messages are in vd_host_messages.h. No I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

inline constexpr int kVdProtocolVersion = 2;

// Field rules shared by every reader. A field of another JSON type than
// expected reads as missing, so one odd field never stops the session.
// True only for the JSON value true.
bool vdFlag(const Json& message, std::string_view key);
// Any number, truncated toward zero; missing, null or not a number gives
// `fallback`. Values beyond int64 saturate.
std::int64_t vdInt(const Json& message, std::string_view key, std::int64_t fallback);
std::optional<std::int64_t> vdOptionalInt(const Json& message, std::string_view key);
double vdDouble(const Json& message, std::string_view key, double fallback = 0);
std::string vdString(const Json& message, std::string_view key);
// The strings of a list field; other items and other types are skipped.
std::vector<std::string> vdStringList(const Json& message, std::string_view key);
// The message's `op`; empty when missing or not a string, so no rule matches.
std::string vdOp(const Json& message);

// A message of nothing but its `op` ("displays", "destroy", "keyframe",
// "wake", "localTakeover").
Json vdOpMessage(std::string_view op);

// --- handshake ---------------------------------------------------------------

enum class VdHelloRule {
  handshake,      // "hello" itself
  required,       // before "hello": error, then the session closes
  ignoredBefore,  // before "hello": dropped without an answer
  unchecked,      // handled whenever it comes (or ignored as unknown)
};
VdHelloRule vdHelloRule(std::string_view op);

inline constexpr std::string_view kVdCapabilityVideoChunk = "videoChunk";
inline constexpr std::string_view kVdCapabilityVideoDatagram = "video_datagram";
inline constexpr std::string_view kVdCapabilityHevc = "hevc";
inline constexpr std::string_view kVdCapabilityBitrate = "bitrate";
inline constexpr std::string_view kVdCapabilityWake = "wake";
inline constexpr std::string_view kVdCapabilityAudio = "audio";

struct VdHello {
  // Kept as received: the refusal text quotes it.
  Json proto = kVdProtocolVersion;
  std::vector<std::string> capabilities;
  std::optional<std::string> datagramConnectionId;

  // What a viewer sends: "videoChunk", then "video_datagram" with the
  // link's id when it has one, then "hevc".
  static VdHello forViewer(std::optional<std::string> datagramConnectionId, bool decodesHevc);
  // A short catalogue connection's: no capabilities.
  static VdHello bare() { return {}; }

  bool hasCapability(std::string_view word) const;
  // The "unsupported proto ..." text, or nothing when `proto` is accepted.
  std::optional<std::string> protoRefusal() const;

  Json toJson() const;
  static VdHello fromJson(const Json& message);
  friend bool operator==(const VdHello&, const VdHello&) = default;
};

struct VdHostCapabilities {
  bool videoDatagram = false;
  bool hevc = false;
  bool wake = false;
  bool audio = false;
};
// "bitrate" always, then the others in their fixed order.
std::vector<std::string> vdHostCapabilityWords(const VdHostCapabilities& capabilities);

// --- errors ------------------------------------------------------------------

enum class VdErrorCode {
  badProto,
  busy,
  internal,
  permission,
  createFailed,
  inputPermission,
  inputUnavailable,
  wakeFailed,
  closeFailed,
  windowOffScreen,
};
std::string_view vdErrorCodeName(VdErrorCode code);
std::optional<VdErrorCode> vdErrorCodeFromName(std::string_view name);

namespace vd_error_text {
inline constexpr std::string_view kMalformedFrame = "malformed frame";
inline constexpr std::string_view kHelloAlreadyCompleted = "hello already completed";
inline constexpr std::string_view kInvalidViewportOrQp = "invalid viewport or frame QP";
inline constexpr std::string_view kInvalidVideoTransport = "invalid video transport parameters";
inline constexpr std::string_view kStaleVideoGeneration = "stale video generation";
inline constexpr std::string_view kBusy = "Screen sharing moved to another device.";
inline constexpr std::string_view kNotSupported = "screen sharing is not supported on this host";
inline constexpr std::string_view kUnknownCreateMode = "unknown create mode";
inline constexpr std::string_view kBadCreateArguments = "bad create/resize arguments";
inline constexpr std::string_view kAppNeedsBundleId = "app mode requires bundleId";
inline constexpr std::string_view kAccessibilityMissing = "accessibility permission missing";
inline constexpr std::string_view kInputNotAvailable = "input is not available on this host";
inline constexpr std::string_view kWakeNotSupported = "display wake is not supported on this host";
inline constexpr std::string_view kCloseNeedsWindowId = "closeWindow requires a window id";
inline constexpr std::string_view kWindowNotClosed = "that window could not be closed";
inline constexpr std::string_view kCloseNotSupported = "closing windows is not supported on this host";
inline constexpr std::string_view kWindowOffScreen = "the captured window keeps leaving the screen";
}  // namespace vd_error_text

// "unsupported proto " and the value as JSON text, "null" when missing.
std::string vdUnsupportedProtoText(const Json& proto);
std::string vdHelloRequiredText(std::string_view op);

struct VdErrorMessage {
  std::string code;
  std::string msg;

  static VdErrorMessage of(VdErrorCode code, std::string_view msg);
  // The plugin's message when it gave one, else `fallback`.
  static VdErrorMessage fromPlugin(VdErrorCode code, std::string_view pluginMessage, std::string_view fallback);
  Json toJson() const;
  static VdErrorMessage fromJson(const Json& message);
  friend bool operator==(const VdErrorMessage&, const VdErrorMessage&) = default;
};

// --- video transport block -----------------------------------------------------

inline constexpr std::int64_t kVdMaxTransportNumber = 4294967295;
inline constexpr std::int64_t kVdDefaultFecPercent = 20;

struct VdTransportBlock {
  std::string videoTransport = "ssh";  // "ssh" or "datagram"
  std::int64_t sessionId = 0;
  std::int64_t generation = 0;
  std::int64_t fecPercent = kVdDefaultFecPercent;

  // Appends the four fields in their order.
  void appendTo(Json& message) const;
  friend bool operator==(const VdTransportBlock&, const VdTransportBlock&) = default;
};

// A transport request inside `create`: absent, invalid, or a block whose
// numbers were JSON integers in range.
struct VdTransportRequest {
  bool present = false;
  std::optional<VdTransportBlock> block;

  bool invalid() const { return present && !block; }
  static VdTransportRequest fromCreate(const Json& message);
};

// --- viewer to host --------------------------------------------------------------

inline constexpr std::int64_t kVdDefaultScale = 2;
inline constexpr std::int64_t kVdDefaultFps = 30;
inline constexpr std::int64_t kVdDefaultBitrate = 6000000;
inline constexpr std::int64_t kVdDefaultMaxFrameQp = 38;

// `create`, and `resize` which carries no mode.
struct VdCreate {
  std::string mode = "virtual";  // "virtual", "mirror" or "app"
  std::optional<std::int64_t> w;
  std::optional<std::int64_t> h;
  std::optional<std::int64_t> scale;
  std::optional<std::int64_t> displayId;
  std::optional<std::string> bundleId;
  std::optional<std::int64_t> windowId;
  std::optional<std::int64_t> fps;      // missing: the session's current value
  std::optional<std::int64_t> bitrate;  // missing: the session's current value
  std::optional<std::int64_t> viewportW;
  std::optional<std::int64_t> viewportH;
  std::optional<std::int64_t> maxAllowedFrameQP;
  std::optional<VdTransportBlock> transport;

  std::int64_t scaleOrDefault() const { return scale.value_or(kVdDefaultScale); }
  std::int64_t frameQp() const { return maxAllowedFrameQP.value_or(kVdDefaultMaxFrameQp); }

  Json toJson() const;
  Json toResizeJson() const;
  // Lenient like every reader; the transport block is read by
  // VdTransportRequest, and the viewport and QP are checked on the raw
  // message, since truncation would hide a fraction.
  static VdCreate fromJson(const Json& message);
  friend bool operator==(const VdCreate&, const VdCreate&) = default;
};
// Viewport: both or neither, whole numbers 2..32768; QP whole, 1..51.
bool vdViewportAndQpValid(const Json& message);

struct VdInput {
  std::string kind;  // "down", "up", "rdown", "rup", "click", "rclick", "move"
  double x = 0;
  double y = 0;
  std::int64_t n = 1;  // not written on "move"

  Json toJson() const;
  static VdInput fromJson(const Json& message);
  friend bool operator==(const VdInput&, const VdInput&) = default;
};

struct VdScroll {
  double x = 0;
  double y = 0;
  double dx = 0;
  double dy = 0;
  bool finish = false;  // written only when true

  Json toJson() const;
  static VdScroll fromJson(const Json& message);
  friend bool operator==(const VdScroll&, const VdScroll&) = default;
};

struct VdKey {
  std::string k;
  std::vector<std::string> mods;  // written only when not empty

  Json toJson() const;
  static VdKey fromJson(const Json& message);
  friend bool operator==(const VdKey&, const VdKey&) = default;
};

struct VdText {
  std::string s;

  Json toJson() const;
  static VdText fromJson(const Json& message);
  friend bool operator==(const VdText&, const VdText&) = default;
};

struct VdBitrateRequest {
  std::int64_t videoBps = 0;
  std::optional<std::int64_t> requestId;

  Json toJson() const;
  static VdBitrateRequest fromJson(const Json& message);
  friend bool operator==(const VdBitrateRequest&, const VdBitrateRequest&) = default;
};

struct VdAudioRequest {
  bool enabled = false;
  bool muteHost = false;
  std::optional<std::int64_t> requestId;

  Json toJson() const;
  static VdAudioRequest fromJson(const Json& message);
  friend bool operator==(const VdAudioRequest&, const VdAudioRequest&) = default;
};

// "quickAccess" and "coverScreen".
struct VdSettingRequest {
  std::string op;
  bool enabled = false;

  Json toJson() const;
  static VdSettingRequest fromJson(const Json& message);
  friend bool operator==(const VdSettingRequest&, const VdSettingRequest&) = default;
};

struct VdCloseWindowRequest {
  std::int64_t id = 0;  // 0: missing, refused with "close_failed"

  Json toJson() const;
  static VdCloseWindowRequest fromJson(const Json& message);
  friend bool operator==(const VdCloseWindowRequest&, const VdCloseWindowRequest&) = default;
};

// `ping` and its `pong`.
struct VdPing {
  std::int64_t id = 0;

  Json toJson() const;
  Json toPongJson() const;
  static VdPing fromJson(const Json& message);
  friend bool operator==(const VdPing&, const VdPing&) = default;
};

// The viewer's fallback request; only the first three transport fields.
struct VdVideoTransportRequest {
  std::string videoTransport = "ssh";
  std::int64_t sessionId = 0;
  std::int64_t generation = 0;

  Json toJson() const;
  static VdVideoTransportRequest fromJson(const Json& message);
  friend bool operator==(const VdVideoTransportRequest&, const VdVideoTransportRequest&) = default;
};

inline constexpr std::int64_t kVdMaxShardCount = 2147483647;

struct VdVideoFeedback {
  std::int64_t sessionId = 0;
  std::int64_t generation = 0;
  double lossRate = 0;
  std::optional<double> frameP95Ms;
  std::int64_t receivedShards = 0;
  std::int64_t missingShards = 0;

  // Caps both counts and derives the loss rate from them.
  static VdVideoFeedback fromCounts(std::int64_t sessionId, std::int64_t generation, std::uint64_t receivedShards,
                                    std::uint64_t missingShards, std::optional<double> frameP95Ms);
  Json toJson() const;
  static VdVideoFeedback fromJson(const Json& message);
  friend bool operator==(const VdVideoFeedback&, const VdVideoFeedback&) = default;
};

// The host's `videoTransport` message: all four fields.
Json vdVideoTransportJson(const VdTransportBlock& transport);
VdTransportBlock vdTransportBlockFromJson(const Json& message);

}  // namespace vessa
