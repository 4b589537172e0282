#include "services/routes/webrtc_peer_session.h"

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/routes/webrtc_p3_signal_bus.h"

namespace vessa {

WebRtcPeerConfiguration webRtcRoutePeerConfiguration(std::vector<Json> iceServers) {
  WebRtcPeerConfiguration configuration;
  configuration.iceServers = std::move(iceServers);
  configuration.bundlePolicy = "max-bundle";
  configuration.offerToReceiveAudio = false;
  configuration.offerToReceiveVideo = false;
  return configuration;
}

Task<std::shared_ptr<WebRtcStackPeer>> createWebRtcPeerBounded(WebRtcPeerFactory factory,
                                                               WebRtcPeerConfiguration configuration) {
  // A factory may be a coroutine lambda whose captures its frame reads: it
  // lives until the creation ends, even after this wait gave up.
  auto keptFactory = std::make_shared<WebRtcPeerFactory>(std::move(factory));
  auto creating = (*keptFactory)(std::move(configuration)).start();
  creating.onComplete([keptFactory] {});
  try {
    auto bounded = withTimeout(creating, kWebRtcPeerCreationLimit, "WebRTC peer creation");
    co_return co_await std::move(bounded);
  } catch (...) {
    // A peer that still comes is nobody's: release it.
    creating.onCompleteWith([](const Future<std::shared_ptr<WebRtcStackPeer>>& arrived) {
      if (arrived.hasError()) return;
      spawn(releaseWebRtcPeer(arrived.value()), "late WebRTC peer release");
    });
    throw;
  }
}

Task<void> releaseWebRtcPeer(std::shared_ptr<WebRtcStackPeer> peer) {
  // Teardown waits are bounded and their failures dropped: the peer goes
  // either way, and the other side notices on its own.
  co_await settleWithin(peer->close(), kWebRtcPeerTeardownLimit);
  co_await settleWithin(peer->dispose(), kWebRtcPeerTeardownLimit);
}

std::string webRtcShortId(const std::string& id) { return id.size() <= 8 ? id : id.substr(0, 8); }

std::shared_ptr<WebRtcPeerSession> WebRtcPeerSession::create(std::shared_ptr<WebRtcStackPeer> peer,
                                                             std::shared_ptr<WebRtcP3SignalBus> bus,
                                                             std::string sessionId, std::string localInstallationId,
                                                             std::string remoteInstallationId,
                                                             std::string endpointEpoch, std::function<void()> onClosed) {
  return std::shared_ptr<WebRtcPeerSession>(
      new WebRtcPeerSession(std::move(peer), std::move(bus), std::move(sessionId), std::move(localInstallationId),
                            std::move(remoteInstallationId), std::move(endpointEpoch), std::move(onClosed)));
}

WebRtcPeerSession::WebRtcPeerSession(std::shared_ptr<WebRtcStackPeer> peer, std::shared_ptr<WebRtcP3SignalBus> bus,
                                     std::string sessionId, std::string localInstallationId,
                                     std::string remoteInstallationId, std::string endpointEpoch,
                                     std::function<void()> onClosed)
    : peer_(std::move(peer)),
      bus_(std::move(bus)),
      sessionId_(std::move(sessionId)),
      localInstallationId_(std::move(localInstallationId)),
      remoteInstallationId_(std::move(remoteInstallationId)),
      endpointEpoch_(std::move(endpointEpoch)),
      onClosed_(std::move(onClosed)) {}

WebRtcPeerSession::~WebRtcPeerSession() {
  // A session let go without a close still must not leave its opener waiting.
  failOpening();
}

void WebRtcPeerSession::failOpening() {
  if (!dataChannelOpened_.tryCompleteError(std::make_exception_ptr(StateError("WebRTC peer closed before opening.")))) {
    return;
  }
  // Only an acceptance still waiting needs to hear it; nobody else must.
  (void)dataChannelOpened_.future().error();
}

void WebRtcPeerSession::listen() {
  if (signalSubscription_ || isClosing()) return;
  const std::weak_ptr<WebRtcPeerSession> weak = weak_from_this();
  signalSubscription_ = bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
    if (const auto self = weak.lock()) self->handleSignal(signal);
  });
  peerSubscriptions_.push_back(peer_->localCandidates().listen([weak](const WebRtcIceCandidate& candidate) {
    if (const auto self = weak.lock()) self->sendCandidate(candidate);
  }));
  peerSubscriptions_.push_back(peer_->iceConnectionStates().listen([weak](const WebRtcIceConnectionState& state) {
    const auto self = weak.lock();
    if (!self) return;
    logLine("webrtc-p3 host: ice=" + std::string(webRtcIceConnectionStateName(state)) +
            " session=" + webRtcShortId(self->sessionId_));
  }));
  peerSubscriptions_.push_back(peer_->connectionStates().listen([weak](const WebRtcPeerConnectionState& state) {
    const auto self = weak.lock();
    if (!self) return;
    logLine("webrtc-p3 host: pc=" + std::string(webRtcPeerConnectionStateName(state)) +
            " session=" + webRtcShortId(self->sessionId_));
    if (state == WebRtcPeerConnectionState::closed || state == WebRtcPeerConnectionState::failed ||
        state == WebRtcPeerConnectionState::disconnected) {
      (void)self->close(false);
    }
  }));
}

