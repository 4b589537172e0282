#pragma once

// The WebRTC stack as the host side of the WebRTC route uses it: a peer
// connection that answers another device's offer, and the data channels
// that device opens. Whatever thread the stack works on, every event and
// every completion reaches the caller on the main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/text/json.h"

namespace vessa {

enum class WebRtcDataChannelState { connecting, open, closing, closed };
enum class WebRtcIceConnectionState { fresh, checking, connected, completed, failed, disconnected, closed };
enum class WebRtcPeerConnectionState { fresh, connecting, connected, disconnected, failed, closed };

// "connecting", "open", ...; "new" for the fresh states.
std::string_view webRtcDataChannelStateName(WebRtcDataChannelState state);
std::string_view webRtcIceConnectionStateName(WebRtcIceConnectionState state);
std::string_view webRtcPeerConnectionStateName(WebRtcPeerConnectionState state);

struct WebRtcSessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};

struct WebRtcIceCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<std::int64_t> sdpMLineIndex;
};

// One message as it arrived: binary bytes, or a text message's UTF-8.
struct WebRtcChannelMessage {
  std::string bytes;
  bool text = false;
};

struct WebRtcPeerConfiguration {
  // ICE server objects as configured ({"urls": [...], "username", "credential"}).
  std::vector<Json> iceServers;
  std::string bundlePolicy = "max-bundle";
  // No media: the route only ever carries a data channel.
  bool offerToReceiveAudio = false;
  bool offerToReceiveVideo = false;
};

// A data channel of a peer connection. Main loop only.
class WebRtcStackDataChannel {
 public:
  virtual ~WebRtcStackDataChannel() = default;

  // None when the stack gives no state.
  virtual std::optional<WebRtcDataChannelState> state() const = 0;
  // Every state change from now on; several listeners may listen.
  virtual Stream<WebRtcDataChannelState> stateChanges() = 0;
  // Received messages in order, held until the one listener listens (the
  // other side may send as soon as the channel opens). Ends when the channel
  // closes.
  virtual Stream<WebRtcChannelMessage> messages() = 0;
  // Bytes queued in the channel and not yet sent.
  virtual std::uint64_t bufferedAmount() const = 0;
  virtual void setBufferedAmountLowThreshold(std::uint64_t bytes) = 0;
  // Fires when the buffered amount fell to the threshold or below; several
  // listeners may listen.
  virtual Stream<bool> bufferedAmountLow() = 0;
  // Sends one binary message; fails with a StateError when the channel
  // refuses it.
  virtual Task<void> send(std::string bytes) = 0;
  virtual Task<void> close() = 0;
};

// A peer connection. Main loop only.
class WebRtcStackPeer {
 public:
  virtual ~WebRtcStackPeer() = default;

  virtual Task<void> setRemoteDescription(WebRtcSessionDescription description) = 0;
  virtual Task<void> setLocalDescription(WebRtcSessionDescription description) = 0;
  // With empty constraints.
  virtual Task<WebRtcSessionDescription> createAnswer() = 0;
  virtual Task<void> addIceCandidate(WebRtcIceCandidate candidate) = 0;
  virtual Task<void> close() = 0;
  // Releases what close() left; the peer is unusable afterwards.
  virtual Task<void> dispose() = 0;

  // Each of these has one listener and holds events until it listens.
  virtual Stream<WebRtcIceCandidate> localCandidates() = 0;
  virtual Stream<WebRtcIceConnectionState> iceConnectionStates() = 0;
  virtual Stream<WebRtcPeerConnectionState> connectionStates() = 0;
  // The data channels the other side opened.
  virtual Stream<std::shared_ptr<WebRtcStackDataChannel>> dataChannels() = 0;
};

// Creates a peer connection; fails with a PlatformError when the stack is
// missing or refuses the configuration.
using WebRtcPeerFactory = std::function<Task<std::shared_ptr<WebRtcStackPeer>>(WebRtcPeerConfiguration)>;

}  // namespace vessa
