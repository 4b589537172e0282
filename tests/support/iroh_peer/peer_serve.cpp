// The serving side of the peer program: every accepted connection's streams
// and datagrams are echoed back.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/base/errors.h"
#include "support/iroh_peer/peer_commands.h"

namespace vessa::peer {
namespace {

// The echo takes more only while less than this waits to be written back.
constexpr std::size_t kEchoBacklog = 8u << 20;

// Echoes one accepted stream: reads ahead of the writes by at most
// kEchoBacklog, and withholds every credit with --pause-reads.
class EchoedStream : public std::enable_shared_from_this<EchoedStream> {
 public:
  EchoedStream(Transport transport, BiStream stream, bool pauseReads)
      : transport_(std::move(transport)), stream_(std::move(stream)), pauseReads_(pauseReads) {}

  // Needs the object to be owned by a shared_ptr already, or shared_from_this throws. The
  // callbacks hold weak pointers because the object owns the subscription, and strong ones could
  // keep it alive in a circle; the writer task holds a strong one.
  void start() {
    std::weak_ptr<EchoedStream> weak = weak_from_this();
    reading_ = transport_->readBytes(stream_).listen(
        [weak](const IrohBytes& chunk) {
          if (auto self = weak.lock()) self->took(chunk);
        },
        [weak](std::exception_ptr error) {
          if (auto self = weak.lock()) self->ended("stream error " + describeError(error));
        },
        [weak] {
          if (auto self = weak.lock()) self->ended({});
        });
    spawn(writeBack(shared_from_this()), "echo writer");
  }

 private:
  void took(const IrohBytes& chunk) {
    received_ += chunk.size();
    backlog_ += chunk.size();
    pending_.push_back(chunk);
    // No credit is granted on this path, so the sender runs into its limit; the chunk already
    // taken is still echoed.
    if (pauseReads_) {
      if (!saidPaused_) say("reads paused after " + std::to_string(received_));
      saidPaused_ = true;
    } else if (backlog_ < kEchoBacklog) {
      grantOne(transport_, stream_);
    } else {
      // One flag is enough, since a chunk that leaves a grant owed brings no further credit until
      // the writer pays it. With 8,300,000 bytes waiting, a chunk of 100,000 makes 8,400,000, over
      // the limit of 8,388,608, and the grant waits.
      grantOwed_ = true;
    }
    wake();
  }
  // An error and a normal end are handled alike after the message: the writer still sends what is
  // queued and then finishes the stream.
  void ended(std::string error) {
    if (!error.empty()) say(error);
    peerFinished_ = true;
    wake();
  }
  // Does nothing when the writer is busy writing; it looks at the queue again before it sleeps.
  void wake() {
    if (waiting_) waiting_->tryComplete();
  }

  // Takes the shared pointer by value, so the object lives as long as this coroutine does,
  // whatever the callbacks or the connection do.
  static Task<void> writeBack(std::shared_ptr<EchoedStream> self) {
    while (true) {
      if (self->pending_.empty() && !self->peerFinished_) {
        // No suspension lies between finding the queue empty and arming this completer. After
        // waking, the loop checks again, as the wake may mean a chunk or the end.
        self->waiting_.emplace();
        auto woken = self->waiting_->future();
        co_await woken;
        self->waiting_.reset();
        continue;
      }
      // An empty queue here means the peer has finished, so leaving the loop loses no data.
      if (self->pending_.empty()) break;
      IrohBytes chunk = std::move(self->pending_.front());
      self->pending_.pop_front();
      // Read before the chunk is moved into the write, after which its size can no longer be
      // relied on.
      const std::size_t size = chunk.size();
      auto writing = self->transport_->write(self->stream_, std::move(chunk));
      const IrohOperationResult written = co_await std::move(writing);
      // Ends the writer without finishing the stream, and what is still queued is not sent.
      if (written.failure) {
        say("echo write failed " + describe(*written.failure));
        co_return;
      }
      // Lowered after the write is answered, so the chunk in flight still counts against the
      // limit. This is also where an owed grant is paid: 8,400,000 less a written 100,000 is back
      // under the limit.
      self->backlog_ -= size;
      if (self->grantOwed_ && self->backlog_ < kEchoBacklog) {
        self->grantOwed_ = false;
        grantOne(self->transport_, self->stream_);
      }
    }
    auto finishing = self->transport_->finish(self->stream_);
    const IrohOperationResult finished = co_await std::move(finishing);
    say(finished.failure ? "finish failed " + describe(*finished.failure)
                         : "echoed " + std::to_string(self->received_));
  }

