#include "services/connection/iroh_ssh_socket.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/connection/dial_cancellation.h"

namespace vessa {
namespace {

using Kind = IrohTransportErrorKind;

constexpr std::string_view kLogArea = "iroh-socket";

std::exception_ptr irohError(Kind kind, std::string message) {
  return std::make_exception_ptr(IrohTransportException(IrohTransportFailure{kind, std::move(message)}));
}
std::exception_ptr pathTimeout() { return irohError(Kind::pathTimeout, "Direct path timed out."); }
[[noreturn]] void raise(const IrohTransportFailure& failure) { throw IrohTransportException(failure); }
[[noreturn]] void raiseOr(const std::optional<IrohTransportFailure>& failure, std::string fallback) {
  raise(failure.value_or(IrohTransportFailure{Kind::unknown, std::move(fallback)}));
}

// A timeout of any source (our own bound, the token's deadline) is reported
// as the route's own timeout; everything else passes unchanged.
std::exception_ptr asPathTimeout(std::exception_ptr error) {
  return errorAs<TimeoutError>(error) ? pathTimeout() : error;
}

Duration remainingOf(MonoTime start, Duration budget) {
  return budget - (EventLoop::current().clock().monotonicNow() - start);
}

// The outcome of `future` within `remaining`, ended early by the token.
template <class T>
Task<T> waitWithin(Future<T> future, Duration remaining, std::optional<SshDialCancellation> token) {
  if (remaining <= Duration(0)) std::rethrow_exception(pathTimeout());
  auto bounded = withTimeout(future, remaining, "direct path").start();
  if (token) co_return co_await token->wait(bounded);
  co_return co_await bounded;
}

// Close-time steps are bounded and their failures only logged: the socket is
// going away either way and the peer notices on its own.
Task<void> quietly(Task<IrohOperationResult> step, std::string what) {
  try {
    const auto result = co_await withTimeout(std::move(step), IrohSSHSocket::kCloseStepTimeout, what);
    if (result.failure) logFailure(kLogArea, what, result.failure->message);
  } catch (...) {
    logFailure(kLogArea, what, std::current_exception());
  }
}

void releaseLateEndpoint(const Future<IrohEndpointResult>& pending, std::shared_ptr<IrohTransport> transport) {
  pending.onCompleteWith([transport](const Future<IrohEndpointResult>& arrived) {
    if (arrived.hasError() || !arrived.value().endpoint) return;
    spawn(quietly(transport->closeEndpoint(arrived.value().endpoint), "close late endpoint"), "close late endpoint");
  });
}
void releaseLateConnection(const Future<IrohConnectionResult>& pending, std::shared_ptr<IrohTransport> transport) {
  pending.onCompleteWith([transport](const Future<IrohConnectionResult>& arrived) {
    if (arrived.hasError() || !arrived.value().connection) return;
    spawn(quietly(transport->closeConnection(arrived.value().connection), "close late connection"),
          "close late connection");
  });
}
void releaseLateStream(const Future<IrohStreamResult>& pending, std::shared_ptr<IrohTransport> transport) {
  pending.onCompleteWith([transport](const Future<IrohStreamResult>& arrived) {
    if (arrived.hasError() || !arrived.value().stream) return;
    spawn(quietly(transport->destroyStream(arrived.value().stream), "destroy late stream"), "destroy late stream");
  });
}

std::exception_ptr cancellationError(const std::optional<SshDialCancellation>& token,
                                     const std::function<bool()>& gaveUp) {
  if ((token && token->isCancelled()) || (gaveUp && gaveUp())) return irohError(Kind::cancelled, "Dial cancelled.");
  return nullptr;
}

}  // namespace

namespace iroh_internal {

// Closing an owned endpoint, once: the dial and, later, the socket share it.
class OwnedEndpointClose {
 public:
  OwnedEndpointClose(std::shared_ptr<IrohTransport> transport, std::shared_ptr<IrohEndpointHandle> endpoint)
      : transport_(std::move(transport)), endpoint_(std::move(endpoint)) {}
  Future<void> run() {
    if (!started_) started_ = quietly(transport_->closeEndpoint(endpoint_), "close endpoint").start();
    return *started_;
  }

