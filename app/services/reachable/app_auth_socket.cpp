#include "services/reachable/app_auth_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "domain/reachable/app_auth_handshake.h"

namespace vessa {
namespace {

PlatformError socketError(int number, const std::string& what) {
  const char* name = strerrorname_np(number);
  return PlatformError(name != nullptr ? name : "EIO", what + ": " + std::strerror(number),
                       "errno=" + std::to_string(number));
}

// GLib dispatches its sources without the loop's bookkeeping; each callback
// runs as one macrotask so the coroutines it resumes run right after it.
void runAsMacrotask(UniqueFunction<void()> work) {
  static const TaskContext root;
  EventLoop::current().runMacrotask(work, root);
}

}  // namespace

std::shared_ptr<AppAuthSocket> AppAuthSocket::adopt(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int on = 1;
  // Only TCP has it; SSH keystrokes should not wait for a full segment.
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return std::shared_ptr<AppAuthSocket>(new AppAuthSocket(fd));
}

Task<std::shared_ptr<AppAuthSocket>> AppAuthSocket::connectLoopback(int port, Duration limit) {
  return connectTo("127.0.0.1", port, limit);
}

Task<std::shared_ptr<AppAuthSocket>> AppAuthSocket::connectTo(std::string address, int port, Duration limit) {
  const bool v6 = address.find(':') != std::string::npos;
  const std::string target = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  if (port <= 0 || port > 65535) throw PlatformError("EINVAL", "No port " + target);
  sockaddr_storage peer{};
  socklen_t peerSize = 0;
  if (v6) {
    auto& six = reinterpret_cast<sockaddr_in6&>(peer);
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, address.c_str(), &six.sin6_addr) != 1) throw PlatformError("EINVAL", "No address " + target);
    peerSize = sizeof six;
  } else {
    auto& four = reinterpret_cast<sockaddr_in&>(peer);
    four.sin_family = AF_INET;
    four.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &four.sin_addr) != 1) throw PlatformError("EINVAL", "No address " + target);
    peerSize = sizeof four;
  }
  const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw socketError(errno, "Could not open a socket");
  auto socket = adopt(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), peerSize) != 0 && errno != EINPROGRESS) {
    throw socketError(errno, "Could not reach " + target);
  }
  std::weak_ptr<AppAuthSocket> weak = socket;
  auto timeUp = Timer::oneShot(limit, [weak, target, limit] {
    if (auto late = weak.lock()) {
      late->close(std::make_exception_ptr(
          PlatformError("ETIMEDOUT", "Could not reach " + target + " within " + formatDuration(limit))));
    }
  });
  auto connected = socket->waitFor(socket->writing_, G_IO_OUT | G_IO_ERR | G_IO_HUP);
  co_await connected;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket->fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) throw socketError(error, "Could not reach " + target);
  co_return socket;
}

AppAuthSocket::~AppAuthSocket() { close(); }

Future<void> AppAuthSocket::waitFor(Wait& wait, int condition) {
  if (fd_ < 0) return Future<void>::fromError(closeError_);
  finish(wait, nullptr);
  wait.ready.emplace();
  GSource* source = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(condition));
  const GUnixFDSourceFunc ready = [](int, GIOCondition, gpointer data) -> gboolean {
    auto* fired = static_cast<Wait*>(data);
    runAsMacrotask([fired] { finish(*fired, nullptr); });
    return G_SOURCE_REMOVE;
  };
  g_source_set_callback(source, G_SOURCE_FUNC(ready), &wait, nullptr);
  g_source_attach(source, EventLoop::current().context());
  wait.source.reset(source);
  return wait.ready->future();
}

void AppAuthSocket::finish(Wait& wait, std::exception_ptr error) {
  // The source goes before the waiter resumes: a resumed reader may close
  // the descriptor the source polls.
  wait.source.reset();
  auto ready = std::exchange(wait.ready, std::nullopt);
  if (!ready) return;
  if (error) {
    ready->tryCompleteError(std::move(error));
  } else {
    ready->tryComplete();
  }
}

Task<std::string> AppAuthSocket::read(std::size_t limit) {
  auto self = shared_from_this();
  std::string bytes(limit, '\0');
  while (true) {
    if (fd_ < 0) std::rethrow_exception(closeError_);
    const auto count = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (count >= 0) {
      bytes.resize(static_cast<std::size_t>(count));
      co_return bytes;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw socketError(errno, "Could not read the connection");
    auto readable = waitFor(reading_, G_IO_IN | G_IO_HUP | G_IO_ERR);
    co_await readable;
  }
}

Task<void> AppAuthSocket::writeAll(std::string bytes) {
  auto self = shared_from_this();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (fd_ < 0) std::rethrow_exception(closeError_);
    const auto count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count >= 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw socketError(errno, "Could not write the connection");
    auto writable = waitFor(writing_, G_IO_OUT | G_IO_HUP | G_IO_ERR);
    co_await writable;
  }
}

void AppAuthSocket::close(std::exception_ptr error) {
  if (fd_ < 0) return;
  closeError_ = error ? std::move(error)
                      : std::make_exception_ptr(PlatformError("ECONNABORTED", "The connection was closed"));
  const int fd = std::exchange(fd_, -1);
  finish(reading_, closeError_);
  finish(writing_, closeError_);
  ::close(fd);
}

void AppAuthSocket::shutdownWrite() {
  if (fd_ >= 0) (void)::shutdown(fd_, SHUT_WR);
}

int AppAuthSocket::release() {
  if (fd_ < 0) return -1;
  const int fd = std::exchange(fd_, -1);
  closeError_ = std::make_exception_ptr(PlatformError("ECONNABORTED", "The connection was handed over"));
  finish(reading_, closeError_);
  finish(writing_, closeError_);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Task<std::string> readAppAuthFrame(std::shared_ptr<AppAuthSocket> socket) {
  AppAuthFrameDecoder decoder;
  while (true) {
    if (auto frame = decoder.next()) co_return std::move(*frame);
    auto reading = socket->read(decoder.wanted());
    const auto bytes = co_await std::move(reading);
    if (bytes.empty()) throw PlatformError("ECONNRESET", "The peer closed the connection during the handshake");
    decoder.feed(bytes);
  }
}

}  // namespace vessa
