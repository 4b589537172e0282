#include "state/android_screen/android_screen_session.h"

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/utf16.h"
#include "domain/android_screen/android_screen_command.h"
#include "services/routes/webrtc_p3_signal_bus.h"

namespace vessa {
namespace {

constexpr char kEndedByPeer[] = "Screen sharing was declined or ended.";
constexpr char kTooSlow[] = "Screen control connection is too slow.";
constexpr char kConnectionFailed[] = "Screen sharing connection failed.";

}  // namespace

std::shared_ptr<AndroidScreenSession> AndroidScreenSession::create(std::shared_ptr<WebRtcP3SignalBus> bus,
                                                                   std::string localInstallationId,
                                                                   std::string remoteInstallationId,
                                                                   std::string sessionId) {
  return std::shared_ptr<AndroidScreenSession>(new AndroidScreenSession(
      std::move(bus), std::move(localInstallationId), std::move(remoteInstallationId), std::move(sessionId)));
}

AndroidScreenSession::AndroidScreenSession(std::shared_ptr<WebRtcP3SignalBus> bus, std::string localInstallationId,
                                           std::string remoteInstallationId, std::string sessionId)
    : bus_(std::move(bus)),
      localInstallationId_(std::move(localInstallationId)),
      remoteInstallationId_(std::move(remoteInstallationId)),
      sessionId_(std::move(sessionId)) {}

AndroidScreenSession::~AndroidScreenSession() = default;

Task<void> AndroidScreenSession::start(AndroidScreenRequest request, AndroidScreenMediaOpener open) {
  const auto self = shared_from_this();
  for (const auto& signal : request.candidates) {
    if (signal.candidate && pendingCandidates_.size() < kAndroidScreenCandidateLimit) {
      pendingCandidates_.push_back(WebRtcIceCandidate{*signal.candidate, signal.sdpMid, signal.sdpMLineIndex});
    }
  }
  try {
    auto opening = open(request);
    AndroidScreenMedia media = co_await std::move(opening);
    // What the capture brought is the session's from here, so every way out
    // stops it: a close, or a failure below.
    localStream_ = std::move(media.localStream);
    stopHook_ = std::move(media.stopHook);
    inputHandler_ = std::move(media.inputHandler);
    if (closed_) {
      // Closed while the screen was being captured; that close found none
      // of it.
      if (auto hook = std::exchange(stopHook_, nullptr)) {
        try {
          auto stopping = hook();
          co_await std::move(stopping);
        } catch (...) {
          logLine("android screen: stop hook failed after close: " + errorMessage(std::current_exception()));
        }
      }
      auto releasing = releaseStream(std::exchange(localStream_, nullptr));
      co_await std::move(releasing);
      auto releasingPeer = releasePeer(std::move(media.peer));
      co_await std::move(releasingPeer);
      co_return;
    }
    if (!media.peer) throw StateError("no peer connection for the screen");
    peer_ = media.peer;
    const std::weak_ptr<AndroidScreenSession> weak = self;
    subscriptions_.push_back(peer_->localCandidates().listen([weak](const WebRtcIceCandidate& candidate) {
      const auto alive = weak.lock();
      if (!alive || alive->closed_ || candidate.candidate.empty()) return;
      auto sending = alive->send(WebRtcP3SignalKind::ice, std::nullopt, candidate.candidate, candidate.sdpMid,
                                 candidate.sdpMLineIndex);
      spawn(std::move(sending), "android screen candidate");
    }));
    subscriptions_.push_back(peer_->connectionStates().listen([weak](const WebRtcPeerConnectionState& state) {
      const auto alive = weak.lock();
      if (!alive || alive->closed_) return;
      if (state == WebRtcPeerConnectionState::connected && alive->phase_ == AndroidScreenPhase::connecting) {
        alive->phase_ = AndroidScreenPhase::streaming;
        alive->notify();
      } else if (state == WebRtcPeerConnectionState::failed) {
        (void)alive->fail(kConnectionFailed);
      }
    }));
    subscriptions_.push_back(
        peer_->dataChannels().listen([weak](const std::shared_ptr<WebRtcStackDataChannel>& channel) {
          if (const auto alive = weak.lock()) alive->bindChannel(channel);
        }));
    if (!request.offer.sdp) throw FormatError("the offer carries no description");
    auto describing = peer_->setRemoteDescription(WebRtcSessionDescription{"offer", *request.offer.sdp});
    co_await std::move(describing);
    if (closed_) co_return;
    remoteDescriptionSet_ = true;
    enqueue(std::nullopt);
    auto answering = peer_->createAnswer();
    WebRtcSessionDescription answer = co_await std::move(answering);
    if (closed_) co_return;
    auto applying = peer_->setLocalDescription(answer);
    co_await std::move(applying);
    if (closed_) co_return;
    auto sending = send(WebRtcP3SignalKind::answer, answer.sdp);
    co_await std::move(sending);
  } catch (...) {
    const std::string message = errorMessage(std::current_exception());
    logLine("android screen: start failed: " + message);
    (void)fail(message);
  }
}

bool AndroidScreenSession::matches(const WebRtcP3Signal& signal) const {
  return signal.endpointEpoch == kAndroidScreenEpoch && signal.sessionId == sessionId_ &&
         signal.toInstallationId == localInstallationId_ && signal.fromInstallationId == remoteInstallationId_;
}

void AndroidScreenSession::handleSignal(const WebRtcP3Signal& signal) {
  if (closed_ || !matches(signal)) return;
  if (signal.kind == WebRtcP3SignalKind::close) {
    (void)fail(kEndedByPeer, false);
    return;
  }
  enqueue(signal);
}

void AndroidScreenSession::enqueue(std::optional<WebRtcP3Signal> signal) {
  signalChain_ = chained(shared_from_this(), signalChain_, std::move(signal)).start();
}

Task<void> AndroidScreenSession::chained(std::shared_ptr<AndroidScreenSession> self, Future<void> previous,
                                         std::optional<WebRtcP3Signal> signal) {
  co_await previous.settled();
  if (self->closed_) co_return;
  try {
    if (!signal) {
      auto kept = std::exchange(self->pendingCandidates_, {});
      for (auto& candidate : kept) {
        auto adding = self->peer_->addIceCandidate(std::move(candidate));
        co_await std::move(adding);
        if (self->closed_) co_return;
      }
      co_return;
    }
    // Offers and answers have no second round here; only candidates count.
    if (signal->kind != WebRtcP3SignalKind::ice || !signal->candidate) co_return;
    WebRtcIceCandidate candidate{*signal->candidate, signal->sdpMid, signal->sdpMLineIndex};
    if (!self->remoteDescriptionSet_) {
      if (self->pendingCandidates_.size() < kAndroidScreenCandidateLimit) {
        self->pendingCandidates_.push_back(std::move(candidate));
      }
      co_return;
    }
    auto adding = self->peer_->addIceCandidate(std::move(candidate));
    co_await std::move(adding);
  } catch (...) {
    (void)self->fail(errorMessage(std::current_exception()));
  }
}

void AndroidScreenSession::bindChannel(std::shared_ptr<WebRtcStackDataChannel> channel) {
  // The requester opens one control channel; a second one is not ours to read.
  if (closed_ || channel_ || !channel) return;
  channel_ = std::move(channel);
  const std::weak_ptr<AndroidScreenSession> weak = shared_from_this();
  subscriptions_.push_back(channel_->messages().listen([weak](const WebRtcChannelMessage& message) {
    if (const auto alive = weak.lock()) alive->receive(message);
  }));
}

void AndroidScreenSession::receive(const WebRtcChannelMessage& message) {
  if (closed_ || !message.text) return;
  if (utf16Length(message.bytes) > kAndroidScreenMessageUnits) return;
  Json decoded;
  try {
    decoded = parseJson(message.bytes);
  } catch (const FormatError&) {
    return;
  }
  if (!decoded.is_object()) return;
  lastActivity_ = EventLoop::current().clock().monotonicNow();
  const auto op = decoded.find("op");
  const bool named = op != decoded.end() && op->is_string();
  if (named && *op == "ping") {
    sendData(Json{{"op", "pong"}});
    return;
  }
  if (named && *op == "pong") return;
  if (phase_ != AndroidScreenPhase::streaming || !inputAvailable_ || !inputHandler_) return;
  if (!isAndroidScreenCommand(decoded)) return;
  commandChain_ = runCommand(shared_from_this(), commandChain_, std::move(decoded)).start();
}

Task<void> AndroidScreenSession::runCommand(std::shared_ptr<AndroidScreenSession> self, Future<void> previous,
                                            Json command) {
  co_await previous.settled();
  if (self->closed_ || !self->inputAvailable_) co_return;
  try {
    auto performing = self->inputHandler_(std::move(command));
    co_await std::move(performing);
  } catch (...) {
    if (self->closed_) co_return;
    logLine("android screen: input stopped: " + errorMessage(std::current_exception()));
    self->inputAvailable_ = false;
    self->sendData(Json{{"op", "status"}, {"inputAvailable", false}});
    self->notify();
  }
}

void AndroidScreenSession::sendData(const Json& message) {
  if (closed_ || !channel_ || channel_->state() != WebRtcDataChannelState::open) return;
  if (channel_->bufferedAmount() > kAndroidScreenBacklogBytes) {
    (void)fail(kTooSlow);
    return;
  }
  spawn(sendText(shared_from_this(), channel_, toJsonText(message)), "android screen data");
}

Task<void> AndroidScreenSession::sendText(std::shared_ptr<AndroidScreenSession> self,
                                          std::shared_ptr<WebRtcStackDataChannel> channel, std::string text) {
  try {
    auto sending = channel->send(std::move(text));
    co_await std::move(sending);
  } catch (...) {
    (void)self->fail(errorMessage(std::current_exception()));
  }
}

Task<void> AndroidScreenSession::send(WebRtcP3SignalKind kind, std::optional<std::string> sdp,
                                      std::optional<std::string> candidate, std::optional<std::string> mid,
                                      std::optional<std::int64_t> line) {
  WebRtcP3Signal signal{kind,
                        sessionId_,
                        localInstallationId_,
                        remoteInstallationId_,
                        kAndroidScreenEpoch,
                        std::move(sdp),
                        std::move(candidate),
                        std::move(mid),
                        line};
  auto sending = bus_->send(std::move(signal));
  co_await std::move(sending);
}

Future<void> AndroidScreenSession::fail(std::string message, bool sendSignal) {
  if (closed_) return closing_ ? *closing_ : Future<void>::fromValue();
  phase_ = AndroidScreenPhase::failed;
  error_ = std::move(message);
  return close(sendSignal);
}

Future<void> AndroidScreenSession::close(bool sendSignal) {
  if (!closing_) closing_ = runClose(sendSignal).start();
  return *closing_;
}

Task<void> AndroidScreenSession::runClose(bool sendSignal) {
  const auto self = shared_from_this();
  closed_ = true;
  inputAvailable_ = false;
  if (phase_ != AndroidScreenPhase::failed) phase_ = AndroidScreenPhase::closed;
  pendingCandidates_.clear();
  auto stream = std::exchange(localStream_, nullptr);
  notify();
  if (stopHook_) {
    try {
      auto stopping = stopHook_();
      co_await std::move(stopping);
    } catch (...) {
      logLine("android screen: stop hook failed, closing anyway: " + errorMessage(std::current_exception()));
    }
  }
  if (sendSignal) {
    try {
      auto sending = send(WebRtcP3SignalKind::close);
      co_await std::move(sending);
    } catch (...) {
      logLine("android screen: close signal not sent: " + errorMessage(std::current_exception()));
    }
  }
  auto releasing = releaseStream(std::move(stream));
  co_await std::move(releasing);
  subscriptions_.clear();
  auto channel = std::exchange(channel_, nullptr);
  if (channel) {
    auto closingChannel = settleWithin(channel->close(), kAndroidScreenTeardownStepLimit);
    co_await std::move(closingChannel);
  }
  auto releasingPeer = releasePeer(std::exchange(peer_, nullptr));
  co_await std::move(releasingPeer);
}

Task<void> AndroidScreenSession::releasePeer(std::shared_ptr<WebRtcStackPeer> peer) {
  if (!peer) co_return;
  auto closing = settleWithin(peer->close(), kAndroidScreenTeardownStepLimit);
  co_await std::move(closing);
  auto disposing = settleWithin(peer->dispose(), kAndroidScreenTeardownStepLimit);
  co_await std::move(disposing);
}

Task<void> AndroidScreenSession::releaseStream(std::shared_ptr<AndroidScreenMediaStream> stream) {
  if (!stream) co_return;
  // One track that will not stop keeps neither the others nor the stream.
  for (const auto& track : stream->tracks()) {
    try {
      auto stopping = track->stop();
      co_await std::move(stopping);
    } catch (...) {
      logLine("android screen: a screen track did not stop: " + errorMessage(std::current_exception()));
    }
  }
  try {
    auto disposing = stream->dispose();
    co_await std::move(disposing);
  } catch (...) {
    logLine("android screen: the screen stream was not released: " + errorMessage(std::current_exception()));
  }
}

void AndroidScreenSession::dispose() {
  if (disposed_) return;
  disposed_ = true;
  (void)close();
}

void AndroidScreenSession::notify() {
  if (!disposed_) notifyListeners();
}

}  // namespace vessa
