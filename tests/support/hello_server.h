#pragma once

// A loopback server for the far end of a forward: what a host's server does
// when it has answered. Plain POSIX and std, on a thread of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace vessa::test {

// Answers one connection on 127.0.0.1 with "hello", then ends its sending
// side: by closing the socket, or by a half-close after which it reads what
// still comes until the client's end.
class HelloServer {
 public:
  enum class End { close, halfClose };

  explicit HelloServer(End end) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("hello server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, end] {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      {
        std::lock_guard lock(mutex_);
        peer_ = peer;
      }
      [[maybe_unused]] auto sent = ::write(peer, "hello", 5);
      std::string afterEnd;
      if (end == End::halfClose) {
        ::shutdown(peer, SHUT_WR);
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(peer, buffer, sizeof buffer)) > 0) {
          afterEnd.append(buffer, static_cast<std::size_t>(count));
        }
      }
      std::lock_guard lock(mutex_);
      ::close(std::exchange(peer_, -1));
      afterEnd_ = std::move(afterEnd);
      finished_ = true;
    });
  }
  ~HelloServer() {
    ::shutdown(listener_, SHUT_RDWR);
    {
      // Unblocks a server still reading when a test failed early.
      std::lock_guard lock(mutex_);
      if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  bool finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // What arrived after the half-close, once finished.
  std::string receivedAfterEnd() {
    std::lock_guard lock(mutex_);
    return afterEnd_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  int peer_ = -1;
  bool finished_ = false;
  std::string afterEnd_;
  std::thread thread_;
};

}  // namespace vessa::test
