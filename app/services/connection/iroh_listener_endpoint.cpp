#include "services/connection/iroh_listener_endpoint.h"

#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/iroh_socket_pump.h"

namespace vessa {
namespace {

constexpr std::string_view kIrohListenerArea = "iroh listener";

IrohTransportException irohFailureOr(const std::optional<IrohTransportFailure>& failure, std::string fallback) {
  return IrohTransportException(failure ? *failure : IrohTransportFailure{IrohTransportErrorKind::unknown, fallback});
}

// A refused or unwanted connection: nobody waits for it, and a close that
// fails or hangs leaves nothing else to do.
Task<void> closeConnectionWithin(std::shared_ptr<IrohTransport> transport,
                                 std::shared_ptr<IrohConnectionHandle> connection) {
  try {
    auto closing = withTimeout(transport->closeConnection(std::move(connection)), kIrohRefusedCloseLimit,
                               "Iroh connection close");
    const auto result = co_await std::move(closing);
    if (result.failure) logLine(std::string(kIrohListenerArea) + ": connection close failed: " + result.failure->message);
  } catch (...) {
    logFailure(kIrohListenerArea, "connection close", std::current_exception());
  }
}

// The endpoint start within the step limit; one that comes after it is
// closed when it comes, since nobody will use it.
Task<IrohEndpointResult> startEndpointWithin(std::shared_ptr<IrohTransport> transport, int bindPort) {
  auto starting = transport->startEndpoint(bindPort).start();
  std::exception_ptr failure;
  IrohEndpointResult result;
  try {
    auto bounded = withTimeout(starting, kIrohHostStepLimit, "Iroh endpoint start");
    result = co_await std::move(bounded);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    starting.onComplete([starting, transport] {
      if (starting.hasError() || !starting.value().endpoint) return;
      // Closed as an owner closes its endpoint: once, bounded, errors logged.
      (void)IrohEndpointOwner::create(transport, starting.value().endpoint)->close();
    });
    std::rethrow_exception(failure);
  }
  co_return result;
}

}  // namespace

struct IrohListenerEndpoint::State : std::enable_shared_from_this<IrohListenerEndpoint::State> {
  using ConnectionId = IrohEndpointOwner::ConnectionId;

  // One QUIC connection from its arrival until its socket, its pump and the
  // listener's side of it all ended.
  struct Connection {
    std::shared_ptr<IrohEndpointOwner> owner;
    std::string remoteNodeId;
    std::shared_ptr<IrohSSHSocket> socket;
    std::shared_ptr<ByteSocketBridge> bridge;
    bool authenticated = false;
    // Destroyed while its socket was still being accepted.
    bool dropped = false;
    bool pumping = false;
    bool listenerSideOpen = false;
    std::function<void()> unregisterDatagram;
  };

  State(std::shared_ptr<ReachableListenerHost> listener, IrohListenerEndpointOptions options)
      : listener(std::move(listener)),
        options(std::move(options)),
        owners([this](const std::shared_ptr<IrohEndpointOwner>& active) { activeChanged(active); }) {}

  const std::shared_ptr<ReachableListenerHost> listener;
  IrohListenerEndpointOptions options;
  IrohEndpointOwners owners;
  std::optional<std::string> activeEpoch;
  std::string activeNodeId;
  bool starting = false;
  bool disposed = false;
  // Every owner not closed yet, so that a stop can wait for the closes it
  // caused.
  std::vector<std::shared_ptr<IrohEndpointOwner>> known;
  std::map<std::shared_ptr<IrohEndpointOwner>, StreamSubscription> accepts;
  std::map<ConnectionId, Connection> connections;
  ConnectionId nextConnection = 1;

  void activeChanged(const std::shared_ptr<IrohEndpointOwner>& active) {
    if (!options.onActiveChanged) return;
    if (!active) {
      options.onActiveChanged(std::nullopt);
      return;
    }
    options.onActiveChanged(IrohRunningEndpoint{activeNodeId, active->transport(), active->endpoint()});
  }

