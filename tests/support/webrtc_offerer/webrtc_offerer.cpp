/*
 * Makes one WebRTC offer to a host and reports how it ended. The class is a thin handle on a
 * shared State: offer() sets up the peer and its channel, subscribes to their events, queues the
 * offer and then waits on a single outcome. Signals, timers, the channel opening and teardown all
 * race to complete that outcome through finish(), and the first one wins. Outgoing signals run
 * through one queue, while candidates from either side are held until the offer or the answer they
 * depend on is in place. After opening, runHandshake() joins the channel to a byte bridge, and
 * close() or the destructor tears everything down.
 */
#include "support/webrtc_offerer/webrtc_offerer.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "support/webrtc_offerer/offered_channel_pump.h"
#include "support/webrtc_offerer/webrtc_bin_peer.h"

namespace vessa::test {
namespace {

// Running past this limit does not fail the offer: it goes out with the candidates gathered so
// far.
constexpr Duration kGatheringLimit = seconds(10);
// Applies separately to the channel's close and to the close signal, so close() can spend up to 3
// + 3 = 6 seconds in these two waits.
constexpr Duration kCloseLimit = seconds(3);

// Both parameters are taken by value so that they live in the coroutine's frame: the bus stays
// alive until the send ends, even if the lambda that started it is gone.
Task<void> sendOnBus(std::shared_ptr<WebRtcP3SignalBus> bus, WebRtcP3Signal signal) {
  auto sending = bus->send(std::move(signal));
  co_await std::move(sending);
}

}  // namespace

WebRtcOfferSignalling signallingOver(std::shared_ptr<WebRtcP3SignalBus> bus) {
  Stream<WebRtcP3Signal> received = bus->signals();
  return WebRtcOfferSignalling{[bus](WebRtcP3Signal signal) { return sendOnBus(bus, std::move(signal)); },
                               std::move(received)};
}

std::string_view webRtcOfferFailureName(WebRtcOfferFailure failure) {
  switch (failure) {
    case WebRtcOfferFailure::noAnswer:
      return "no-answer";
    case WebRtcOfferFailure::notOpened:
      return "not-opened";
    case WebRtcOfferFailure::closedByHost:
      return "closed-by-host";
    case WebRtcOfferFailure::signalRefused:
      return "signal-refused";
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case WebRtcOfferFailure::negotiationFailed:
      break;
  }
  return "negotiation-failed";
}

// Held by shared_ptr because running coroutines can outlast the offerer. Coroutines own it
// strongly; callbacks stored in its own timers or subscriptions hold it weakly, since a strong
// capture there would form a cycle.
struct WebRtcTestOfferer::State : std::enable_shared_from_this<State> {
  std::string ownInstallationId;
  WebRtcOfferSignalling signalling;
  std::string hostInstallationId;
  std::string endpointEpoch;
  std::string sessionId;
  WebRtcOfferBehaviour behaviour;
  std::unique_ptr<WebRtcBinPeer> peer;
  std::shared_ptr<WebRtcBinChannel> channel;
  StreamSubscription signalSubscription;
  StreamSubscription candidateSubscription;
  // Local candidates wait for the offer (or, asked to, the offer for them);
  // the host's wait for its answer to be applied.
  std::vector<WebRtcBinCandidate> heldLocal;
  std::vector<WebRtcBinCandidate> heldRemote;
  bool offerQueued = false;
  // Set when the first answer arrives, whereas answerApplied waits until the peer has accepted it.
  // Host candidates arriving between the two are held.
  bool answerSeen = false;
  bool answerApplied = false;
  bool handshakeStarted = false;
  // Set by tearDown() and not cleared again; code resuming after a wait checks it before touching
  // the peer.
  bool closing = false;
  Completer<WebRtcOfferOutcome> outcome;
  Completer<void> hostClosed;
  Timer answerTimer;
  Timer openTimer;
  // The tail of the chain of sends. It starts out completed, so the first signal has nothing to
  // wait for.
  Future<void> sendQueue = Future<void>::fromValue();
  std::shared_ptr<ByteSocketBridge> bridge;
  std::unique_ptr<LoopbackExposure> exposure;

  // All four fields must match, with the host as sender and this side as receiver. An answer with
  // the right session id but another endpoint epoch is dropped, as are this side's own signals
  // heard back from the bus when the two installation ids differ.
  bool belongs(const WebRtcP3Signal& signal) const {
    return signal.sessionId == sessionId && signal.fromInstallationId == hostInstallationId &&
           signal.toInstallationId == ownInstallationId && signal.endpointEpoch == endpointEpoch;
  }

