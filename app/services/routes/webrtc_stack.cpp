#include "services/routes/webrtc_stack.h"

namespace vessa {

std::string_view webRtcDataChannelStateName(WebRtcDataChannelState state) {
  switch (state) {
    case WebRtcDataChannelState::connecting:
      return "connecting";
    case WebRtcDataChannelState::open:
      return "open";
    case WebRtcDataChannelState::closing:
      return "closing";
    case WebRtcDataChannelState::closed:
      return "closed";
  }
  return "unknown";
}

std::string_view webRtcIceConnectionStateName(WebRtcIceConnectionState state) {
  switch (state) {
    case WebRtcIceConnectionState::fresh:
      return "new";
    case WebRtcIceConnectionState::checking:
      return "checking";
    case WebRtcIceConnectionState::connected:
      return "connected";
    case WebRtcIceConnectionState::completed:
      return "completed";
    case WebRtcIceConnectionState::failed:
      return "failed";
    case WebRtcIceConnectionState::disconnected:
      return "disconnected";
    case WebRtcIceConnectionState::closed:
      return "closed";
  }
  return "unknown";
}

std::string_view webRtcPeerConnectionStateName(WebRtcPeerConnectionState state) {
  switch (state) {
    case WebRtcPeerConnectionState::fresh:
      return "new";
    case WebRtcPeerConnectionState::connecting:
      return "connecting";
    case WebRtcPeerConnectionState::connected:
      return "connected";
    case WebRtcPeerConnectionState::disconnected:
      return "disconnected";
    case WebRtcPeerConnectionState::failed:
      return "failed";
    case WebRtcPeerConnectionState::closed:
      return "closed";
  }
  return "unknown";
}

}  // namespace vessa
