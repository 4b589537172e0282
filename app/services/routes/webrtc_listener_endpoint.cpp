#include "services/routes/webrtc_listener_endpoint.h"

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/socket_pump.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "services/routes/webrtc_p3_host_acceptor.h"
#include "services/routes/webrtc_peer_session.h"

namespace vessa {
namespace {

constexpr std::string_view kArea = "webrtc-listener";

// The channel's next chunk; none at its end.
Task<std::optional<std::string>> nextChunk(std::shared_ptr<StreamIterator<std::string>> chunks) {
  auto moving = chunks->moveNext();
  const bool more = co_await std::move(moving);
  if (!more) co_return std::nullopt;
  co_return chunks->current();
}

Future<void> sendOnChannel(WebRtcDataChannelSSHSocket& socket, std::string bytes) { return socket.add(std::move(bytes)); }

Task<void> afterPrevious(Future<void> previous, Task<void> step, std::shared_ptr<WebRtcListenerEndpoint> keepAlive) {
  co_await previous.settled();
  try {
    co_await std::move(step);
  } catch (...) {
    logFailure(kArea, "acceptor step", std::current_exception());
  }
  (void)keepAlive;
}

}  // namespace

Future<void> pumpWebRtcSocket(std::shared_ptr<WebRtcDataChannelSSHSocket> socket,
                              std::shared_ptr<ByteSocketBridge> bridge) {
  auto chunks = std::make_shared<StreamIterator<std::string>>(socket->stream());
  auto inbound = socket_pump::peerToBridge(bridge, [chunks] { return nextChunk(chunks); });
  auto outbound = socket_pump::bridgeToPeer(socket, bridge, sendOnChannel);
  return socket_pump::endOf(socket_pump::bothWays(std::move(socket), std::move(bridge), std::move(inbound),
                                                  std::move(outbound)));
}

std::shared_ptr<WebRtcListenerEndpoint> WebRtcListenerEndpoint::create(std::shared_ptr<ReachableListenerHost> listener) {
  return std::shared_ptr<WebRtcListenerEndpoint>(new WebRtcListenerEndpoint(std::move(listener)));
}

WebRtcListenerEndpoint::WebRtcListenerEndpoint(std::shared_ptr<ReachableListenerHost> listener)
    : listener_(std::move(listener)) {}

WebRtcListenerEndpoint::~WebRtcListenerEndpoint() {
  incomingSubscription_.reset();
  if (acceptor_) (void)acceptor_->close();
  for (auto& [id, socket] : std::exchange(connections_, {})) socket->destroy();
}

Future<void> WebRtcListenerEndpoint::enqueue(Task<void> step) {
  queue_ = afterPrevious(queue_, std::move(step), shared_from_this()).start();
  return queue_;
}

Future<void> WebRtcListenerEndpoint::startWebRtcAcceptor(std::shared_ptr<WebRtcP3HostAcceptor> acceptor) {
  return enqueue(runStart(std::move(acceptor)));
}

Future<void> WebRtcListenerEndpoint::stopWebRtcAcceptor() { return enqueue(runStop(true)); }

Task<void> WebRtcListenerEndpoint::runStart(std::shared_ptr<WebRtcP3HostAcceptor> acceptor) {
  auto stopping = runStop(false);
  co_await std::move(stopping);
  if (!listener_->isRunning()) {
    co_await settleWithin(acceptor->close(), kWebRtcAcceptorCloseLimit);
    co_return;
  }
  acceptor_ = acceptor;
  const std::weak_ptr<WebRtcListenerEndpoint> weak = weak_from_this();
  incomingSubscription_ = acceptor->incoming().listen([weak](const WebRtcP3Incoming& incoming) {
    if (const auto self = weak.lock()) {
      self->takeIn(incoming);
    } else {
      incoming.socket->destroy();
    }
  });
  acceptor->start();
}

Task<void> WebRtcListenerEndpoint::runStop(bool destroyConnections) {
  incomingSubscription_.reset();
  if (auto acceptor = std::exchange(acceptor_, nullptr)) {
    co_await settleWithin(acceptor->close(), kWebRtcAcceptorCloseLimit);
  }
  if (destroyConnections) {
    for (auto& [id, socket] : std::exchange(connections_, {})) socket->destroy();
  }
}

void WebRtcListenerEndpoint::takeIn(const WebRtcP3Incoming& incoming) {
  const auto socket = incoming.socket;
  if (!acceptor_ || !listener_->isRunning() || !listener_->isAuthorizedInstallation(incoming.remoteInstallationId)) {
    logLine("webrtc-p3 host: refused channel from=" + webRtcShortId(incoming.remoteInstallationId) +
            " session=" + webRtcShortId(incoming.sessionId));
    socket->destroy();
    return;
  }
  std::shared_ptr<ByteSocketBridge> bridge;
  try {
    bridge = ByteSocketBridge::open();
  } catch (...) {
    logFailure(kArea, "socket pair", std::current_exception());
    socket->destroy();
    return;
  }
  const auto id = nextConnection_++;
  connections_.emplace(id, socket);
  const std::weak_ptr<WebRtcListenerEndpoint> weak = weak_from_this();
  const std::weak_ptr<WebRtcDataChannelSSHSocket> weakSocket = socket;
  auto forget = [weak, id, weakSocket] {
    if (const auto alive = weakSocket.lock()) alive->destroy();
    if (const auto self = weak.lock()) self->connections_.erase(id);
  };

  ListenerIngressOptions options;
  options.epoch = acceptor_->endpointEpoch();
  // The channel was negotiated with the offer's sender; nobody else may
  // prove themselves over it.
  options.onHello = [expected = incoming.remoteInstallationId](const AppAuthHello& hello) {
    if (hello.clientInstallationId != expected) throw StateError("WebRTC client is not the offer's sender");
  };
  // No onEnded: the listener closing its end ends the pump only after what
  // it wrote last (a refusal, the SSH server's goodbye) left on the channel;
  // destroying the socket at that moment would drop those bytes.
  const int fd = bridge->takeSshEnd();
  auto pumping = pumpWebRtcSocket(socket, bridge);
  pumping.onComplete(forget);
  try {
    listener_->acceptConnection(fd, AppAuthIngress::webRtc, "webrtc:" + incoming.remoteInstallationId,
                                std::move(options));
  } catch (...) {
    logFailure(kArea, "accept", std::current_exception());
    forget();
    bridge->close();
  }
}

}  // namespace vessa
