#pragma once

// One QUIC connection of the native transport as the plain byte socket the
// SSH client and the host listener talk over: one bidirectional stream,
// opened by the dialler, which writes a four-byte preface first. Only
// direct paths are served, unless the connection's video datagram link
// allowed relayed ones.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/connection/iroh_transport.h"

namespace vessa {

class IrohSSHSocket;
class SshDialCancellation;

namespace iroh_internal {

class OwnedEndpointClose;

// The unreliable datagram side of a socket's connection; the socket binds
// at most one. The display subsystem sees it through its VdDatagramLink.
class IrohVdDatagramLink {
 public:
  IrohVdDatagramLink(std::weak_ptr<IrohSSHSocket> socket, std::shared_ptr<IrohTransport> transport,
                     std::shared_ptr<IrohConnectionHandle> connection, std::string connectionId);

  // The id under which both ends know this connection's link.
  const std::string& connectionId() const { return connectionId_; }
  // Received datagrams, shared by every listener; errors of the native
  // reader arrive as error events.
  Stream<IrohBytes> packets();
  // One value per path change: true when the path became direct.
  Stream<bool> paths();
  bool isDirect() const;
  // Fails with the transport's error.
  Future<IrohDatagramStatus> status();
  // Lets the connection go on over a relayed path. When the transport
  // refuses, the permission is withdrawn (a pending relayed path then fails
  // the socket) and the refusal raised as an IrohTransportException.
  Future<void> enableRelayFallback();
  // A refused datagram comes back as the status's failure.
  Future<IrohDatagramStatus> send(IrohBytes datagram);

  // None once the socket is gone.
  std::shared_ptr<IrohSSHSocket> socket() const { return socket_.lock(); }
  const std::shared_ptr<IrohConnectionHandle>& connection() const { return connection_; }

 private:
  std::weak_ptr<IrohSSHSocket> socket_;
  std::shared_ptr<IrohTransport> transport_;
  std::shared_ptr<IrohConnectionHandle> connection_;
  std::string connectionId_;
  // Made on first use: the native reader has one listener, shared here.
  std::optional<StreamController<IrohBytes>> packets_;
  std::optional<StreamSubscription> packetsSubscription_;
};

}  // namespace iroh_internal

// Main loop only. Reading is pulled: the native side gets credit for one
// further chunk only when the chunk before it was handed to a read, so a
// reader that stops asking stops the peer instead of filling memory.
class IrohSSHSocket : public std::enable_shared_from_this<IrohSSHSocket> {
 public:
  static constexpr Duration kDialBudget = seconds(8);
  static constexpr Duration kAcceptBudget = seconds(8);
  // Bounds every close-time wait, whose errors are then ignored.
  static constexpr Duration kCloseStepTimeout = seconds(3);
  // "VLI1", the dialler's first bytes on the stream.
  static const IrohBytes& streamPreface();

  // Connects to a host's endpoint (`endpoint` is the running host endpoint
  // of this installation, or null to start and own one), checks the host's
  // node id, waits for a direct path and opens the stream, all within
  // kDialBudget. `gaveUp` (may be empty) says the caller no longer wants the
  // socket. The dial cancellation token of the current context, if any,
  // also ends every wait and later destroys the socket. Fails with an
  // IrohTransportException or the token's error.
  static Task<std::shared_ptr<IrohSSHSocket>> dial(std::shared_ptr<IrohTransport> transport,
                                                   std::shared_ptr<IrohEndpointHandle> endpoint,
                                                   std::string expectedNodeId, std::function<bool()> gaveUp,
                                                   IrohBytes ticket);
  // Wraps a connection the host endpoint accepted, waits for a direct path
  // and the client's stream within kAcceptBudget, and strips the preface.
  static Task<std::shared_ptr<IrohSSHSocket>> accept(std::shared_ptr<IrohTransport> transport,
                                                     std::shared_ptr<IrohEndpointHandle> endpoint,
                                                     std::string expectedNodeId, IrohConnectionResult accepted);

  ~IrohSSHSocket();
  IrohSSHSocket(const IrohSSHSocket&) = delete;
  IrohSSHSocket& operator=(const IrohSSHSocket&) = delete;

  // The next chunk from the peer, never empty; none at the end. The first
  // call starts reading. After a failure the next read throws it once, then
  // reads give none. One read at a time (StateError otherwise).
  Task<std::optional<std::string>> read();
  // Queues bytes; writes reach the stream one at a time, in order. Dropped
  // while closing; a StateError after closeSink(). The future completes,
  // never with an error, once this write is done (a failed one fails the
  // socket), so a writer may keep a few in flight.
  Future<void> write(std::string bytes);
  // The writer's own failure: fails the socket.
  void failSink(std::exception_ptr error);
  // The writer is done: closes gracefully (flushes, then finishes the
  // stream). Later calls do nothing.
  void closeSink();
  // Completes when every queued write finished; at once when none is
  // pending or the socket is closing, and at the latest when closing ends.
  Future<void> flush();
  // Closes the sink if open, then the graceful close; every call shares it.
  Future<void> close();
  // Abortive close; returns at once.
  void destroy();
  // Completes, never with an error, when closing finished.
  Future<void> done() const { return doneCompleter_.future(); }
  bool isClosing() const { return closing_.has_value(); }

