#pragma once

// One WebRTC negotiation with one other installation, tied to a session id
// and the host endpoint's epoch and driven by the signals on the signalling
// bus: it applies the remote description, holds ICE candidates that come
// early, sends its own, hands out the data channel once it opens, and tears
// everything down once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/text/json.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/routes/webrtc_stack.h"

namespace vessa {

class WebRtcP3SignalBus;

inline constexpr Duration kWebRtcPeerCreationLimit = seconds(12);
// Each of: set a description, add a candidate, create the answer, the data
// channel's opening.
inline constexpr Duration kWebRtcNegotiationStepLimit = seconds(12);
// Each of: close the peer, dispose it, cancel the signal subscription.
inline constexpr Duration kWebRtcPeerTeardownLimit = seconds(3);

// The close signal (the bus's 3 s), then the peer's close and dispose.
inline constexpr Duration kWebRtcSessionCloseLimit = 3 * kWebRtcPeerTeardownLimit;

// Closes, then disposes the peer, each within kWebRtcPeerTeardownLimit;
// never fails.
Task<void> releaseWebRtcPeer(std::shared_ptr<WebRtcStackPeer> peer);

// The route's peer configuration: the ICE servers given, one bundle, no media.
WebRtcPeerConfiguration webRtcRoutePeerConfiguration(std::vector<Json> iceServers);

// Creates a peer within kWebRtcPeerCreationLimit; a peer that arrives after
// the wait failed is closed and disposed.
Task<std::shared_ptr<WebRtcStackPeer>> createWebRtcPeerBounded(WebRtcPeerFactory factory,
                                                               WebRtcPeerConfiguration configuration);

// The first 8 characters of an id, or the whole id when shorter, for log
// lines and diagnostics.
std::string webRtcShortId(const std::string& id);

// Main loop only.
class WebRtcPeerSession : public std::enable_shared_from_this<WebRtcPeerSession> {
 public:
  static std::shared_ptr<WebRtcPeerSession> create(std::shared_ptr<WebRtcStackPeer> peer,
                                                   std::shared_ptr<WebRtcP3SignalBus> bus, std::string sessionId,
                                                   std::string localInstallationId,
                                                   std::string remoteInstallationId, std::string endpointEpoch,
                                                   std::function<void()> onClosed = {});
  ~WebRtcPeerSession();
  WebRtcPeerSession(const WebRtcPeerSession&) = delete;
  WebRtcPeerSession& operator=(const WebRtcPeerSession&) = delete;

  // Subscribes to the bus's signals and to the peer's candidates and states.
  void listen();
  // Binds every data channel the peer announces from now on.
  void receiveDataChannels();
  // Sets it on the peer, then adds the candidates that came before it in
  // the order they came.
  Task<void> setRemoteDescription(WebRtcSessionDescription description);
  // Its opening completes dataChannelOpened; its closing closes the session.
  void bindDataChannel(std::shared_ptr<WebRtcStackDataChannel> channel);
  // The one close; later calls share it. Only `sendSignal` tells the other
  // side.
  Future<void> close(bool sendSignal = true);

  // Fails with "WebRTC peer closed before opening." when closed first.
  Future<std::shared_ptr<WebRtcStackDataChannel>> dataChannelOpened() const { return dataChannelOpened_.future(); }
  bool isClosing() const { return closing_.has_value(); }
  bool remoteDescriptionSet() const { return remoteDescriptionSet_; }
  const std::string& sessionId() const { return sessionId_; }
  const std::string& remoteInstallationId() const { return remoteInstallationId_; }
  const std::shared_ptr<WebRtcStackPeer>& peer() const { return peer_; }

 private:
  WebRtcPeerSession(std::shared_ptr<WebRtcStackPeer> peer, std::shared_ptr<WebRtcP3SignalBus> bus,
                    std::string sessionId, std::string localInstallationId, std::string remoteInstallationId,
                    std::string endpointEpoch, std::function<void()> onClosed);

  bool belongs(const WebRtcP3Signal& signal) const;
  void handleSignal(const WebRtcP3Signal& signal);
  Task<void> applySignal(WebRtcP3Signal signal);
  // Candidates reach the peer one after the other, in the order taken.
  Future<void> addCandidate(WebRtcIceCandidate candidate);
  void sendCandidate(const WebRtcIceCandidate& candidate);
  void applyChannelState(const std::shared_ptr<WebRtcStackDataChannel>& channel, WebRtcDataChannelState state);
  WebRtcP3Signal signalOf(WebRtcP3SignalKind kind) const;
  void failOpening();
  Task<void> runClose(bool sendSignal);

  std::shared_ptr<WebRtcStackPeer> peer_;
  std::shared_ptr<WebRtcP3SignalBus> bus_;
  std::string sessionId_;
  std::string localInstallationId_;
  std::string remoteInstallationId_;
  std::string endpointEpoch_;
  std::function<void()> onClosed_;
  Completer<std::shared_ptr<WebRtcStackDataChannel>> dataChannelOpened_;
  std::vector<WebRtcIceCandidate> pendingIce_;
  std::optional<StreamSubscription> signalSubscription_;
  std::vector<StreamSubscription> peerSubscriptions_;
  std::optional<Future<void>> closing_;
  bool remoteDescriptionSet_ = false;
  Future<void> candidateChain_ = Future<void>::fromValue();
};

}  // namespace vessa