  WebRtcP3Signal signalOf(WebRtcP3SignalKind kind) const {
    WebRtcP3Signal signal;
    signal.kind = kind;
    signal.sessionId = sessionId;
    signal.fromInstallationId = ownInstallationId;
    signal.toInstallationId = hostInstallationId;
    signal.endpointEpoch = endpointEpoch;
    return signal;
  }

  // Timers stop on every call, but the outcome is settled once. If the channel opened and the
  // offerer is closed later, the notOpened from tearDown() changes nothing and the success stands.
  void finish(std::optional<WebRtcOfferFailure> failure, std::string detail) {
    answerTimer.cancel();
    openTimer.cancel();
    if (outcome.isCompleted()) return;
    if (failure) logLine("webrtc test offerer: " + std::string(webRtcOfferFailureName(*failure)) + ": " + detail);
    outcome.tryComplete(WebRtcOfferOutcome{sessionId, failure, std::move(detail)});
  }

  // Signals leave one after the other, in the order queued.
  void enqueue(WebRtcP3Signal signal) {
    // The new send waits for the old tail and becomes the tail itself, so waiting on sendQueue
    // covers every signal queued before it.
    sendQueue = sendAfter(shared_from_this(), sendQueue, std::move(signal)).start();
  }

  static Task<void> sendAfter(std::shared_ptr<State> self, Future<void> previous, WebRtcP3Signal signal) {
    co_await previous.settled();
    // Read before the signal is moved into send().
    const bool closeSignal = signal.kind == WebRtcP3SignalKind::close;
    // Checked after the wait, so signals still queued when closing begins are dropped at their
    // turn. With an offer and two candidates waiting, close() lets just its own close signal
    // through.
    if (self->closing && !closeSignal) co_return;
    std::exception_ptr failure;
    try {
      auto sending = self->signalling.send(std::move(signal));
      co_await std::move(sending);
    } catch (...) {
      failure = std::current_exception();
    }
    // A refused close signal is swallowed here and does not affect the outcome.
    if (failure && !closeSignal) self->finish(WebRtcOfferFailure::signalRefused, errorMessage(failure));
  }

  void sendCandidate(const WebRtcBinCandidate& candidate) {
    WebRtcP3Signal signal = signalOf(WebRtcP3SignalKind::ice);
    signal.candidate = candidate.candidate;
    signal.sdpMLineIndex = candidate.mLineIndex;
    enqueue(std::move(signal));
  }

  void flushLocalCandidates() {
    // The list is emptied before sending, so a second flush sends just what was held since the
    // first.
    for (const auto& candidate : std::exchange(heldLocal, {})) sendCandidate(candidate);
  }

  void localCandidate(const WebRtcBinCandidate& candidate) {
    // A failed offer's session is over for the host as well.
    const bool failed = outcome.isCompleted() && outcome.future().value().failure;
    // A successful outcome does not stop candidates: those found after the channel opened are
    // still sent.
    if (behaviour.withholdCandidates || closing || failed) return;
    if (!offerQueued) {
      heldLocal.push_back(candidate);
      return;
    }
    sendCandidate(candidate);
  }

  void handle(const WebRtcP3Signal& signal) {
    if (closing || !belongs(signal)) return;
    switch (signal.kind) {
      case WebRtcP3SignalKind::answer:
        // A repeated offer may be answered twice; the first answer holds.
        if (std::exchange(answerSeen, true)) return;
        spawn(applyAnswer(shared_from_this(), signal.sdp.value_or("")), "test offerer answer");
        return;
      case WebRtcP3SignalKind::ice: {
        if (behaviour.withholdCandidates || !signal.candidate) return;
        // The host's media ids need not be ours: only the line index counts.
        const WebRtcBinCandidate candidate{signal.sdpMLineIndex.value_or(0), *signal.candidate};
        if (answerApplied) {
          peer->addIceCandidate(candidate);
        } else {
          heldRemote.push_back(candidate);
        }
        return;
      }
      case WebRtcP3SignalKind::close:
        // Completed even when the channel had opened and the outcome is long settled, so a test
        // can observe the host's close at any stage before teardown.
        hostClosed.tryComplete();
        finish(WebRtcOfferFailure::closedByHost, "the host closed the session");
        if (channel) channel->close();
        return;
      case WebRtcP3SignalKind::offer:
        return;
    }
  }