  static Task<IrohHostEndpointIdentity> start(std::shared_ptr<State> self, std::string epoch,
                                              std::function<bool()> isCurrent, std::function<void()> beforeIdentity) {
    if (self->disposed) throw StateError("Iroh listener is closed");
    if (self->owners.active() || self->starting) throw StateError("Iroh endpoint is already running");
    self->starting = true;
    const auto transport = self->options.transport;
    std::shared_ptr<IrohEndpointHandle> endpoint;
    std::exception_ptr failure;
    IrohEndpointIdentity identity;
    try {
      auto startingEndpoint = startEndpointWithin(transport, self->options.bindPort);
      const auto started = co_await std::move(startingEndpoint);
      if (!started.endpoint) throw irohFailureOr(started.failure, "Iroh endpoint start failed.");
      endpoint = started.endpoint;
      self->throwIfUnwanted(isCurrent);
      if (beforeIdentity) beforeIdentity();
      auto reading = withTimeout(transport->endpointIdentity(endpoint), kIrohHostStepLimit, "Iroh endpoint identity");
      const auto read = co_await std::move(reading);
      if (!read.identity) throw irohFailureOr(read.failure, "Iroh endpoint identity failed.");
      identity = *read.identity;
      self->throwIfUnwanted(isCurrent);
    } catch (...) {
      failure = std::current_exception();
    }
    self->starting = false;
    if (failure) {
      if (endpoint) {
        auto closing = IrohEndpointOwner::create(transport, endpoint)->close();
        co_await closing;
      }
      std::rethrow_exception(failure);
    }
    self->activate(transport, endpoint, std::move(epoch), identity.nodeId);
    co_return IrohHostEndpointIdentity{identity.nodeId, identity.ticket};
  }

  void throwIfUnwanted(const std::function<bool()>& isCurrent) const {
    if (disposed) throw StateError("Iroh listener is closed");
    if (isCurrent && !isCurrent()) throw StateError("Iroh endpoint superseded");
  }

  void activate(const std::shared_ptr<IrohTransport>& transport, const std::shared_ptr<IrohEndpointHandle>& endpoint,
                std::string epoch, std::string nodeId) {
    auto owner = IrohEndpointOwner::create(transport, endpoint);
    known.push_back(owner);
    activeNodeId = std::move(nodeId);
    activeEpoch = epoch;
    owners.activate(owner);
    std::weak_ptr<State> weak = weak_from_this();
    auto arrivals = transport->acceptConnections(endpoint);
    accepts[owner] = arrivals.listen(
        [weak, owner, epoch](const IrohConnectionResult& arrived) {
          if (auto self = weak.lock()) self->arrive(owner, epoch, arrived);
        },
        [weak, owner](std::exception_ptr error) {
          if (auto self = weak.lock()) self->acceptEnded(owner, std::move(error));
        },
        [weak, owner] {
          if (auto self = weak.lock()) {
            self->acceptEnded(owner, std::make_exception_ptr(StateError("Iroh accept stream ended.")));
          }
        });
  }

  void acceptEnded(const std::shared_ptr<IrohEndpointOwner>& owner, std::exception_ptr error) {
    if (auto found = accepts.find(owner); found != accepts.end()) {
      found->second.cancel();
      accepts.erase(found);
    }
    // Only the active endpoint's end is news; a retired one was let go.
    if (disposed || owner != owners.active()) return;
    logFailure(kIrohListenerArea, "accept stream", error);
    activeEpoch.reset();
    (void)owners.stop(true);
    prune();
    if (options.onAcceptEnded) options.onAcceptEnded(error);
  }

  bool admits(const std::string& remoteNodeId) const {
    std::size_t pending = 0;
    std::size_t fromNode = 0;
    for (const auto& [id, connection] : connections) {
      if (connection.authenticated) continue;
      ++pending;
      if (connection.remoteNodeId == remoteNodeId) ++fromNode;
    }
    return pending < kIrohPendingInAll && fromNode < kIrohPendingPerNode;
  }