void WebRtcPeerSession::receiveDataChannels() {
  const std::weak_ptr<WebRtcPeerSession> weak = weak_from_this();
  peerSubscriptions_.push_back(
      peer_->dataChannels().listen([weak](const std::shared_ptr<WebRtcStackDataChannel>& channel) {
        if (const auto self = weak.lock()) {
          self->bindDataChannel(channel);
        } else {
          spawn(channel->close(), "WebRTC data channel close");
        }
      }));
}

bool WebRtcPeerSession::belongs(const WebRtcP3Signal& signal) const {
  return signal.sessionId == sessionId_ && signal.fromInstallationId == remoteInstallationId_ &&
         signal.toInstallationId == localInstallationId_ && signal.endpointEpoch == endpointEpoch_;
}

void WebRtcPeerSession::handleSignal(const WebRtcP3Signal& signal) {
  if (isClosing() || !belongs(signal)) return;
  spawn(applySignal(signal), "WebRTC signal");
}

Task<void> WebRtcPeerSession::applySignal(WebRtcP3Signal signal) {
  const auto self = shared_from_this();
  try {
    switch (signal.kind) {
      case WebRtcP3SignalKind::close:
        (void)close(false);
        break;
      case WebRtcP3SignalKind::ice: {
        // The stack's candidates carry no media id, so a received one is
        // placed by its line index alone.
        WebRtcIceCandidate candidate{signal.candidate.value_or(""), std::nullopt, signal.sdpMLineIndex};
        if (remoteDescriptionSet_) {
          auto adding = addCandidate(std::move(candidate));
          co_await adding;
        } else {
          pendingIce_.push_back(std::move(candidate));
        }
        break;
      }
      case WebRtcP3SignalKind::answer:
        if (!remoteDescriptionSet_) {
          WebRtcSessionDescription answer{"answer", signal.sdp.value_or("")};
          auto setting = setRemoteDescription(std::move(answer));
          co_await std::move(setting);
        }
        break;
      case WebRtcP3SignalKind::offer:
        // Offers are the acceptor's.
        break;
    }
  } catch (...) {
    logFailure("webrtc-p3", "signal " + std::string(webRtcP3SignalKindName(signal.kind)), std::current_exception());
    (void)close(true);
  }
}

Future<void> WebRtcPeerSession::addCandidate(WebRtcIceCandidate candidate) {
  auto run = [](std::shared_ptr<WebRtcStackPeer> peer, Future<void> previous,
                WebRtcIceCandidate next) -> Task<void> {
    co_await previous.settled();
    auto adding = withTimeout(peer->addIceCandidate(std::move(next)), kWebRtcNegotiationStepLimit,
                              "WebRTC ICE candidate");
    co_await std::move(adding);
  };
  candidateChain_ = run(peer_, candidateChain_, std::move(candidate)).start();
  return candidateChain_;
}