 private:
  std::shared_ptr<IrohTransport> transport_;
  std::shared_ptr<IrohEndpointHandle> endpoint_;
  std::optional<Future<void>> started_;
};

IrohVdDatagramLink::IrohVdDatagramLink(std::weak_ptr<IrohSSHSocket> socket, std::shared_ptr<IrohTransport> transport,
                                       std::shared_ptr<IrohConnectionHandle> connection, std::string connectionId)
    : socket_(std::move(socket)),
      transport_(std::move(transport)),
      connection_(std::move(connection)),
      connectionId_(std::move(connectionId)) {}

Stream<IrohBytes> IrohVdDatagramLink::packets() {
  if (!packets_) {
    packets_.emplace(StreamController<IrohBytes>::broadcast(true));
    auto controller = *packets_;
    packetsSubscription_ = transport_->readDatagrams(connection_).listen(
        [controller](const IrohBytes& datagram) { controller.add(datagram); },
        [controller](std::exception_ptr error) { controller.addError(std::move(error)); },
        [controller] { controller.close(); });
  }
  return packets_->stream();
}

Stream<bool> IrohVdDatagramLink::paths() {
  if (auto owner = socket_.lock()) return owner->pathChanges();
  return Stream<bool>::fromValues({});
}

bool IrohVdDatagramLink::isDirect() const {
  const auto owner = socket_.lock();
  return owner && owner->pathState() == IrohTransportState::directReady;
}

Future<IrohDatagramStatus> IrohVdDatagramLink::status() { return transport_->datagramStatus(connection_).start(); }

Future<void> IrohVdDatagramLink::enableRelayFallback() {
  auto owner = socket_.lock();
  if (!owner) return Future<void>::fromError(std::make_exception_ptr(StateError("The QUIC socket is gone")));
  return owner->enableRelayFallback().start();
}

Future<IrohDatagramStatus> IrohVdDatagramLink::send(IrohBytes datagram) {
  return transport_->sendDatagram(connection_, std::move(datagram)).start();
}

}  // namespace iroh_internal

const IrohBytes& IrohSSHSocket::streamPreface() {
  static const IrohBytes preface = {0x56, 0x4C, 0x49, 0x31};
  return preface;
}

IrohSSHSocket::IrohSSHSocket(std::shared_ptr<IrohTransport> transport, std::shared_ptr<IrohEndpointHandle> endpoint,
                             std::shared_ptr<IrohConnectionHandle> connection,
                             std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose, Timings timings)
    : transport_(std::move(transport)),
      endpoint_(std::move(endpoint)),
      connection_(std::move(connection)),
      ownsEndpoint_(endpointClose != nullptr),
      endpointClose_(std::move(endpointClose)),
      bindUs_(timings.bindUs),
      onlineUs_(timings.onlineUs),
      onlineReady_(timings.onlineReady),
      resolveUs_(timings.resolveUs),
      connectUs_(timings.connectUs),
      directUs_(timings.directUs) {}

IrohSSHSocket::~IrohSSHSocket() = default;

std::shared_ptr<IrohSSHSocket> IrohSSHSocket::create(std::shared_ptr<IrohTransport> transport,
                                                     std::shared_ptr<IrohEndpointHandle> endpoint,
                                                     std::shared_ptr<IrohConnectionHandle> connection,
                                                     std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose,
                                                     Timings timings) {
  std::shared_ptr<IrohSSHSocket> socket(new IrohSSHSocket(std::move(transport), std::move(endpoint),
                                                          std::move(connection), std::move(endpointClose), timings));
  socket->subscribeToPath();
  return socket;
}

void IrohSSHSocket::subscribeToPath() {
  // Each event is handled in a task of its own, never inside the native
  // event's callback.
  std::weak_ptr<IrohSSHSocket> weak = weak_from_this();
  pathSubscription_ = transport_->connectionEvents(connection_)
                          .listen(
                              [weak](const IrohTransportState& state) {
                                EventLoop::current().postMicrotask([weak, state] {
                                  if (auto socket = weak.lock()) socket->onPathState(state);
                                });
                              },
                              [weak](std::exception_ptr error) {
                                EventLoop::current().postMicrotask([weak, error] {
                                  if (auto socket = weak.lock()) socket->fail(error);
                                });
                              },
                              [weak] {
                                EventLoop::current().postMicrotask([weak] {
                                  if (auto socket = weak.lock()) socket->onPathState(IrohTransportState::closed);
                                });
                              });
}

Task<std::shared_ptr<IrohSSHSocket>> IrohSSHSocket::dial(std::shared_ptr<IrohTransport> transport,
                                                         std::shared_ptr<IrohEndpointHandle> endpoint,
                                                         std::string expectedNodeId, std::function<bool()> gaveUp,
                                                         IrohBytes ticket) {
  const MonoTime start = EventLoop::current().clock().monotonicNow();
  const auto remaining = [start] { return remainingOf(start, kDialBudget); };
  const auto token = SshDialCancellation::current();
  const bool owned = endpoint == nullptr;
  Timings timings;

  if (owned) {
    auto starting = transport->startEndpoint(0, 0).start();
    IrohEndpointResult started;
    std::exception_ptr failure;
    try {
      started = co_await waitWithin(starting, remaining(), token);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      releaseLateEndpoint(starting, transport);
      std::rethrow_exception(asPathTimeout(failure));
    }
    if (!started.endpoint) raiseOr(started.failure, "Start failed.");
    endpoint = started.endpoint;
    timings.bindUs = started.bindUs;
    timings.onlineUs = started.onlineUs;
    timings.onlineReady = started.onlineReady;
  }

  if (auto cancelled = cancellationError(token, gaveUp)) {
    if (owned) co_await quietly(transport->closeEndpoint(endpoint), "close endpoint");
    std::rethrow_exception(cancelled);
  }

  std::shared_ptr<iroh_internal::OwnedEndpointClose> endpointClose;
  std::function<void()> unregisterEndpointClose;
  if (owned) {
    endpointClose = std::make_shared<iroh_internal::OwnedEndpointClose>(transport, endpoint);
    if (token) unregisterEndpointClose = token->onCancel([endpointClose] { endpointClose->run(); });
  }
  const auto forgetEndpointClose = [&unregisterEndpointClose] {
    if (unregisterEndpointClose) unregisterEndpointClose();
    unregisterEndpointClose = nullptr;
  };

  IrohConnectionResult dialled;
  std::exception_ptr failure;
  std::optional<Future<IrohConnectionResult>> dialling;
  try {
    const Duration left = remaining();
    if (left <= Duration(0)) std::rethrow_exception(pathTimeout());
    const auto timeoutMs = static_cast<int>(std::chrono::duration_cast<milliseconds>(left).count());
    dialling = transport->dial(endpoint, timeoutMs, ticket).start();
    dialled = co_await waitWithin(*dialling, remaining(), token);
    if (auto cancelled = cancellationError(token, gaveUp)) std::rethrow_exception(cancelled);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (dialling) releaseLateConnection(*dialling, transport);
    forgetEndpointClose();
    if (endpointClose) co_await endpointClose->run();
    std::rethrow_exception(asPathTimeout(failure));
  }
  if (!dialled.connection) {
    forgetEndpointClose();
    if (endpointClose) co_await endpointClose->run();
    raiseOr(dialled.failure, "Dial failed.");
  }

  timings.resolveUs = dialled.resolveUs;
  timings.connectUs = dialled.connectUs;
  timings.directUs = dialled.directUs;
  std::shared_ptr<IrohSSHSocket> socket;
  try {
    socket = create(transport, endpoint, dialled.connection, endpointClose, timings);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await quietly(transport->closeConnection(dialled.connection), "close connection");
    forgetEndpointClose();
    if (endpointClose) co_await endpointClose->run();
    std::rethrow_exception(failure);
  }

  // From here the socket owns the endpoint; cancelling the dial tears the
  // socket down.
  forgetEndpointClose();
  if (token) {
    std::weak_ptr<IrohSSHSocket> weak = socket;
    token->onCancel([weak] {
      if (auto alive = weak.lock()) alive->destroy();
    });
  }
  socket->onPathState(dialled.state);

  if (dialled.remoteNodeId != expectedNodeId) {
    co_await socket->closeOnce(true);
    throw IrohTransportException(IrohTransportFailure{Kind::authRejected, "Remote NodeId mismatch."});
  }
  const Duration left = remaining();
  if (left <= Duration(0)) {
    socket->destroy();
    std::rethrow_exception(pathTimeout());
  }
  co_return co_await socket->open(false, left, gaveUp, token);
}

Task<std::shared_ptr<IrohSSHSocket>> IrohSSHSocket::accept(std::shared_ptr<IrohTransport> transport,
                                                           std::shared_ptr<IrohEndpointHandle> endpoint,
                                                           std::string expectedNodeId,
                                                           IrohConnectionResult accepted) {
  if (!accepted.connection) raiseOr(accepted.failure, "Accept failed.");
  std::shared_ptr<IrohSSHSocket> socket;
  std::exception_ptr failure;
  try {
    socket = create(transport, endpoint, accepted.connection, nullptr, Timings{});
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await quietly(transport->closeConnection(accepted.connection), "close connection");
    std::rethrow_exception(failure);
  }
  socket->onPathState(accepted.state);
  if (accepted.remoteNodeId != expectedNodeId) {
    co_await socket->closeOnce(true);
    throw IrohTransportException(IrohTransportFailure{Kind::authRejected, "Remote NodeId mismatch."});
  }
  co_return co_await socket->open(true, kAcceptBudget, nullptr, std::nullopt);
}

void IrohSSHSocket::throwIfClosedOrCancelled(const std::function<bool()>& gaveUp) const {
  if (failure_) std::rethrow_exception(failure_);
  if (gaveUp && gaveUp()) std::rethrow_exception(irohError(Kind::cancelled, "Dial cancelled."));
}

Task<std::shared_ptr<IrohSSHSocket>> IrohSSHSocket::open(bool acceptor, Duration budget, std::function<bool()> gaveUp,
                                                         std::optional<SshDialCancellation> token) {
  auto self = shared_from_this();
  const MonoTime start = EventLoop::current().clock().monotonicNow();
  const auto remaining = [start, budget] { return remainingOf(start, budget); };
  std::exception_ptr failure;
  try {
    co_await waitWithin(directReady_.future(), remaining(), token);
    throwIfClosedOrCancelled(gaveUp);

    auto opening = (acceptor ? transport_->acceptBi(connection_) : transport_->openBi(connection_)).start();
    IrohStreamResult opened;
    std::exception_ptr openFailure;
    try {
      opened = co_await waitWithin(opening, remaining(), token);
    } catch (...) {
      openFailure = std::current_exception();
    }
    if (openFailure) {
      releaseLateStream(opening, transport_);
      std::rethrow_exception(openFailure);
    }
    if (!opened.stream) raiseOr(opened.failure, "Open failed.");
    biStream_ = opened.stream;

    if (closing_ || (gaveUp && gaveUp())) {
      co_await quietly(transport_->destroyStream(biStream_), "destroy stream");
      if (closing_ && !failure_) std::rethrow_exception(irohError(Kind::cancelled, "Open cancelled."));
      throwIfClosedOrCancelled(gaveUp);
    }

    if (acceptor) {
      expectedPreface_ = streamPreface();
    } else {
      auto writing = transport_->write(biStream_, streamPreface()).start();
      const auto written = co_await waitWithin(writing, remaining(), token);
      if (written.failure) raise(*written.failure);
      throwIfClosedOrCancelled(gaveUp);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await closeOnce(true);
    std::rethrow_exception(asPathTimeout(failure));
  }
  co_return self;
}

void IrohSSHSocket::onPathState(IrohTransportState state) {
  if (closing_) return;
  pathState_ = state;
  pathChanges_.add(state == IrohTransportState::directReady);
  switch (state) {
    case IrohTransportState::closed:
    case IrohTransportState::failed:
      fail(irohError(Kind::transportClosed, "Connection closed."));
      break;
    case IrohTransportState::directReady:
      directReady_.tryComplete();
      break;
    case IrohTransportState::relayedPending:
      // Before the first direct path the open keeps waiting for one.
      if (directReady_.isCompleted() && !relayFallbackAllowed_) {
        fail(irohError(Kind::relayedOnly, "Relay path rejected."));
      }
      break;
    case IrohTransportState::starting:
      break;
  }
}

void IrohSSHSocket::fail(std::exception_ptr error) {
  if (closing_) return;
  if (auto converted = IrohTransportException::fromStreamError(error)) error = std::make_exception_ptr(*converted);
  failure_ = error;
  if (directReady_.isCompleted()) {
    deliver(error);
  } else {
    // Releases a waiting open, which then raises the failure.
    directReady_.tryComplete();
  }
  closeOnce(true);
}

Future<void> IrohSSHSocket::closeOnce(bool abort) {
  if (closing_) return *closing_;
  Completer<void> finished;
  closing_ = finished.future();
  spawn(runClose(abort, finished), "close QUIC socket");
  return *closing_;
}

Task<void> IrohSSHSocket::runClose(bool abort, Completer<void> finished) {
  auto self = shared_from_this();
  pathChanges_.close();
  pathSubscription_.cancel();
  if (readSubscription_) readSubscription_->cancel();
  sinkClosed_ = true;
  deliver(EndOfStream{});

  if (abort) {
    co_await quietly(transport_->closeConnection(connection_), "close connection");
    if (biStream_) co_await quietly(transport_->destroyStream(biStream_), "destroy stream");
  } else {
    if (biStream_) {
      co_await quietly(transport_->finish(biStream_), "finish stream");
      co_await quietly(transport_->closeStream(biStream_), "close stream");
    }
    co_await quietly(transport_->closeConnection(connection_), "close connection");
  }
  if (endpointClose_) co_await endpointClose_->run();

  if (flushWaiter_) {
    flushWaiter_->tryComplete();
    flushWaiter_.reset();
  }
  doneCompleter_.tryComplete();
  finished.tryComplete();
}

Future<void> IrohSSHSocket::closeGracefully() {
  if (!gracefulClosing_) gracefulClosing_ = runGracefulClose().start();
  return *gracefulClosing_;
}

Task<void> IrohSSHSocket::runGracefulClose() {
  auto self = shared_from_this();
  try {
    co_await withTimeout(flush(), kCloseStepTimeout, "flush before close");
  } catch (...) {
    logFailure(kLogArea, "flush before close", std::current_exception());
  }
  co_await closeOnce(false);
}

Future<void> IrohSSHSocket::close() {
  sinkClosed_ = true;
  return closeGracefully();
}

void IrohSSHSocket::destroy() { closeOnce(true); }

void IrohSSHSocket::closeSink() {
  if (sinkClosed_) return;
  sinkClosed_ = true;
  closeGracefully();
}

void IrohSSHSocket::failSink(std::exception_ptr error) { fail(std::move(error)); }

Task<void> IrohSSHSocket::enableRelayFallback() {
  auto self = shared_from_this();
  relayFallbackAllowed_ = true;
  std::exception_ptr failure;
  try {
    const auto allowed = co_await transport_->allowRelayFallback(connection_);
    if (allowed.failure) raise(*allowed.failure);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    relayFallbackAllowed_ = false;
    if (pathState_ == IrohTransportState::relayedPending) onPathState(IrohTransportState::relayedPending);
    std::rethrow_exception(failure);
  }
}

std::shared_ptr<iroh_internal::IrohVdDatagramLink> IrohSSHSocket::bindVideoDatagram(const std::string& connectionId) {
  if (!videoDatagram_) {
    videoDatagram_ =
        std::make_shared<iroh_internal::IrohVdDatagramLink>(weak_from_this(), transport_, connection_, connectionId);
  }
  return videoDatagram_;
}

// ---- reading ----

Task<std::optional<std::string>> IrohSSHSocket::read() {
  auto self = shared_from_this();
  if (readInFlight_) throw StateError("One read at a time on a QUIC socket");
  readInFlight_ = true;
  startReading();
  // The reader asks again: a chunk that arrived while it did not ask may now
  // be followed by the next. Granted before waiting, since the withheld chunk
  // may have carried nothing to hand on (the preface alone).
  if (readGrantPending_ && !closing_) {
    readGrantPending_ = false;
    grantRead();
  }
  if (incoming_.empty()) {
    readWaiter_.emplace();
    const auto arrived = readWaiter_->future();
    co_await arrived;
    readWaiter_.reset();
  }
  readInFlight_ = false;
  Incoming item = incoming_.front();
  if (!std::holds_alternative<EndOfStream>(item)) incoming_.pop_front();
  if (auto* error = std::get_if<std::exception_ptr>(&item)) std::rethrow_exception(*error);
  if (auto* chunk = std::get_if<std::string>(&item)) co_return std::move(*chunk);
  co_return std::nullopt;
}

void IrohSSHSocket::deliver(Incoming item) {
  if (incomingEnded_) return;
  if (std::holds_alternative<EndOfStream>(item)) incomingEnded_ = true;
  incoming_.push_back(std::move(item));
  if (readWaiter_) readWaiter_->tryComplete();
}

void IrohSSHSocket::startReading() {
  if (!biStream_ || readSubscription_ || closing_) return;
  std::weak_ptr<IrohSSHSocket> weak = weak_from_this();
  readSubscription_ = transport_->readBytes(biStream_).listen(
      [weak](const IrohBytes& chunk) {
        if (auto socket = weak.lock()) socket->onChunk(chunk);
      },
      [weak](std::exception_ptr error) {
        auto socket = weak.lock();
        if (!socket) return;
        if (socket->readSubscription_) socket->readSubscription_->cancel();
        socket->fail(std::move(error));
      },
      [weak] {
        // The peer finished its side: nothing more will come.
        if (auto socket = weak.lock()) socket->closeOnce(true);
      });
}

void IrohSSHSocket::onChunk(const IrohBytes& chunk) {
  if (closing_) return;
  std::string rest;
  try {
    rest = stripPreface(chunk);
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  // A reader waiting now is not paused; otherwise the grant waits for its
  // next read.
  const bool readerWaiting = readWaiter_.has_value() && !readWaiter_->isCompleted();
  if (!rest.empty()) deliver(std::move(rest));
  if (readerWaiting) {
    grantRead();
  } else {
    readGrantPending_ = true;
  }
}

std::string IrohSSHSocket::stripPreface(const IrohBytes& chunk) {
  if (!expectedPreface_) return std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  auto& expected = *expectedPreface_;
  std::size_t matched = 0;
  while (matched < chunk.size() && !expected.empty()) {
    if (chunk[matched] != expected.front()) {
      std::rethrow_exception(irohError(Kind::invalidSignal, "Invalid stream preface."));
    }
    expected.erase(expected.begin());
    ++matched;
  }
  if (!expected.empty()) return {};
  expectedPreface_.reset();
  return std::string(reinterpret_cast<const char*>(chunk.data()) + matched, chunk.size() - matched);
}

void IrohSSHSocket::grantRead() {
  if (!biStream_ || closing_) return;
  std::weak_ptr<IrohSSHSocket> weak = weak_from_this();
  transport_->grantRead(biStream_).start().onCompleteWith([weak](const Future<IrohOperationResult>& granted) {
    auto socket = weak.lock();
    if (!socket) return;
    if (auto error = granted.error()) {
      socket->fail(error);
    } else if (granted.value().failure) {
      socket->fail(std::make_exception_ptr(IrohTransportException(*granted.value().failure)));
    }
  });
}

// ---- writing ----

Future<void> IrohSSHSocket::write(std::string bytes) {
  if (closing_) return Future<void>::fromValue();
  if (sinkClosed_) throw StateError("Cannot write to a closed QUIC socket");
  ++pendingWrites_;
  // One block copy: these are the route's bulk bytes.
  IrohBytes copied(bytes.size());
  if (!bytes.empty()) std::memcpy(copied.data(), bytes.data(), bytes.size());
  writeQueue_ = writeInOrder(writeQueue_, std::move(copied)).start();
  return writeQueue_;
}

Task<void> IrohSSHSocket::writeInOrder(Future<void> previous, IrohBytes bytes) {
  auto self = shared_from_this();
  co_await previous.settled();
  try {
    if (biStream_) {
      const auto written = co_await transport_->write(biStream_, std::move(bytes));
      if (written.failure) fail(std::make_exception_ptr(IrohTransportException(*written.failure)));
    }
  } catch (...) {
    fail(std::current_exception());
  }
  if (--pendingWrites_ == 0 && flushWaiter_) {
    flushWaiter_->tryComplete();
    flushWaiter_.reset();
  }
}

Future<void> IrohSSHSocket::flush() {
  if (pendingWrites_ == 0 || closing_) return Future<void>::fromValue();
  if (!flushWaiter_) flushWaiter_.emplace();
  return flushWaiter_->future();
}

}  // namespace vessa