  static Task<void> applyAnswer(std::shared_ptr<State> self, std::string sdp) {
    std::exception_ptr failure;
    try {
      auto setting = self->peer->setRemoteDescription("answer", std::move(sdp));
      co_await std::move(setting);
    } catch (...) {
      failure = std::current_exception();
    }
    // close() takes the peer out of the state, so after the wait it may be gone. A settled
    // outcome, such as an expired answer limit, also ends the work here and no open timer is
    // started.
    if (self->closing || self->outcome.isCompleted()) co_return;
    if (failure) {
      self->finish(WebRtcOfferFailure::negotiationFailed, "the answer was not applied: " + errorMessage(failure));
      co_return;
    }
    self->answerApplied = true;
    for (const auto& candidate : std::exchange(self->heldRemote, {})) self->peer->addIceCandidate(candidate);
    // The answer limit runs until the answer is applied, not merely received; then the open limit
    // starts afresh. With the defaults, an answer applied after 14 seconds leaves another 15 for
    // the channel to open.
    self->answerTimer.cancel();
    const std::weak_ptr<State> weak = self;
    self->openTimer = Timer::oneShot(self->behaviour.openLimit, [weak] {
      if (const auto state = weak.lock()) {
        state->finish(WebRtcOfferFailure::notOpened,
                      "the channel did not open within " + formatDuration(state->behaviour.openLimit));
      }
    });
  }

  // Needs the peer and the channel to exist, and runs before the offer is created so that early
  // candidates and signals are not missed.
  void listen() {
    const std::weak_ptr<State> weak = shared_from_this();
    signalSubscription = signalling.received.listen([weak](const WebRtcP3Signal& signal) {
      if (const auto state = weak.lock()) state->handle(signal);
    });
    candidateSubscription = peer->localCandidates().listen([weak](const WebRtcBinCandidate& candidate) {
      if (const auto state = weak.lock()) state->localCandidate(candidate);
    });
    channel->opened().onCompleteWith([weak](const Future<void>& opened) {
      const auto state = weak.lock();
      // A channel that fails to open settles nothing here; the open timer, a failed connection or
      // teardown does.
      if (!state || opened.hasError()) return;
      state->finish(std::nullopt, "");
    });
    peer->connectionFailed().onComplete([weak] {
      if (const auto state = weak.lock()) state->finish(WebRtcOfferFailure::notOpened, "the connection failed");
    });
  }