  // One value per path change (and for the first state): true when direct.
  Stream<bool> pathChanges() const { return pathChanges_.stream(); }
  IrohTransportState pathState() const { return pathState_; }

  // Created by the first call with its id; later calls return that link
  // whatever id they pass.
  std::shared_ptr<iroh_internal::IrohVdDatagramLink> bindVideoDatagram(const std::string& connectionId);
  std::shared_ptr<iroh_internal::IrohVdDatagramLink> videoDatagram() const { return videoDatagram_; }

  const std::shared_ptr<IrohTransport>& transport() const { return transport_; }
  const std::shared_ptr<IrohEndpointHandle>& endpoint() const { return endpoint_; }
  const std::shared_ptr<IrohConnectionHandle>& connection() const { return connection_; }
  bool ownsEndpoint() const { return ownsEndpoint_; }
  // Start of an owned endpoint (0, 0, false otherwise), then the native dial
  // (all 0 on the host side), for the route's diagnostics.
  std::int64_t bindUs() const { return bindUs_; }
  std::int64_t onlineUs() const { return onlineUs_; }
  bool onlineReady() const { return onlineReady_; }
  std::int64_t resolveUs() const { return resolveUs_; }
  std::int64_t connectUs() const { return connectUs_; }
  std::int64_t directUs() const { return directUs_; }

 private:
  friend class iroh_internal::IrohVdDatagramLink;
  struct Timings {
    std::int64_t bindUs = 0, onlineUs = 0;
    bool onlineReady = false;
    std::int64_t resolveUs = 0, connectUs = 0, directUs = 0;
  };
  struct EndOfStream {};
  using Incoming = std::variant<std::string, std::exception_ptr, EndOfStream>;

  IrohSSHSocket(std::shared_ptr<IrohTransport> transport, std::shared_ptr<IrohEndpointHandle> endpoint,
                std::shared_ptr<IrohConnectionHandle> connection,
                std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose, Timings timings);
  static std::shared_ptr<IrohSSHSocket> create(std::shared_ptr<IrohTransport> transport,
                                               std::shared_ptr<IrohEndpointHandle> endpoint,
                                               std::shared_ptr<IrohConnectionHandle> connection,
                                               std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose,
                                               Timings timings);
  void subscribeToPath();

  Task<std::shared_ptr<IrohSSHSocket>> open(bool acceptor, Duration budget, std::function<bool()> gaveUp,
                                            std::optional<SshDialCancellation> token);
  void throwIfClosedOrCancelled(const std::function<bool()>& gaveUp) const;
  void onPathState(IrohTransportState state);
  void fail(std::exception_ptr error);
  Future<void> closeOnce(bool abort);
  Task<void> runClose(bool abort, Completer<void> finished);
  Future<void> closeGracefully();
  Task<void> runGracefulClose();
  Task<void> enableRelayFallback();

  void startReading();
  void onChunk(const IrohBytes& chunk);
  std::string stripPreface(const IrohBytes& chunk);
  void grantRead();
  void deliver(Incoming item);
  Task<void> writeInOrder(Future<void> previous, IrohBytes bytes);

  const std::shared_ptr<IrohTransport> transport_;
  const std::shared_ptr<IrohEndpointHandle> endpoint_;
  const std::shared_ptr<IrohConnectionHandle> connection_;
  const bool ownsEndpoint_;
  // Shared with the dial that started the endpoint: closed once, by whoever
  // asks first.
  const std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose_;
  const std::int64_t bindUs_, onlineUs_;
  const bool onlineReady_;
  const std::int64_t resolveUs_, connectUs_, directUs_;

  std::deque<Incoming> incoming_;
  bool incomingEnded_ = false;
  std::optional<Completer<void>> readWaiter_;
  bool readInFlight_ = false;
  bool sinkClosed_ = false;
  StreamSubscription pathSubscription_;
  std::optional<StreamSubscription> readSubscription_;
  std::shared_ptr<IrohBiStreamHandle> biStream_;
  Completer<void> directReady_;
  Completer<void> doneCompleter_;
  std::optional<Future<void>> closing_;
  std::optional<Future<void>> gracefulClosing_;
  std::exception_ptr failure_;
  int pendingWrites_ = 0;
  std::optional<Completer<void>> flushWaiter_;
  Future<void> writeQueue_ = Future<void>::fromValue();
  bool readGrantPending_ = false;
  std::optional<IrohBytes> expectedPreface_;
  IrohTransportState pathState_ = IrohTransportState::starting;
  bool relayFallbackAllowed_ = false;
  StreamController<bool> pathChanges_ = StreamController<bool>::broadcast(true);
  std::shared_ptr<iroh_internal::IrohVdDatagramLink> videoDatagram_;
};

}  // namespace vessa
