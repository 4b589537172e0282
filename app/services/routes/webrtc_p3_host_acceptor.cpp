#include "services/routes/webrtc_p3_host_acceptor.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "services/routes/webrtc_peer_session.h"

namespace vessa {
namespace {

// Senders remembered for the drop records' rate limit; the account's
// devices are far fewer.
constexpr std::size_t kDropMemoryLimit = 64;
// Session ids handed out, remembered against redelivered offers.
constexpr std::size_t kHandedOutMemory = 256;

MonoTime now() { return EventLoop::current().clock().monotonicNow(); }

}  // namespace

std::shared_ptr<WebRtcP3HostAcceptor> WebRtcP3HostAcceptor::create(std::string endpointEpoch,
                                                                   std::string installationId,
                                                                   std::function<bool(const std::string&)> isAuthorized,
                                                                   std::shared_ptr<WebRtcP3SignalBus> bus,
                                                                   WebRtcP3HostAcceptorOptions options) {
  return std::shared_ptr<WebRtcP3HostAcceptor>(new WebRtcP3HostAcceptor(
      std::move(endpointEpoch), std::move(installationId), std::move(isAuthorized), std::move(bus),
      std::move(options)));
}

WebRtcP3HostAcceptor::WebRtcP3HostAcceptor(std::string endpointEpoch, std::string installationId,
                                           std::function<bool(const std::string&)> isAuthorized,
                                           std::shared_ptr<WebRtcP3SignalBus> bus,
                                           WebRtcP3HostAcceptorOptions options)
    : endpointEpoch_(std::move(endpointEpoch)),
      installationId_(std::move(installationId)),
      isAuthorized_(std::move(isAuthorized)),
      bus_(std::move(bus)),
      options_(std::move(options)),
      incoming_(StreamController<WebRtcP3Incoming>::broadcast(true)) {}

WebRtcP3HostAcceptor::~WebRtcP3HostAcceptor() = default;

void WebRtcP3HostAcceptor::start() {
  if (signalSubscription_ || closed_) return;
  logLine("webrtc-p3 host: listening installation=" + webRtcShortId(installationId_) +
          " epoch=" + webRtcShortId(endpointEpoch_));
  const std::weak_ptr<WebRtcP3HostAcceptor> weak = weak_from_this();
  signalSubscription_ = bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
    if (const auto self = weak.lock()) self->handleSignal(signal);
  });
}

void WebRtcP3HostAcceptor::handleSignal(const WebRtcP3Signal& signal) {
  if (closed_ || signal.kind != WebRtcP3SignalKind::offer) return;
  if (const auto reason = offerRejection(signal)) {
    recordDrop(signal, *reason);
    return;
  }
  record(signal, ConnectionDiagnosticResult::reachable, "webrtc:offer");
  spawn(accept(signal), "WebRTC offer");
}

std::optional<std::string> WebRtcP3HostAcceptor::offerRejection(const WebRtcP3Signal& offer) const {
  if (offer.toInstallationId != installationId_) {
    return "installation:" + webRtcShortId(offer.toInstallationId) + "!=" + webRtcShortId(installationId_);
  }
  if (offer.endpointEpoch != endpointEpoch_) {
    return "epoch:" + webRtcShortId(offer.endpointEpoch) + "!=" + webRtcShortId(endpointEpoch_);
  }
  if (!isAuthorized_ || !isAuthorized_(offer.fromInstallationId)) {
    return "unauthorized:" + webRtcShortId(offer.fromInstallationId);
  }
  return std::nullopt;
}

void WebRtcP3HostAcceptor::recordDrop(const WebRtcP3Signal& offer, const std::string& reason) {
  // Every device hears every offer of the account, so a noisy one must not
  // fill the log: one record per sender and interval, counting the rest.
  const auto at = now();
  auto found = drops_.find(offer.fromInstallationId);
  if (found != drops_.end() && at - found->second.recordedAt < kWebRtcOfferDropRecordInterval) {
    ++found->second.leftOut;
    return;
  }
  Json details = Json::object();
  if (found != drops_.end() && found->second.leftOut > 0) details["left_out"] = found->second.leftOut;
  if (found == drops_.end() && drops_.size() >= kDropMemoryLimit) {
    std::erase_if(drops_, [at](const auto& entry) { return at - entry.second.recordedAt >= kWebRtcOfferDropRecordInterval; });
  }
  drops_[offer.fromInstallationId] = DropMemory{at, 0};
  record(offer, ConnectionDiagnosticResult::unsupported, "webrtc:offerDropped=" + reason, std::move(details));
}

void WebRtcP3HostAcceptor::record(const WebRtcP3Signal& signal, ConnectionDiagnosticResult result,
                                  const std::string& detail, Json details) {
  logLine("webrtc-p3 host: " + detail + " from=" + webRtcShortId(signal.fromInstallationId) +
          " session=" + webRtcShortId(signal.sessionId));
  if (!options_.record) return;
  DiagnosticRecord entry;
  entry.candidates = {ConnectionDiagnosticCandidate::relayCandidate(signal.endpointEpoch, "iroh", "webrtc")};
  entry.details = std::move(details);
  entry.errorDetail = detail;
  options_.record(signal.fromInstallationId, result, ConnectionDiagnosticStage::probe, std::move(entry));
}

