#pragma once

// The control messages the display host sends to its viewer, with their
// writers' field order and lenient readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "services/virtual_display/vd_control_messages.h"

namespace vessa {

struct VdStateSync {
  bool quickAccess = false;
  bool coverScreen = false;

  Json toJson() const;
  static VdStateSync fromJson(const Json& message);
  friend bool operator==(const VdStateSync&, const VdStateSync&) = default;
};

struct VdDisplaysReply {
  Json displays = Json::array();      // display objects, read by the catalogue
  Json applications = Json::array();  // application objects, likewise
  bool headless = true;
  bool primaryOnly = false;
  bool locked = false;
  bool supported = true;
  std::vector<std::string> capabilities;
  std::optional<std::string> msg;

  // The exact answer of a host without a display plugin.
  static Json unsupportedJson();
  Json toJson() const;
  static VdDisplaysReply fromJson(const Json& message);
  friend bool operator==(const VdDisplaysReply&, const VdDisplaysReply&) = default;
};

struct VdReady {
  VdTransportBlock transport;
  std::string codec = "h264";
  bool inputAvailable = true;
  std::int64_t displayId = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  double scale = 0;

  Json toJson() const;
  static VdReady fromJson(const Json& message);
  friend bool operator==(const VdReady&, const VdReady&) = default;
};


struct VdStatsMessage {
  std::int64_t fps = 0;
  std::int64_t kbps = 0;
  std::int64_t videoKbps = 0;
  std::int64_t audioKbps = 0;
  std::int64_t audioDropped = 0;
  std::int64_t videoDropped = 0;
  std::int64_t datagramQueuedBytes = 0;
  std::int64_t datagramDropped = 0;
  std::int64_t audioQueueMs = 0;

  Json toJson() const;
  static VdStatsMessage fromJson(const Json& message);
  friend bool operator==(const VdStatsMessage&, const VdStatsMessage&) = default;
};

// The reply to a successful `wake`.
Json vdWakeReplyJson();

struct VdBitrateReply {
  bool ok = false;
  std::optional<std::int64_t> requestId;
  std::int64_t videoBps = 0;

  Json toJson() const;
  static VdBitrateReply fromJson(const Json& message);
  friend bool operator==(const VdBitrateReply&, const VdBitrateReply&) = default;
};

struct VdAudioReply {
  bool enabled = false;
  std::optional<std::int64_t> requestId;
  // The stream's configuration, written only when `enabled`.
  std::string codec = "aac-lc";
  std::int64_t sampleRate = 48000;
  std::int64_t channels = 2;
  std::string asc;
  std::string magicCookie;  // written only when not empty
  std::int64_t bitrateBps = 0;
  bool canMuteHost = false;
  bool hostAudioMuted = false;

  Json toJson() const;
  static VdAudioReply fromJson(const Json& message);
  friend bool operator==(const VdAudioReply&, const VdAudioReply&) = default;
};

// The reply to a successful `closeWindow`.
Json vdCloseWindowReplyJson(std::int64_t windowId);

struct VdTextFocusMessage {
  bool active = false;
  bool secure = false;     // written only when active
  bool multiline = false;  // written only when active

  Json toJson() const;
  static VdTextFocusMessage fromJson(const Json& message);
  friend bool operator==(const VdTextFocusMessage&, const VdTextFocusMessage&) = default;
};

}  // namespace vessa