  // Everything that carries bytes or events; the outcome, if still open,
  // ends as not opened.
  void tearDown() {
    // Set first, so that callbacks and queued sends triggered by the steps below find the offerer
    // closing.
    closing = true;
    // The channel exists once offer() has begun; without it there is no outcome to settle.
    if (channel) finish(WebRtcOfferFailure::notOpened, "the offerer closed");
    signalSubscription.cancel();
    candidateSubscription.cancel();
    exposure.reset();
    if (bridge) bridge->close();
    if (channel) channel->close();
    channel.reset();
    // Already empty when called from close(), which keeps the peer alive in a local of its own.
    peer.reset();
  }
};

WebRtcTestOfferer::WebRtcTestOfferer(std::string ownInstallationId, WebRtcOfferSignalling signalling)
    : state_(std::make_shared<State>()) {
  state_->ownInstallationId = std::move(ownInstallationId);
  state_->signalling = std::move(signalling);
}

// The state can outlive this object, so teardown is explicit. An offer() still waiting then ends
// as notOpened.
WebRtcTestOfferer::~WebRtcTestOfferer() { state_->tearDown(); }

Task<WebRtcOfferOutcome> WebRtcTestOfferer::offer(std::string hostInstallationId, std::string endpointEpoch,
                                                  WebRtcOfferBehaviour behaviour) {
  const auto self = state_;
  // The peer marks an offer already made, and closing covers the time after close() has moved the
  // peer away.
  if (self->peer || self->closing) throw StateError("A test offerer makes one offer");
  self->hostInstallationId = std::move(hostInstallationId);
  self->endpointEpoch = std::move(endpointEpoch);
  // Must be read before behaviour is moved into the state on the next line.
  self->sessionId = behaviour.sessionId.value_or(uuidV4());
  self->behaviour = std::move(behaviour);
  self->peer = std::make_unique<WebRtcBinPeer>();
  // Created before the offer, so that the SDP describes a data channel.
  self->channel = self->peer->createDataChannel("ssh");
  self->listen();

  std::exception_ptr failure;
  std::string sdp;
  try {
    auto creating = self->peer->createOffer();
    sdp = co_await std::move(creating);
    // A close() during the wait has emptied self->peer; the outcome check below then returns what
    // teardown settled.
    if (!self->closing) {
      auto describing = self->peer->setLocalDescription("offer", sdp);
      co_await std::move(describing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) self->finish(WebRtcOfferFailure::negotiationFailed, "no local offer: " + errorMessage(failure));
  if (self->outcome.isCompleted()) co_return self->outcome.future().value();

  if (self->behaviour.candidatesBeforeOffer && !self->behaviour.withholdCandidates) {
    try {
      auto gathering = withTimeout(self->peer->gatheringComplete(), kGatheringLimit, "ICE gathering");
      co_await std::move(gathering);
    } catch (...) {
      // The candidates gathered so far still go first.
      logFailure("webrtc test offerer", "gathering before the offer", std::current_exception());
    }
    if (self->outcome.isCompleted()) co_return self->outcome.future().value();
    self->flushLocalCandidates();
  }
  WebRtcP3Signal offer = self->signalOf(WebRtcP3SignalKind::offer);
  offer.sdp = sdp;
  self->enqueue(offer);
  if (self->behaviour.repeatOffer) self->enqueue(offer);
  // From here on localCandidate() sends directly. Set after the offer is queued, so no candidate
  // can overtake it; the flush below sends those held while the local description was being made.
  self->offerQueued = true;
  self->flushLocalCandidates();
  const std::weak_ptr<State> weak = self;
  // Counts from the queuing of the offer, not from its delivery.
  self->answerTimer = Timer::oneShot(self->behaviour.answerLimit, [weak] {
    if (const auto state = weak.lock()) {
      state->finish(WebRtcOfferFailure::noAnswer, "no answer within " + formatDuration(state->behaviour.answerLimit));
    }
  });
  auto outcome = self->outcome.future();
  co_return co_await outcome;
}

std::shared_ptr<WebRtcBinChannel> WebRtcTestOfferer::channel() const {
  if (!state_->channel || !state_->channel->isOpen()) throw StateError("The offered channel is not open");
  return state_->channel;
}

Task<int> WebRtcTestOfferer::runHandshake(AppAuthClientRequest request, CancellationToken cancel) {
  const auto self = state_;
  // Checked before the handshake is marked as started, so a call made too early does not use up
  // the single attempt.
  const auto open = channel();
  if (std::exchange(self->handshakeStarted, true)) throw StateError("The channel carries one handshake");
  self->bridge = ByteSocketBridge::open();
  (void)pumpOfferedChannel(open, self->bridge, self->behaviour.textFrames);
  // Only empty fields are filled in, so a test can present another identity or a stale epoch by
  // setting it. The ingress is overwritten regardless.
  if (request.clientInstallationId.empty()) request.clientInstallationId = self->ownInstallationId;
  if (request.targetInstallationId.empty()) request.targetInstallationId = self->hostInstallationId;
  if (request.listenerEpoch.empty()) request.listenerEpoch = self->endpointEpoch;
  request.ingress = AppAuthIngress::webRtc;
  auto handshaking = authenticateAppAuthSocket(self->bridge->takeSshEnd(), std::move(request), std::move(cancel));
  co_return co_await std::move(handshaking);
}

int WebRtcTestOfferer::exposeOnLoopback(int sshFd) {
  // A second call builds the new exposure before the old one is destroyed. It then lasts until
  // teardown.
  state_->exposure = std::make_unique<LoopbackExposure>(sshFd);
  return state_->exposure->port();
}

Task<void> WebRtcTestOfferer::close() {
  const auto self = state_;
  // A later call returns at once, without waiting for the first to finish.
  if (self->closing) co_return;
  // These three are taken before tearDown(), which resets the channel and the peer in the state.
  const bool tell = self->offerQueued;
  const auto channel = self->channel;
  const auto peer = std::move(self->peer);
  // The peer outlives the channel's close, so the other side's channel
  // closes too instead of waiting for its association to time out.
  self->tearDown();
  if (channel && channel->isOpen()) {
    try {
      auto closed = withTimeout(channel->closed(), kCloseLimit, "WebRTC channel close");
      co_await std::move(closed);
    } catch (...) {
      logFailure("webrtc test offerer", "channel close", std::current_exception());
    }
  }
  if (tell) {
    self->enqueue(self->signalOf(WebRtcP3SignalKind::close));
    try {
      // The tail is now the close signal itself. Since sendAfter() absorbs a refused send, this
      // mainly guards against one that hangs.
      auto sent = withTimeout(self->sendQueue, kCloseLimit, "WebRTC close signal");
      co_await std::move(sent);
    } catch (...) {
      // The host's own limits end its side of the session anyway.
      logFailure("webrtc test offerer", "close signal", std::current_exception());
    }
  }
}

// Stays pending if the host sends no close signal before teardown cancels the subscription.
Future<void> WebRtcTestOfferer::closedByHost() const { return state_->hostClosed.future(); }
// Empty until offer() has chosen the id.
const std::string& WebRtcTestOfferer::sessionId() const { return state_->sessionId; }

}  // namespace vessa::test