Task<void> WebRtcP3HostAcceptor::accept(WebRtcP3Signal offer) {
  const auto self = shared_from_this();
  if (closed_) co_return;
  // The client's own timeout answers a duplicate or an offer past the limit.
  if (isTaken(offer.sessionId) || sessions_.size() >= kWebRtcMaxNegotiatingSessions) co_return;

  std::shared_ptr<WebRtcStackPeer> peer;
  std::shared_ptr<WebRtcPeerSession> session;
  std::exception_ptr failure;
  bool releaseBarePeer = false;
  try {
    auto checking = options_.ensureHostAudio ? options_.ensureHostAudio() : Future<bool>::fromValue(false);
    const bool audio = co_await checking;
    if (!audio) {
      record(offer, ConnectionDiagnosticResult::unsupported, "webrtc:unavailable=linuxAudioBackend");
      co_return;
    }
    auto creating = createWebRtcPeerBounded(options_.createPeer, webRtcRoutePeerConfiguration(options_.iceServers));
    peer = co_await std::move(creating);
    // Two offers of one session id may both have passed the first check
    // while the audio check and the creation ran: only one is answered.
    if (closed_ || isTaken(offer.sessionId) || sessions_.size() >= kWebRtcMaxNegotiatingSessions) {
      releaseBarePeer = true;
    } else {
      const std::weak_ptr<WebRtcP3HostAcceptor> weak = self;
      auto slot = std::make_shared<std::weak_ptr<WebRtcPeerSession>>();
      session = WebRtcPeerSession::create(peer, bus_, offer.sessionId, installationId_, offer.fromInstallationId,
                                          endpointEpoch_, [weak, slot, id = offer.sessionId] {
                                            const auto acceptor = weak.lock();
                                            if (!acceptor) return;
                                            const auto found = acceptor->sessions_.find(id);
                                            if (found != acceptor->sessions_.end() && found->second == slot->lock()) {
                                              acceptor->sessions_.erase(found);
                                            }
                                          });
      *slot = session;
      sessions_[offer.sessionId] = session;
      session->listen();
      session->receiveDataChannels();

      WebRtcSessionDescription remote{"offer", offer.sdp.value_or("")};
      auto setting = session->setRemoteDescription(std::move(remote));
      co_await std::move(setting);
      auto answering = withTimeout(peer->createAnswer(), kWebRtcNegotiationStepLimit, "WebRTC answer");
      const WebRtcSessionDescription answer = co_await std::move(answering);
      if (answer.sdp.empty()) throw StateError("WebRTC answer did not contain SDP.");
      auto describing =
          withTimeout(peer->setLocalDescription(answer), kWebRtcNegotiationStepLimit, "WebRTC local description");
      co_await std::move(describing);

      WebRtcP3Signal reply;
      reply.kind = WebRtcP3SignalKind::answer;
      reply.sessionId = offer.sessionId;
      reply.fromInstallationId = installationId_;
      reply.toInstallationId = offer.fromInstallationId;
      reply.endpointEpoch = endpointEpoch_;
      reply.sdp = answer.sdp;
      auto sending = bus_->send(std::move(reply));
      co_await std::move(sending);
      record(offer, ConnectionDiagnosticResult::reachable, "webrtc:answer");

      auto opening = withTimeout(session->dataChannelOpened(), kWebRtcNegotiationStepLimit, "WebRTC data channel open");
      const auto channel = co_await std::move(opening);
      record(offer, ConnectionDiagnosticResult::reachable, "webrtc:datachannel");
      if (!closed_) {
        if (const auto found = sessions_.find(offer.sessionId); found != sessions_.end() && found->second == session) {
          sessions_.erase(found);
        }
        rememberHandedOut(offer.sessionId);
        auto platform = std::make_shared<PlatformWebRtcDataChannel>(channel);
        auto socket = WebRtcDataChannelSSHSocket::create(platform, [session] { return session->close(true); });
        if (incoming_.isClosed() || !incoming_.hasListener()) {
          socket->destroy();
        } else {
          incoming_.add(WebRtcP3Incoming{socket, offer.fromInstallationId, offer.sessionId});
        }
        co_return;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    const std::string detail = "webrtc:acceptFailed=" + errorTypeName(failure) + ":" + errorMessage(failure);
    logLine("webrtc-p3 host: " + detail + " session=" + webRtcShortId(offer.sessionId));
    record(offer, ConnectionDiagnosticResult::failed, detail);
  }
  if (session) {
    // Closed while negotiating, or failed: the client hears of it.
    auto closing = session->close(true);
    co_await settleWithin(closing, kWebRtcSessionCloseLimit);
  } else if (peer && (failure || releaseBarePeer)) {
    co_await releaseWebRtcPeer(peer);
  }
}

bool WebRtcP3HostAcceptor::isTaken(const std::string& sessionId) const {
  return sessions_.contains(sessionId) ||
         std::find(handedOut_.begin(), handedOut_.end(), sessionId) != handedOut_.end();
}

void WebRtcP3HostAcceptor::rememberHandedOut(const std::string& sessionId) {
  // A redelivered offer of a session already carrying SSH must not start a
  // second negotiation: its failure would send a close signal under the
  // same id, and the device would close the live channel.
  handedOut_.push_back(sessionId);
  if (handedOut_.size() > kHandedOutMemory) handedOut_.pop_front();
}

Future<void> WebRtcP3HostAcceptor::close() {
  if (!closing_) closing_ = runClose().start();
  return *closing_;
}

Task<void> WebRtcP3HostAcceptor::runClose() {
  const auto self = shared_from_this();
  closed_ = true;
  signalSubscription_.reset();
  auto taken = std::move(sessions_);
  sessions_.clear();
  std::vector<Future<void>> closes;
  for (auto& [id, session] : taken) closes.push_back(session->close(true));
  for (auto& closing : closes) co_await closing.settled();
  if (!incoming_.isClosed()) incoming_.close();
}

}  // namespace vessa
