#pragma once

// A loopback stand-in for a host's SSH server where only the bytes matter:
// every connection gets back what it sends. Plain POSIX and std, on threads
// of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/errors.h"

namespace vessa::test {

// Echoes every byte back on each connection, from its own threads.
class EchoServer {
 public:
  EchoServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0) {
      throw StateError("the echo server cannot listen");
    }
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~EchoServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    for (int fd : connections_) ::close(fd);
    ::close(listenFd_);
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void acceptAll() {
    while (true) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      ++accepted_;
      workers_.emplace_back([fd] {
        char buffer[4096];
        while (true) {
          const auto count = ::recv(fd, buffer, sizeof buffer, 0);
          if (count <= 0) break;
          if (::send(fd, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL) != count) break;
        }
        ::shutdown(fd, SHUT_WR);
      });
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

// Whether a read of `fd` now finds its end or a failure (reading, and
// dropping, what came before it).
inline bool readFindsEnd(int fd) {
  char buffer[65536];
  const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace vessa::test
