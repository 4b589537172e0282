#include "support/webrtc_offerer/offered_channel_pump.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/reachable/app_auth_socket.h"
#include "support/webrtc_offerer/webrtc_bin_peer.h"

namespace vessa::test {
namespace {

constexpr std::size_t kSpliceReadBytes = 65536;
constexpr auto kPeerCloseGrace = std::chrono::seconds(2);

// Ends when the channel's messages end; then nothing can come for the
// socket any more, so it is closed both ways.
Task<void> channelToBridge(std::shared_ptr<WebRtcBinChannel> channel, std::shared_ptr<ByteSocketBridge> bridge) {
  StreamIterator<WebRtcBinMessage> messages(channel->messages());
  try {
    while (true) {
      auto next = messages.moveNext();
      const bool more = co_await std::move(next);
      if (!more) break;
      if (messages.current().bytes.empty()) continue;
      auto writing = bridge->write(messages.current().bytes);
      co_await std::move(writing);
    }
  } catch (...) {
    logFailure("webrtc test offerer", "channel to socket", std::current_exception());
  }
  bridge->close();
}

// Ends with the socket's stream; a data channel cannot half-close, so it
// closes the channel.
Task<void> bridgeToChannel(std::shared_ptr<WebRtcBinChannel> channel, std::shared_ptr<ByteSocketBridge> bridge,
                           bool textFrames) {
  try {
    while (true) {
      auto reading = bridge->read();
      const std::optional<std::string> bytes = co_await std::move(reading);
      if (!bytes) break;
      for (std::size_t at = 0; at < bytes->size(); at += kOfferedMessageBytes) {
        if (channel->bufferedAmount() > kOfferedHighWaterMark) {
          auto draining = channel->drainedTo(kOfferedLowWaterMark);
          co_await draining;
        }
        if (channel->closed().isCompleted()) co_return;
        channel->send(WebRtcBinMessage{bytes->substr(at, kOfferedMessageBytes), textFrames});
      }
    }
  } catch (...) {
    logFailure("webrtc test offerer", "socket to channel", std::current_exception());
  }
  // GStreamer drops a channel's last messages when its close overtakes them,
  // even once its buffered amount is nil: a refusal, SSH's goodbye. The other
  // side closes once it has read them; the close here waits for that a while.
  auto draining = channel->drainedTo(0);
  co_await draining;
  auto peerClosed = settleWithin(channel->closed(), kPeerCloseGrace);
  co_await std::move(peerClosed);
  channel->close();
}

Task<void> pumpBoth(std::shared_ptr<WebRtcBinChannel> channel, std::shared_ptr<ByteSocketBridge> bridge,
                    bool textFrames) {
  auto inbound = channelToBridge(channel, bridge).start();
  auto outbound = bridgeToChannel(channel, bridge, textFrames).start();
  co_await inbound.settled();
  co_await outbound.settled();
  bridge->close();
  channel->close();
}

// A failure ends both directions: the other one would wait for ever.
Task<void> copyBytes(std::shared_ptr<AppAuthSocket> from, std::shared_ptr<AppAuthSocket> to) {
  bool failed = false;
  try {
    while (true) {
      auto reading = from->read(kSpliceReadBytes);
      std::string bytes = co_await std::move(reading);
      if (bytes.empty()) break;
      auto writing = to->writeAll(std::move(bytes));
      co_await std::move(writing);
    }
  } catch (...) {
    failed = true;
    logFailure("webrtc test offerer", "loopback splice", std::current_exception());
  }
  if (failed) {
    from->close();
    to->close();
  } else if (!to->isClosed()) {
    to->shutdownWrite();
  }
}

Task<void> spliceBoth(int one, int other) {
  const auto first = AppAuthSocket::adopt(one);
  const auto second = AppAuthSocket::adopt(other);
  auto forth = copyBytes(first, second).start();
  auto back = copyBytes(second, first).start();
  co_await forth.settled();
  co_await back.settled();
  first->close();
  second->close();
}

PlatformError socketError(const char* what) {
  const int number = errno;
  const char* name = strerrorname_np(number);
  return PlatformError(name != nullptr ? name : "EIO", std::string(what) + ": " + std::strerror(number));
}

}  // namespace

Future<void> pumpOfferedChannel(std::shared_ptr<WebRtcBinChannel> channel, std::shared_ptr<ByteSocketBridge> bridge,
                                bool textFrames) {
  return pumpBoth(std::move(channel), std::move(bridge), textFrames).start();
}

Future<void> spliceSockets(int one, int other) { return spliceBoth(one, other).start(); }

LoopbackExposure::LoopbackExposure(int fd) : fd_(fd) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const PlatformError failure = socketError("Could not listen on 127.0.0.1");
    if (listener_ >= 0) ::close(listener_);
    ::close(fd_);
    throw failure;
  }
  port_ = ntohs(address.sin_port);
  watch_.reset(g_unix_fd_source_new(listener_, G_IO_IN));
  g_source_set_callback(
      watch_.get(),
      reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](int, GIOCondition, gpointer data) -> gboolean {
        static_cast<LoopbackExposure*>(data)->accept();
        return G_SOURCE_CONTINUE;
      })),
      this, nullptr);
  g_source_attach(watch_.get(), EventLoop::current().context());
}

LoopbackExposure::~LoopbackExposure() {
  watch_.reset();
  if (listener_ >= 0) ::close(listener_);
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackExposure::accept() {
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) logLine(socketError("loopback accept").what());
    return;
  }
  // One connection per channel: nothing more is accepted.
  ::close(std::exchange(listener_, -1));
  const int fd = std::exchange(fd_, -1);
  spliceSockets(connection, fd).onComplete([done = done_] { done.tryComplete(); });
  watch_.reset();
}

}  // namespace vessa::test
