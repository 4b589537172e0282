/*
 * A test client for a display stream, over a non-blocking loopback socket. Both directions carry
 * frames of a four-byte little-endian length, a type byte and a payload. send() writes control
 * messages, poll() moves received bytes through pending_ into frames_, and the query methods look
 * only at frames_, so poll() has to run before new messages show up. Once a failed connect, an
 * error or a close sets ended_, nothing more is sent or received.
 */
#include "support/display_viewer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "core/async/event_loop.h"

namespace vessa::test {

// done() is checked before the deadline, so it runs at least once and a condition met late still
// counts.
bool settleOnLoop(EventLoop& loop, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The viewer's socket is no source of the loop: wake to look at it.
    bool woke = false;
    const guint wake = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &woke);
    loop.iterate(true);
    // The callback writes to woke in this scope, so a timer that has not fired must go before the
    // scope ends. A fired one has already removed itself.
    if (!woke) g_source_remove(wake);
  }
}

DisplayViewer::DisplayViewer(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ended_ = true;
    return;
  }
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

DisplayViewer::~DisplayViewer() {
  if (fd_ >= 0) ::close(fd_);
}

void DisplayViewer::send(const Json& control) {
  const std::string text = control.dump();
  // The length counts the type byte but not itself: 300 bytes of text give 301, sent as 2D 01 00
  // 00.
  const auto body = static_cast<std::uint32_t>(text.size() + 1);
  std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(body), static_cast<std::uint8_t>(body >> 8),
                                     static_cast<std::uint8_t>(body >> 16), static_cast<std::uint8_t>(body >> 24),
                                     0};
  frame.insert(frame.end(), text.begin(), text.end());
  std::size_t written = 0;
  while (!ended_ && written < frame.size()) {
    const auto count = ::send(fd_, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
    // The socket does not block, so a full send buffer is retried at once until the whole frame is
    // out.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) {
      ended_ = true;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
}

void DisplayViewer::sendHello() { send(Json{{"op", "hello"}, {"proto", 2}, {"capabilities", Json::array()}}); }

void DisplayViewer::poll() {
  std::uint8_t buffer[65536];
  while (!ended_) {
    const auto count = ::recv(fd_, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) break;
    if (count <= 0) {
      ended_ = true;
      break;
    }
    pending_.insert(pending_.end(), buffer, buffer + count);
  }
  // Parsing follows even when the peer has closed, so complete frames that came before the close
  // are kept.
  std::size_t at = 0;
  while (pending_.size() - at >= 5) {
    const std::uint32_t body = pending_[at] | (pending_[at + 1] << 8) | (pending_[at + 2] << 16) |
                               (static_cast<std::uint32_t>(pending_[at + 3]) << 24);
    // Subtracting avoids the 32-bit wrap of 4 + body, and the loop condition keeps the difference
    // from going below zero. An incomplete frame stays in pending_ for the next poll.
    if (pending_.size() - at - 4 < body) break;
    Frame frame;
    frame.type = pending_[at + 4];
    frame.payload.assign(pending_.begin() + static_cast<std::ptrdiff_t>(at + 5),
                         pending_.begin() + static_cast<std::ptrdiff_t>(at + 4 + body));
    frames_.push_back(std::move(frame));
    at += 4 + body;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<Json> DisplayViewer::controls() const {
  std::vector<Json> messages;
  for (const auto& frame : frames_) {
    if (frame.type == 0) messages.push_back(Json::parse(frame.payload.begin(), frame.payload.end()));
  }
  return messages;
}

std::vector<Json> DisplayViewer::controlsWith(std::string_view op) const {
  std::vector<Json> matching;
  for (auto& message : controls()) {
    if (message.is_object() && message.value("op", "") == op) matching.push_back(std::move(message));
  }
  return matching;
}

std::size_t DisplayViewer::videoFrames() const {
  std::size_t count = 0;
  for (const auto& frame : frames_) count += frame.type == 1 || frame.type == 3 ? 1 : 0;
  return count;
}

}  // namespace vessa::test