  void arrive(const std::shared_ptr<IrohEndpointOwner>& owner, const std::string& epoch,
              const IrohConnectionResult& arrived) {
    if (!arrived.connection) {
      if (arrived.failure) logLine(std::string(kIrohListenerArea) + ": accept failed: " + arrived.failure->message);
      return;
    }
    const std::string remoteNodeId = arrived.remoteNodeId.value_or("");
    if (disposed || owner->isRetired() || !listener->isRunning() || remoteNodeId.empty() || !admits(remoteNodeId)) {
      logLine(std::string(kIrohListenerArea) + ": refused a connection from " + (remoteNodeId.empty() ? "?" : remoteNodeId));
      spawn(closeConnectionWithin(owner->transport(), arrived.connection), "refused iroh connection close");
      return;
    }
    const auto id = nextConnection++;
    Connection connection;
    connection.owner = owner;
    connection.remoteNodeId = remoteNodeId;
    connections.emplace(id, std::move(connection));
    owner->addConnection(id);
    spawn(serve(weak_from_this(), id, owner, epoch, arrived), "iroh listener connection");
  }

  static Task<void> serve(std::weak_ptr<State> weak, ConnectionId id, std::shared_ptr<IrohEndpointOwner> owner,
                          std::string epoch, IrohConnectionResult arrived) {
    // The check against the connection's own node id proves nothing; the
    // handshake and SSH decide who gets in.
    const std::string remoteNodeId = *arrived.remoteNodeId;
    std::shared_ptr<IrohSSHSocket> socket;
    try {
      auto accepting = IrohSSHSocket::accept(owner->transport(), owner->endpoint(), remoteNodeId, std::move(arrived));
      socket = co_await std::move(accepting);
    } catch (...) {
      logFailure(kIrohListenerArea, "accept of " + remoteNodeId, std::current_exception());
    }
    auto self = weak.lock();
    if (socket && (!self || !self->isWanted(id) || socket->pathState() != IrohTransportState::directReady)) {
      socket->destroy();
      socket.reset();
    }
    if (!self) co_return;
    if (!socket) {
      self->ended(id);
      co_return;
    }
    self->pipe(id, socket, epoch);
  }

  bool isWanted(ConnectionId id) const {
    const auto found = connections.find(id);
    return !disposed && found != connections.end() && !found->second.dropped;
  }

  // The pump pair over a socket pair, and the listener's handshake on the
  // other end of it.
  void pipe(ConnectionId id, const std::shared_ptr<IrohSSHSocket>& socket, const std::string& epoch) {
    auto& connection = connections.at(id);
    connection.socket = socket;
    std::shared_ptr<ByteSocketBridge> bridge;
    try {
      bridge = ByteSocketBridge::open();
    } catch (...) {
      logFailure(kIrohListenerArea, "socket pair", std::current_exception());
      socket->destroy();
      ended(id);
      return;
    }
    connection.bridge = bridge;
    connection.pumping = true;
    connection.listenerSideOpen = true;
    const int fd = bridge->takeSshEnd();
    const std::string source = "iroh:" + connection.remoteNodeId;
    std::weak_ptr<State> weak = weak_from_this();
    // Ends once both directions did and the socket closed.
    pumpIrohSocket(socket, bridge).onComplete([weak, id] {
      if (auto self = weak.lock()) self->pumpEnded(id);
    });

    ListenerIngressOptions ingress;
    ingress.epoch = epoch;
    ingress.onHello = [weak, id](const AppAuthHello& hello) {
      if (auto self = weak.lock()) self->helloArrived(id, hello);
    };
    ingress.onAuthenticated = [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      if (auto found = self->connections.find(id); found != self->connections.end()) found->second.authenticated = true;
    };
    ingress.onEnded = [weak, id] {
      if (auto self = weak.lock()) self->listenerSideEnded(id);
    };
    try {
      listener->acceptConnection(fd, AppAuthIngress::iroh, source, std::move(ingress));
    } catch (...) {
      logFailure(kIrohListenerArea, "hand-over to the listener", std::current_exception());
      bridge->close();
      socket->destroy();
      listenerSideEnded(id);
    }
  }

  void helloArrived(ConnectionId id, const AppAuthHello& hello) {
    if (!hello.datagramConnectionId || !options.bindDatagram) return;
    const auto found = connections.find(id);
    if (found == connections.end() || !found->second.socket) throw StateError("Iroh connection ended");
    auto unregister = options.bindDatagram(found->second.socket, *hello.datagramConnectionId);
    // The bind may have ended the connection; its link must not stay registered.
    const auto still = connections.find(id);
    if (still == connections.end()) {
      if (unregister) unregister();
      return;
    }
    still->second.unregisterDatagram = std::move(unregister);
  }

