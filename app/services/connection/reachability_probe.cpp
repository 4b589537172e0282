/*
 * Connects through GIO and hands the socket to the awaiting coroutine as a plain blocking
 * descriptor. The connect callback, the time limit and the dial's cancellation share one in-flight
 * record and compete to settle its result. The limit and the cancellation settle it first and then
 * cancel the connect, whose callback still runs afterwards to clean up and release the event loop.
 */
#include "services/connection/reachability_probe.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "services/connection/dial_cancellation.h"

namespace vessa {
namespace {

struct ErrnoName {
  int number;
  const char* name;
};

// A null error, an unlisted code or another domain falls through to EIO, so callers get a usable
// name in every case.
ErrnoName errnoOf(const GError* error) {
  if (error != nullptr && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return {ECONNREFUSED, "ECONNREFUSED"};
      case G_IO_ERROR_HOST_UNREACHABLE:
        return {EHOSTUNREACH, "EHOSTUNREACH"};
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return {ENETUNREACH, "ENETUNREACH"};
      case G_IO_ERROR_TIMED_OUT:
        return {ETIMEDOUT, "ETIMEDOUT"};
      case G_IO_ERROR_CANCELLED:
        return {ECANCELED, "ECANCELED"};
      case G_IO_ERROR_PERMISSION_DENIED:
        return {EACCES, "EACCES"};
      default:
        break;
    }
  }
  // A name that does not resolve gets the same code as an unreachable host; only the message tells
  // them apart.
  if (error != nullptr && error->domain == G_RESOLVER_ERROR) return {EHOSTUNREACH, "EHOSTUNREACH"};
  return {EIO, "EIO"};
}

PlatformError probeFailure(const std::string& target, const ErrnoName& cause, const std::string& message) {
  return PlatformError(cause.name, "Could not reach " + target + ": " + message,
                       "errno=" + std::to_string(cause.number));
}

// Shared by the connect callback, the timer and the cancellation hook, so it lives until the last
// of them lets go, even after the coroutine has ended.
struct ProbeInFlight {
  Completer<int> result;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::string target;
};

// The caller's own descriptor for the connection's socket, blocking as a
// freshly connected socket is, since the SSH layer expects one.
int takeSocket(GSocketConnection* connection) {
  // A duplicate, because closing the GIO connection closes GIO's own descriptor; the connected
  // socket lives on through this one.
  const int fd = ::fcntl(g_socket_get_fd(g_socket_connection_get_socket(connection)), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Task<int> probeReachable(std::string address, int port, Duration limit) {
  // A bracketed IPv6 literal names the same address without its brackets.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    // "[::1]" has 5 characters, so this keeps the 3 from index 1: "::1".
    address = address.substr(1, address.size() - 2);
  }
  auto pending = std::make_shared<ProbeInFlight>();
  pending->target = address + ":" + std::to_string(port);
  // Checked before the cast to guint16, which would turn 65558 into 22, and before the loop counts
  // any external work that would need ending.
  if (port <= 0 || port > 65535) throw probeFailure(pending->target, {EINVAL, "EINVAL"}, "invalid port");

  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GSocketConnectable> connectable(g_network_address_new(address.c_str(), static_cast<guint16>(port)));
  EventLoop::current().beginExternalWork();
  // GIO always answers, with G_IO_ERROR_CANCELLED after a cancel; until then
  // the loop counts the connect as work in flight.
  g_socket_client_connect_async(
      client.get(), connectable.get(), pending->cancellable.get(),
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        // Takes back the heap-allocated shared_ptr passed as user data, so this reference is
        // dropped when the callback returns.
        std::unique_ptr<std::shared_ptr<ProbeInFlight>> held(static_cast<std::shared_ptr<ProbeInFlight>*>(data));
        auto& pending = **held;
        GError* rawError = nullptr;
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_finish(G_SOCKET_CLIENT(source), outcome, &rawError));
        const std::unique_ptr<GError, ReleaseWith<g_error_free>> error(rawError);
        // Once the result is settled nobody would receive a descriptor, so none is duplicated.
        if (connection && !pending.result.isCompleted()) {
          const int fd = takeSocket(connection.get());
          if (fd >= 0) {
            pending.result.tryComplete(fd);
          } else {
            pending.result.tryCompleteError(std::make_exception_ptr(
                probeFailure(pending.target, {errno, "EMFILE"}, std::strerror(errno))));
          }
        } else if (!connection) {
          // After a time-out or a cancel the result is already settled, so the ECANCELED built
          // here does not replace the first error.
          pending.result.tryCompleteError(std::make_exception_ptr(
              probeFailure(pending.target, errnoOf(error.get()), error ? error->message : "connect failed")));
        }
        // A connection that came after a time-out or a cancel goes with it.
        if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        // Pairs with the one beginExternalWork on success, failure and cancel alike; without it
        // the loop would go on counting this connect as in flight.
        EventLoop::current().endExternalWork();
      },
      new std::shared_ptr<ProbeInFlight>(pending));

  auto timeUp = Timer::oneShot(limit, [pending, limit] {
    // Settled before the connect is cancelled, so the caller sees ETIMEDOUT and not the
    // cancellation that follows from it.
    pending->result.tryCompleteError(std::make_exception_ptr(
        probeFailure(pending->target, {ETIMEDOUT, "ETIMEDOUT"}, "no answer within " + formatDuration(limit))));
    g_cancellable_cancel(pending->cancellable.get());
  });
  std::function<void()> unregister;
  if (auto dial = SshDialCancellation::current()) {
    unregister = dial->onCancel([pending, token = *dial] {
      pending->result.tryCompleteError(token.error());
      g_cancellable_cancel(pending->cancellable.get());
    });
  }
  auto result = pending->result.future();
  try {
    const int fd = co_await result;
    // The hook is removed on success and on failure, so that a later cancel of the same dial does
    // not reach a finished probe.
    if (unregister) unregister();
    co_return fd;
  } catch (...) {
    if (unregister) unregister();
    throw;
  }
}

}  // namespace vessa
