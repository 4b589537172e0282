#include "services/reachable/app_auth_connect.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/reachable/app_auth_socket.h"

namespace vessa {
namespace {

const char* errnoNameOf(const GError* error) {
  if (error != nullptr && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "ECONNREFUSED";
      case G_IO_ERROR_HOST_UNREACHABLE:
        return "EHOSTUNREACH";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return "ENETUNREACH";
      case G_IO_ERROR_TIMED_OUT:
        return "ETIMEDOUT";
      case G_IO_ERROR_CANCELLED:
        return "ECANCELED";
      default:
        break;
    }
  }
  if (error != nullptr && error->domain == G_RESOLVER_ERROR) return "EHOSTUNREACH";
  return "EIO";
}

struct DialInFlight {
  Completer<int> result;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::string target;
};

// The caller's own descriptor of the connection's socket.
int takeSocket(GSocketConnection* connection) {
  return ::fcntl(g_socket_get_fd(g_socket_connection_get_socket(connection)), F_DUPFD_CLOEXEC, 0);
}

Task<int> dialTcp(std::string host, int port, Duration limit, CancellationToken cancel) {
  // A bracketed IPv6 literal names the same address without its brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto pending = std::make_shared<DialInFlight>();
  pending->target = host + ":" + std::to_string(port);
  if (port <= 0 || port > 65535) throw PlatformError("EINVAL", "Could not reach " + pending->target + ": invalid port");

  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GSocketConnectable> connectable(g_network_address_new(host.c_str(), static_cast<guint16>(port)));
  // GIO always answers, with G_IO_ERROR_CANCELLED after a cancel; until then
  // the loop counts the connect as work in flight.
  EventLoop::current().beginExternalWork();
  g_socket_client_connect_async(
      client.get(), connectable.get(), pending->cancellable.get(),
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<std::shared_ptr<DialInFlight>> held(static_cast<std::shared_ptr<DialInFlight>*>(data));
        auto& dial = **held;
        GErrorPtr error;
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_finish(G_SOCKET_CLIENT(source), outcome, outPtr(error)));
        if (connection && !dial.result.isCompleted()) {
          const int fd = takeSocket(connection.get());
          if (fd >= 0) {
            dial.result.tryComplete(fd);
          } else {
            dial.result.tryCompleteError(std::make_exception_ptr(
                PlatformError("EMFILE", "Could not reach " + dial.target + ": " + std::strerror(errno))));
          }
        } else if (!connection) {
          dial.result.tryCompleteError(std::make_exception_ptr(PlatformError(
              errnoNameOf(error.get()), "Could not reach " + dial.target + ": " +
                                            (error ? error->message : "connect failed"))));
        }
        // A connection that came after a time-out or a cancel goes with it.
        if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        EventLoop::current().endExternalWork();
      },
      new std::shared_ptr<DialInFlight>(pending));

  auto timeUp = Timer::oneShot(limit, [pending, limit] {
    pending->result.tryCompleteError(std::make_exception_ptr(PlatformError(
        "ETIMEDOUT", "Could not reach " + pending->target + ": no answer within " + formatDuration(limit))));
    g_cancellable_cancel(pending->cancellable.get());
  });
  auto cancelled = cancel.onCancel([pending] {
    pending->result.tryCompleteError(std::make_exception_ptr(CancelledError("The direct connection was cancelled")));
    g_cancellable_cancel(pending->cancellable.get());
  });
  auto result = pending->result.future();
  co_return co_await result;
}

std::string refusalText(std::string_view lead, AppAuthRefusal refusal) {
  return std::string(lead) + ": " + std::string(appAuthRefusalName(refusal));
}

Task<int> handshakeOver(std::shared_ptr<AppAuthSocket> socket, AppAuthClientRequest request) {
  const AppAuthClientView view{request.clientInstallationId,
                               request.targetInstallationId,
                               request.listenerEpoch,
                               request.targetKeyLine,
                               request.ingress,
                               randomBase64Url(kAppAuthNonceBytes),
                               request.relayTargetInstallationId,
                               request.datagramConnectionId};
  auto greeting = socket->writeAll(encodeAppAuthHello(appAuthHelloFor(view)));
  co_await std::move(greeting);
  auto readingReply = readAppAuthFrame(socket);
  const auto replyText = co_await std::move(readingReply);
  const auto reply = parseAppAuthHostReply(replyText);
  if (const auto* verdict = std::get_if<AppAuthVerdict>(&reply)) {
    if (verdict->accepted()) throw FormatError("The host accepted the connection before it proved itself");
    if (verdict->relayCode) throw FormatError("The host refused a relay hop before it proved itself");
    throw ReachableAdmissionError(*verdict->refusal, refusalText("The host refused the connection", *verdict->refusal));
  }
  const auto& challenge = std::get<AppAuthChallenge>(reply);
  // Nothing of ours is signed for a host that did not prove itself.
  if (const auto refusal = checkAppAuthChallenge(challenge, view)) {
    throw ReachableAdmissionError(*refusal, refusalText("The host did not prove itself", *refusal));
  }
  auto proving = socket->writeAll(encodeAppAuthResponse(appAuthResponseFor(challenge, view, request.clientKey)));
  co_await std::move(proving);
  auto readingVerdict = readAppAuthFrame(socket);
  const auto verdictText = co_await std::move(readingVerdict);
  const auto verdict = parseAppAuthVerdict(verdictText);
  if (verdict.relayCode) {
    // Only a hop the client asked for can be refused as one.
    if (!request.relayTargetInstallationId) throw FormatError("The host refused a relay hop nobody asked for");
    throw ReachableRelayRejected(*verdict.relayCode);
  }
  if (!verdict.accepted()) {
    throw ReachableAdmissionError(*verdict.refusal, refusalText("The host refused the connection", *verdict.refusal));
  }
  co_return socket->release();
}

}  // namespace

Task<int> authenticateAppAuthSocket(int socket, AppAuthClientRequest request, CancellationToken cancel) {
  // The answers come from the network: a driver of virtual time waits for
  // them instead of jumping past the limit.
  ExternalWorkScope answering;
  auto stream = AppAuthSocket::adopt(socket);
  std::weak_ptr<AppAuthSocket> watched = stream;
  const auto limit = request.limit;
  auto timeUp = Timer::oneShot(limit, [watched, limit] {
    if (auto late = watched.lock()) {
      late->close(std::make_exception_ptr(
          PlatformError("ETIMEDOUT", "The host did not complete the handshake within " + formatDuration(limit))));
    }
  });
  auto cancelled = cancel.onCancel([watched] {
    if (auto open = watched.lock()) {
      open->close(std::make_exception_ptr(CancelledError("The direct connection was cancelled")));
    }
  });
  auto handshaking = handshakeOver(std::move(stream), std::move(request));
  co_return co_await std::move(handshaking);
}

Task<int> connectAppAuthTcpEndpoint(std::string host, int port, AppAuthClientRequest request,
                                    CancellationToken cancel) {
  auto& clock = EventLoop::current().clock();
  const auto started = clock.monotonicNow();
  auto dialing = dialTcp(std::move(host), port, request.limit, cancel);
  const int socket = co_await std::move(dialing);
  const Duration spent = clock.monotonicNow() - started;
  request.limit = std::max<Duration>(request.limit - spent, milliseconds(1));
  auto authenticating = authenticateAppAuthSocket(socket, std::move(request), cancel);
  co_return co_await std::move(authenticating);
}

}  // namespace vessa