  void pumpEnded(ConnectionId id) {
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    found->second.pumping = false;
    endIfOver(id);
  }

  void listenerSideEnded(ConnectionId id) {
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    found->second.listenerSideOpen = false;
    endIfOver(id);
  }

  void endIfOver(ConnectionId id) {
    const auto& connection = connections.at(id);
    if (connection.pumping || connection.listenerSideOpen) return;
    ended(id);
  }

  // The connection is gone: its link unregistered, its owner told (which
  // closes a retired owner after its last connection).
  void ended(ConnectionId id) {
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    auto connection = std::move(found->second);
    connections.erase(found);
    if (connection.unregisterDatagram) runUnregister(connection.unregisterDatagram);
    connection.owner->removeConnection(id);
    prune();
  }

  static void runUnregister(const std::function<void()>& unregister) {
    try {
      unregister();
    } catch (...) {
      logFailure(kIrohListenerArea, "datagram link unregister", std::current_exception());
    }
  }

  void prune() {
    std::erase_if(known, [](const auto& owner) { return owner->isClosed() && owner->closing().isCompleted(); });
  }

  void destroyConnections() {
    for (auto& [id, connection] : connections) {
      if (connection.socket) {
        connection.socket->destroy();
      } else {
        connection.dropped = true;
      }
    }
  }

  static Task<void> stop(std::shared_ptr<State> self, bool preserveConnections) {
    self->activeEpoch.reset();
    // Cancelling a subscription is immediate here: no event of it comes later.
    for (auto& [owner, subscription] : self->accepts) subscription.cancel();
    self->accepts.clear();
    (void)self->owners.stop(preserveConnections);
    if (!preserveConnections) self->destroyConnections();
    std::vector<Future<void>> closes;
    for (const auto& owner : self->known) {
      if (owner->isClosed() && !owner->closing().isCompleted()) closes.push_back(owner->closing());
    }
    // Each close is bounded and never fails.
    for (auto& closing : closes) co_await closing;
    self->prune();
  }

  // Nothing is waited for and nobody is told: the owner of this object is
  // going away.
  void dispose() {
    disposed = true;
    options.onActiveChanged = nullptr;
    options.onAcceptEnded = nullptr;
    activeEpoch.reset();
    accepts.clear();
    (void)owners.stop(false);
    destroyConnections();
    for (auto& [id, connection] : connections) {
      if (connection.unregisterDatagram) runUnregister(std::exchange(connection.unregisterDatagram, nullptr));
    }
  }
};

std::shared_ptr<IrohListenerEndpoint> IrohListenerEndpoint::create(std::shared_ptr<ReachableListenerHost> listener,
                                                                   IrohListenerEndpointOptions options) {
  return std::shared_ptr<IrohListenerEndpoint>(new IrohListenerEndpoint(std::move(listener), std::move(options)));
}

IrohListenerEndpoint::IrohListenerEndpoint(std::shared_ptr<ReachableListenerHost> listener,
                                           IrohListenerEndpointOptions options)
    : state_(std::make_shared<State>(std::move(listener), std::move(options))) {
  if (!state_->options.transport) throw ArgumentError("The Iroh listener endpoint needs a transport");
}

IrohListenerEndpoint::~IrohListenerEndpoint() { state_->dispose(); }

Task<IrohHostEndpointIdentity> IrohListenerEndpoint::startIrohEndpoint(std::string epoch,
                                                                       std::function<bool()> isCurrent,
                                                                       std::function<void()> beforeIdentity) {
  return State::start(state_, std::move(epoch), std::move(isCurrent), std::move(beforeIdentity));
}

Task<void> IrohListenerEndpoint::stopIrohEndpoint(bool preserveConnections) {
  return State::stop(state_, preserveConnections);
}

std::optional<std::string> IrohListenerEndpoint::activeEpoch() const { return state_->activeEpoch; }

std::size_t IrohListenerEndpoint::connectionCount() const { return state_->connections.size(); }

std::size_t IrohListenerEndpoint::retiredEndpointCount() const { return state_->owners.retiredCount(); }

}  // namespace vessa