  Transport transport_;
  BiStream stream_;
  bool pauseReads_;
  StreamSubscription reading_;
  std::deque<IrohBytes> pending_;
  std::size_t received_ = 0;
  std::size_t backlog_ = 0;
  bool grantOwed_ = false;
  bool peerFinished_ = false;
  bool saidPaused_ = false;
  // Holds a value while the writer sleeps and is empty otherwise, which is how a wake knows
  // whether there is someone to wake.
  std::optional<Completer<void>> waiting_;
};

// What one accepted connection keeps alive until the process ends.
struct ServedConnection {
  Connection connection;
  StreamSubscription events;
  StreamSubscription datagrams;
  // Grows with each accepted stream. The read callbacks hold weak pointers, so this list keeps a
  // stream reachable after its writer has ended.
  std::vector<std::shared_ptr<EchoedStream>> streams;
};

// Runs until an accept brings no stream, then prints why and ends. Streams are served side by
// side, since starting one does not wait for its echo.
Task<void> acceptStreams(Transport transport, std::shared_ptr<ServedConnection> served, bool pauseReads) {
  while (true) {
    auto accepting = transport->acceptBi(served->connection);
    const IrohStreamResult accepted = co_await std::move(accepting);
    if (!accepted.stream) {
      say("acceptBi failed " + describe(accepted.failure, "no stream"));
      co_return;
    }
    say("stream accepted");
    auto echoed = std::make_shared<EchoedStream>(transport, accepted.stream, pauseReads);
    served->streams.push_back(echoed);
    echoed->start();
  }
}

// A failed accept is printed and dropped, leaving the connections already served as they are.
void serveConnection(const Transport& transport, const IrohConnectionResult& result, bool pauseReads,
                     std::vector<std::shared_ptr<ServedConnection>>& served) {
  if (!result.connection) {
    say("accept failed " + describe(result.failure, "no connection"));
    return;
  }
  say("accepted " + result.remoteNodeId.value_or("-"));
  auto connection = std::make_shared<ServedConnection>();
  connection->connection = result.connection;
  connection->events =
      transport->connectionEvents(result.connection)
          .listen([](const IrohTransportState& state) { say(std::string("event ") + stateName(state)); },
                  [](std::exception_ptr error) { say("events error " + describeError(error)); },
                  [] { say("events ended"); });
  // The datagram callback captures this handle rather than the served connection, which owns the
  // subscription and would otherwise be kept alive by its own callback.
  const Connection handle = result.connection;
  connection->datagrams = transport->readDatagrams(result.connection)
                              .listen(
                                  [transport, handle](const IrohBytes& datagram) {
                                    // Sent in arrival order; the status is the sender's to read.
                                    [[maybe_unused]] auto echoing = transport->sendDatagram(handle, datagram).start();
                                  },
                                  [](std::exception_ptr error) { say("datagrams error " + describeError(error)); });
  served.push_back(connection);
  spawn(acceptStreams(transport, connection, pauseReads), "stream accept");
}

}  // namespace

Task<int> serve(Transport transport, int port, bool pauseReads, bool leaveAtInputEnd) {
  auto starting = startEndpoint(transport, port, 3000);
  const auto endpoint = co_await std::move(starting);
  if (!endpoint) co_return 1;
  auto asking = transport->endpointIdentity(endpoint);
  const IrohIdentityResult identity = co_await std::move(asking);
  if (!identity.identity) {
    say("identity failed " + describe(identity.failure, "no identity"));
    co_return 1;
  }
  // Declared before the subscription whose callback refers to it, so it is destroyed after that
  // subscription.
  std::vector<std::shared_ptr<ServedConnection>> served;
  Completer<void> acceptsEnded;
  auto accepts = transport->acceptConnections(endpoint).listen(
      [&served, transport, pauseReads](const IrohConnectionResult& result) {
        serveConnection(transport, result, pauseReads, served);
      },
      [](std::exception_ptr error) { say("accept error " + describeError(error)); },
      [acceptsEnded] {
        say("accepts ended");
        acceptsEnded.tryComplete();
      });
  // Printed once the accept listener is in place, so a caller that waits for this line and then
  // dials finds someone accepting.
  say("ticket " + std::string(identity.identity->ticket.begin(), identity.identity->ticket.end()));
  say("node " + identity.identity->nodeId);

  auto closedInput = stdinClosed();
  co_await closedInput;
  if (leaveAtInputEnd) {
    // As the app holds its handles to the end: released here, they would
    // close the connections themselves before the library's exit does.
    struct Held {
      std::shared_ptr<IrohEndpointHandle> endpoint;
      std::vector<std::shared_ptr<ServedConnection>> served;
    };
    // Allocated and never deleted, so no destructor releases these handles when the coroutine
    // returns or when statics are torn down at exit.
    [[maybe_unused]] static const auto* held = new Held{endpoint, std::move(served)};
    say("leaving");
    co_return 0;
  }
  auto closing = transport->closeEndpoint(endpoint);
  const IrohOperationResult closed = co_await std::move(closing);
  say(closed.failure ? "endpoint close failed " + describe(*closed.failure) : std::string("endpoint closed"));
  // Completed by the end of the accept stream, so "accepts ended" is printed before the command
  // returns. If that end came during the close, the wait is over at once.
  auto ended = acceptsEnded.future();
  co_await ended;
  co_return 0;
}

}  // namespace vessa::peer
