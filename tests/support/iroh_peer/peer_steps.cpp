/*
 * Wraps transport calls in coroutines that await the result, print a line on how it went and,
 * where there is a handle, return it. A failure reaches the caller as a null handle after its line
 * is printed, so callers test the handle and need not report again. dialTicket builds on
 * startEndpoint and yields the connection that openStream and closeConnection take.
 */
#include "support/iroh_peer/peer_steps.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/async/event_loop.h"
#include "core/base/errors.h"

namespace vessa::peer {

// Written by length in one piece, then flushed: on a pipe, stdio would otherwise hold the line
// back in its buffer.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string describe(const IrohTransportFailure& failure) {
  return std::string(irohTransportErrorKindName(failure.kind)) + " " + failure.message;
}
// With no failure to describe, the kind is given as "unknown": an absent failure and "no stream"
// print as "unknown no stream".
std::string describe(const std::optional<IrohTransportFailure>& failure, const char* absent) {
  return failure ? describe(*failure) : std::string("unknown ") + absent;
}

const char* stateName(IrohTransportState state) {
  switch (state) {
    case IrohTransportState::starting: return "starting";
    case IrohTransportState::relayedPending: return "relayedPending";
    case IrohTransportState::directReady: return "directReady";
    case IrohTransportState::closed: return "closed";
    case IrohTransportState::failed: return "failed";
  }
  // Reached by a value outside the enumerators; with no default case above, a compiler can warn
  // when a new state is not handled.
  return "unknown";
}

// Reads the current loop's clock, so an event loop must be current here.
MonoTime now() { return EventLoop::current().clock().monotonicNow(); }
long long microsSince(MonoTime start) { return static_cast<long long>((now() - start).count()); }

// The first call sets up the one watch on descriptor 0; later calls share its future, even after
// it has completed. Both statics must outlive the call because the callback, which captures
// nothing, completes `closed`.
Future<void> stdinClosed() {
  static Completer<void> closed;
  static bool watching = false;
  if (!watching) {
    watching = true;
    // The callback runs on the main loop, where a blocking read would stall everything else.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int fd, GIOCondition, void*) -> gboolean {
          char buffer[256];
          const ssize_t got = read(fd, buffer, sizeof buffer);
          // Input is read and thrown away, and EAGAIN just means none is there yet. A read of 0
          // (the end) or another error completes the future and removes the watch.
          if (got > 0 || (got < 0 && errno == EAGAIN)) return G_SOURCE_CONTINUE;
          closed.tryComplete();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  return closed.future();
}

// Both callbacks hold copies of one completer, and tryComplete lets the later one pass without
// effect. The result does not tell which future came first.
Future<void> firstOf(const Future<void>& one, const Future<void>& other) {
  Completer<void> either;
  one.onComplete([either] { either.tryComplete(); });
  other.onComplete([either] { either.tryComplete(); });
  return either.future();
}

Task<std::shared_ptr<IrohEndpointHandle>> startEndpoint(Transport transport, int port, int onlineTimeoutMs) {
  auto starting = transport->startEndpoint(port, onlineTimeoutMs);
  const IrohEndpointResult started = co_await std::move(starting);
  if (!started.endpoint) say("endpoint failed " + describe(started.failure, "no endpoint"));
  co_return started.endpoint;
}

// The ticket is taken by value so it stays in the coroutine's frame across the waits before it is
// used. Check `connection` on return: after a failed dial it is null while `endpoint` is set.
Task<Dialled> dialTicket(Transport transport, std::string ticket, int timeoutMs) {
  // No wait for the endpoint to come online: a direct dial needs only the socket.
  auto starting = startEndpoint(transport, 0, 0);
  Dialled dialled;
  dialled.endpoint = co_await std::move(starting);
  if (!dialled.endpoint) co_return dialled;
  // The acceptor names the dialler by this id.
  auto asking = transport->endpointIdentity(dialled.endpoint);
  const IrohIdentityResult identity = co_await std::move(asking);
  // Without an identity the "local" line is left out and the dial goes ahead.
  if (identity.identity) say("local " + identity.identity->nodeId);
  auto dialling = transport->dial(dialled.endpoint, timeoutMs, IrohBytes(ticket.begin(), ticket.end()));
  const IrohConnectionResult result = co_await std::move(dialling);
  if (!result.connection) {
    say("failed " + describe(result.failure, "no connection"));
    co_return dialled;
  }
  dialled.connection = result.connection;
  // An unknown remote node prints as "-", which keeps the later fields in their places for whoever
  // splits the line at spaces.
  say("connected " + result.remoteNodeId.value_or("-") + " state " + stateName(result.state) + " resolve_us " +
      std::to_string(result.resolveUs) + " connect_us " + std::to_string(result.connectUs) + " direct_us " +
      std::to_string(result.directUs));
  co_return dialled;
}

Task<BiStream> openStream(Transport transport, Connection connection) {
  auto opening = transport->openBi(connection);
  const IrohStreamResult opened = co_await std::move(opening);
  if (!opened.stream) say("openBi failed " + describe(opened.failure, "no stream"));
  co_return opened.stream;
}

Task<void> closeConnection(Transport transport, Connection connection) {
  auto closing = transport->closeConnection(connection);
  const IrohOperationResult closed = co_await std::move(closing);
  say(closed.failure ? "close failed " + describe(*closed.failure) : std::string("closed"));
}

// Starts the grant and does not wait for it. It can go wrong in two ways, an error of the future
// or a failure inside its value, so hasError is checked before value() is read. Success prints
// nothing.
void grantOne(const Transport& transport, const BiStream& stream) {
  auto granting = transport->grantRead(stream).start();
  granting.onCompleteWith([](const Future<IrohOperationResult>& granted) {
    if (granted.hasError()) {
      say("grantRead error " + describeError(granted.error()));
    } else if (granted.value().failure) {
      say("grantRead failed " + describe(*granted.value().failure));
    }
  });
}

}  // namespace vessa::peer
