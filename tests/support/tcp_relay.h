#pragma once

// Header only: the benchmarks build it without the test support library.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vessa::test {

// A relay on 127.0.0.1 in front of a local port (an sshd): a client that
// dials port() reaches the target through it. sever() drops every connection
// it carries at that moment, from both ends, as a network that goes away
// under a link; later connections are relayed again.
class TcpRelay {
 public:
  explicit TcpRelay(int targetPort) : targetPort_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) close(listener_);
      throw std::runtime_error("the relay could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~TcpRelay() {
    // Wakes the acceptor's accept(); then no new pair can appear.
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    sever();
    std::list<Pair> ended;
    {
      std::lock_guard lock(mutex_);
      ended.swap(pairs_);
    }
    for (auto& pair : ended) pair.pump.join();
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }

  // From now on every byte either way is swallowed, the connections left
  // open: a link whose packets are dropped somewhere on the way.
  void stall() { stalled_ = true; }

  // Drops every connection relayed now. Returns how many there were.
  std::size_t sever() {
    std::lock_guard lock(mutex_);
    std::size_t severed = 0;
    for (auto& pair : pairs_) {
      if (pair.ends->ended) continue;
      // Both ends see the connection go; the pump wakes, closes and exits.
      shutdown(pair.ends->client, SHUT_RDWR);
      shutdown(pair.ends->target, SHUT_RDWR);
      pair.ends->ended = true;
      ++severed;
    }
    return severed;
  }

 private:
  struct Ends {
    int client = -1;
    int target = -1;
    // Under mutex_: the pump has closed both, or sever() shut them down.
    bool ended = false;
  };
  struct Pair {
    std::shared_ptr<Ends> ends;
    std::thread pump;
  };

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  void acceptAll() {
    while (true) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      int target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = loopback(targetPort_);
      if (target < 0 || connect(target, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // The target is down: the client sees its connection refused late.
        if (target >= 0) close(target);
        close(client);
        continue;
      }
      auto ends = std::make_shared<Ends>(Ends{client, target});
      std::lock_guard lock(mutex_);
      // Pumps of connections that ended on their own are joined here, so a
      // long run does not keep a thread per connection it ever carried.
      pairs_.remove_if([](Pair& pair) {
        if (!pair.ends->ended || pair.ends->client >= 0) return false;
        pair.pump.join();
        return true;
      });
      pairs_.push_back(Pair{ends, std::thread([this, ends] { pump(*ends); })});
    }
  }

  void pump(Ends& ends) {
    pollfd fds[2] = {{ends.client, POLLIN, 0}, {ends.target, POLLIN, 0}};
    char buffer[16384];
    bool flowing = true;
    while (flowing) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int from = 0; from < 2 && flowing; ++from) {
        if (fds[from].revents == 0) continue;
        const ssize_t n = read(fds[from].fd, buffer, sizeof(buffer));
        if (n <= 0) {
          flowing = false;
          break;
        }
        if (stalled_) continue;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t wrote = send(fds[1 - from].fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (wrote <= 0) {
            flowing = false;
            break;
          }
          sent += wrote;
        }
      }
    }
    std::lock_guard lock(mutex_);
    shutdown(ends.client, SHUT_RDWR);
    shutdown(ends.target, SHUT_RDWR);
    close(ends.client);
    close(ends.target);
    ends.client = -1;
    ends.target = -1;
    ends.ended = true;
  }

  int targetPort_;
  std::atomic<bool> stalled_{false};
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::list<Pair> pairs_;
  std::thread acceptor_;
};

}  // namespace vessa::test
