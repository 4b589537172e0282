#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/json.h"

namespace vessa {

// The offers, answers, ICE candidates and closes a device and a host
// exchange to open a WebRTC data channel, broadcast on the account's route
// presence channel. Every device hears every signal; each picks those
// addressed to its installation and endpoint epoch.
enum class WebRtcP3SignalKind { offer, answer, ice, close };

inline constexpr char kWebRtcP3Event[] = "webrtc-p3-v1";

struct WebRtcP3Signal {
  WebRtcP3SignalKind kind = WebRtcP3SignalKind::offer;
  std::string sessionId;
  std::string fromInstallationId;
  std::string toInstallationId;
  std::string endpointEpoch;
  // Offers and answers only.
  std::optional<std::string> sdp;
  // Ice signals only, the last two optional there.
  std::optional<std::string> candidate;
  std::optional<std::string> sdpMid;
  std::optional<std::int64_t> sdpMLineIndex;

  bool operator==(const WebRtcP3Signal&) const = default;

  // Members in wire order; the optional ones only when present.
  Json toJson() const;
  // None unless the object is a signal of version 1 with no member outside
  // the known ten and exactly the optional members its kind carries; a
  // member that is null counts as absent. Lengths are UTF-8 bytes.
  static std::optional<WebRtcP3Signal> tryParse(const Json& object);
};

const char* webRtcP3SignalKindName(WebRtcP3SignalKind kind);

// The signal inside a broadcast as the channel delivers it: its `payload`
// object, else the message itself without the broadcast's own `event` and
// `type` members. An `event` naming another broadcast stays, so such a
// message never parses as a signal.
Json webRtcP3SignalObject(const Json& message);

}  // namespace vessa