Task<void> WebRtcPeerSession::setRemoteDescription(WebRtcSessionDescription description) {
  const auto self = shared_from_this();
  auto setting = withTimeout(peer_->setRemoteDescription(std::move(description)), kWebRtcNegotiationStepLimit,
                             "WebRTC remote description");
  co_await std::move(setting);
  remoteDescriptionSet_ = true;
  auto pending = std::move(pendingIce_);
  pendingIce_.clear();
  for (auto& candidate : pending) {
    auto adding = addCandidate(std::move(candidate));
    co_await adding;
  }
}

void WebRtcPeerSession::sendCandidate(const WebRtcIceCandidate& candidate) {
  if (candidate.candidate.empty() || isClosing()) return;
  auto signal = signalOf(WebRtcP3SignalKind::ice);
  signal.candidate = candidate.candidate;
  signal.sdpMid = candidate.sdpMid;
  signal.sdpMLineIndex = candidate.sdpMLineIndex;
  auto sending = [](std::shared_ptr<WebRtcP3SignalBus> bus, WebRtcP3Signal ice) -> Task<void> {
    try {
      co_await bus->send(std::move(ice));
    } catch (...) {
      // The other side gathers candidates of its own; one lost is not fatal.
      logFailure("webrtc-p3", "ice send", std::current_exception());
    }
  };
  spawn(sending(bus_, std::move(signal)), "WebRTC ICE send");
}

void WebRtcPeerSession::bindDataChannel(std::shared_ptr<WebRtcStackDataChannel> channel) {
  if (isClosing()) {
    spawn(channel->close(), "WebRTC data channel close");
    return;
  }
  const std::weak_ptr<WebRtcPeerSession> weak = weak_from_this();
  const std::weak_ptr<WebRtcStackDataChannel> weakChannel = channel;
  peerSubscriptions_.push_back(channel->stateChanges().listen([weak, weakChannel](const WebRtcDataChannelState& state) {
    const auto self = weak.lock();
    const auto bound = weakChannel.lock();
    if (self && bound) self->applyChannelState(bound, state);
  }));
  if (const auto state = channel->state()) applyChannelState(channel, *state);
}

void WebRtcPeerSession::applyChannelState(const std::shared_ptr<WebRtcStackDataChannel>& channel,
                                          WebRtcDataChannelState state) {
  if (state == WebRtcDataChannelState::open) {
    dataChannelOpened_.tryComplete(channel);
  } else if (state == WebRtcDataChannelState::closed) {
    (void)close(false);
  }
}

WebRtcP3Signal WebRtcPeerSession::signalOf(WebRtcP3SignalKind kind) const {
  WebRtcP3Signal signal;
  signal.kind = kind;
  signal.sessionId = sessionId_;
  signal.fromInstallationId = localInstallationId_;
  signal.toInstallationId = remoteInstallationId_;
  signal.endpointEpoch = endpointEpoch_;
  return signal;
}

Future<void> WebRtcPeerSession::close(bool sendSignal) {
  if (!closing_) closing_ = runClose(sendSignal).start();
  return *closing_;
}

Task<void> WebRtcPeerSession::runClose(bool sendSignal) {
  const auto self = shared_from_this();
  if (sendSignal) {
    try {
      co_await bus_->send(signalOf(WebRtcP3SignalKind::close));
    } catch (...) {
      logFailure("webrtc-p3", "close signal", std::current_exception());
    }
  }
  signalSubscription_.reset();
  failOpening();
  co_await releaseWebRtcPeer(peer_);
  peerSubscriptions_.clear();
  if (onClosed_) {
    auto onClosed = std::move(onClosed_);
    onClosed_ = nullptr;
    onClosed();
  }
}

}  // namespace vessa
