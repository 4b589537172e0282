#pragma once

// The non-blocking stream socket both sides of the app_auth_tcp_v1
// handshake read and write on the main loop, and the frame reads and writes
// over it.

#include <exception>
#include <memory>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

class AppAuthSocket : public std::enable_shared_from_this<AppAuthSocket> {
 public:
  // Owns `fd` from now on and makes it non-blocking.
  static std::shared_ptr<AppAuthSocket> adopt(int fd);
  // A TCP connection to 127.0.0.1:port within `limit`. PlatformError with
  // the errno name as its code when it cannot be made.
  static Task<std::shared_ptr<AppAuthSocket>> connectLoopback(int port, Duration limit);
  // The same to an IPv4 or IPv6 address literal (no brackets).
  static Task<std::shared_ptr<AppAuthSocket>> connectTo(std::string address, int port, Duration limit);
  ~AppAuthSocket();
  AppAuthSocket(const AppAuthSocket&) = delete;
  AppAuthSocket& operator=(const AppAuthSocket&) = delete;

  // Up to `limit` bytes, empty at the end of the stream. Fails with a
  // PlatformError for a socket error and with the close's error once closed.
  Task<std::string> read(std::size_t limit);
  Task<void> writeAll(std::string bytes);
  // Ends the waits in flight with `error` (an ECONNABORTED PlatformError
  // without one) and closes the descriptor. Only the first close counts.
  void close(std::exception_ptr error = nullptr);
  // Stops sending: the peer reads the end of the stream after what was sent.
  void shutdownWrite();
  // The descriptor in blocking mode, for a caller that takes it over; the
  // socket is closed without closing it. -1 once closed.
  int release();
  bool isClosed() const { return fd_ < 0; }
  int fd() const { return fd_; }

 private:
  struct Wait {
    GSourcePtr source;
    std::optional<Completer<void>> ready;
  };
  explicit AppAuthSocket(int fd) : fd_(fd) {}
  Future<void> waitFor(Wait& wait, int condition);
  static void finish(Wait& wait, std::exception_ptr error);

  int fd_;
  std::exception_ptr closeError_;
  Wait reading_;
  Wait writing_;
};

// The JSON text of the next frame; reads no byte past it, so what follows
// (SSH) stays in the socket. FormatError for a length of 0 or over 16384;
// an ECONNRESET PlatformError when the stream ends first.
Task<std::string> readAppAuthFrame(std::shared_ptr<AppAuthSocket> socket);

}  // namespace vessa
