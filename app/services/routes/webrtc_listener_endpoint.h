#pragma once

// The host listener's WebRTC side: the acceptor of the running QUIC
// endpoint's epoch, and each data channel it hands out taken in as one more
// ingress of the listener (the same handshake, with the offer's sender as
// the only client it admits, then this computer's own SSH server).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

class ReachableListenerHost;
class WebRtcDataChannelSSHSocket;
class WebRtcP3HostAcceptor;
struct WebRtcP3Incoming;

inline constexpr Duration kWebRtcAcceptorCloseLimit = seconds(4);

// Main loop only.
class WebRtcListenerEndpoint : public std::enable_shared_from_this<WebRtcListenerEndpoint> {
 public:
  static std::shared_ptr<WebRtcListenerEndpoint> create(std::shared_ptr<ReachableListenerHost> listener);
  // Destroys every connection that came over WebRTC and closes the acceptor
  // without waiting.
  ~WebRtcListenerEndpoint();
  WebRtcListenerEndpoint(const WebRtcListenerEndpoint&) = delete;
  WebRtcListenerEndpoint& operator=(const WebRtcListenerEndpoint&) = delete;

  // Both run one after the other, in the order called. Start stops the
  // previous acceptor (its connections stay), then takes this one in and
  // starts it; while the listener does not run it closes it instead.
  Future<void> startWebRtcAcceptor(std::shared_ptr<WebRtcP3HostAcceptor> acceptor);
  // Closes the acceptor (within kWebRtcAcceptorCloseLimit) and destroys the
  // connections that came over WebRTC.
  Future<void> stopWebRtcAcceptor();

  const std::shared_ptr<WebRtcP3HostAcceptor>& acceptor() const { return acceptor_; }
  // Connections taken in and not yet ended.
  std::size_t connections() const { return connections_.size(); }

 private:
  explicit WebRtcListenerEndpoint(std::shared_ptr<ReachableListenerHost> listener);
  Future<void> enqueue(Task<void> step);
  Task<void> runStart(std::shared_ptr<WebRtcP3HostAcceptor> acceptor);
  Task<void> runStop(bool destroyConnections);
  void takeIn(const WebRtcP3Incoming& incoming);

  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<WebRtcP3HostAcceptor> acceptor_;
  std::optional<StreamSubscription> incomingSubscription_;
  std::map<std::uint64_t, std::shared_ptr<WebRtcDataChannelSSHSocket>> connections_;
  std::uint64_t nextConnection_ = 1;
  Future<void> queue_ = Future<void>::fromValue();
};

class ByteSocketBridge;

// Carries the socket's bytes to the plain socket the listener reads and
// writes. Completes, never with an error, once both directions ended; the
// socket and the bridge are closed then.
Future<void> pumpWebRtcSocket(std::shared_ptr<WebRtcDataChannelSSHSocket> socket,
                              std::shared_ptr<ByteSocketBridge> bridge);

}  // namespace vessa
