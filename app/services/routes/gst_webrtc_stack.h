#pragma once

// The WebRTC stack over GStreamer's webrtcbin: one pipeline per peer
// connection, holding one webrtcbin and no media. webrtcbin reports from its
// own threads; the adapter hands every event to the main loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/text/json.h"
#include "services/routes/webrtc_stack.h"

typedef struct _GstElement GstElement;

namespace vessa {

// ICE servers in the form webrtcbin takes them: one STUN server
// ("stun://host:port") and any number of TURN servers
// ("turn://user:pass@host:port", "turns://..." for TLS).
struct WebRtcBinIceServers {
  std::optional<std::string> stunServer;
  std::vector<std::string> turnServers;

  bool operator==(const WebRtcBinIceServers&) const = default;
};

// Maps configured ICE server objects ({"urls": string or [strings],
// "username", "credential"}). The first "stun:" URL is the STUN server; every
// "turn:"/"turns:" URL with its object's username and credential is a TURN
// server. Malformed URLs, TURN URLs without credentials, further STUN URLs
// and any other scheme are left out.
WebRtcBinIceServers webRtcBinIceServers(const std::vector<Json>& servers);

// A peer connection on a fresh webrtcbin, playing. Fails with a PlatformError
// when GStreamer or webrtcbin is missing, or refuses the configuration.
Task<std::shared_ptr<WebRtcStackPeer>> createGstWebRtcPeer(WebRtcPeerConfiguration configuration);
WebRtcPeerFactory gstWebRtcPeerFactory();

// sctpenc waits for room in the association holding its input's stream lock,
// and the change to NULL takes that lock before it ends the wait: with the
// other side gone in the middle of a burst a pipeline holding a webrtcbin
// never stops. This flush, before the change, ends the wait first.
void unblockDataChannelEncoders(GstElement* pipeline);

}  // namespace vessa
