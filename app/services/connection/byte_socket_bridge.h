#pragma once

// Runs a byte stream such as SSH over a route that carries chunks instead
// of a kernel socket (a relay's WebSocket, a QUIC stream): one end of a
// socket pair goes to the code that wants a socket, and the route moves the
// bytes of the other end, the pump end, on the main loop.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace vessa {

class AppAuthSocket;

class ByteSocketBridge : public std::enable_shared_from_this<ByteSocketBridge> {
 public:
  // The most one read() hands back.
  static constexpr std::size_t kReadLimit = 64 * 1024;

  // PlatformError when the socket pair cannot be made.
  static std::shared_ptr<ByteSocketBridge> open();
  ~ByteSocketBridge();
  ByteSocketBridge(const ByteSocketBridge&) = delete;
  ByteSocketBridge& operator=(const ByteSocketBridge&) = delete;

  // The other end, in blocking mode, for connectOverSocket; the caller owns
  // it from now on. -1 once taken.
  int takeSshEnd();

  // Completes once every byte is in the pump end; while the SSH side does
  // not read it waits, so a route that awaits it before reading its next
  // chunk slows down with the SSH side. One write at a time. PlatformError
  // EPIPE once the SSH side closed its end or closeWrite() ran,
  // ECONNABORTED once close() ran.
  Task<void> write(std::string bytes);
  // The next bytes the SSH side wrote, at most kReadLimit; none at the end
  // of its stream or once close() ran. Bytes stay in the socket until asked
  // for, so a slow route slows the SSH side. One read at a time.
  Task<std::optional<std::string>> read();

  // The SSH side reads the end of the stream after what was written.
  void closeWrite();
  // Closes the pump end both ways; a pending read ends with none, a pending
  // write with an error. Later calls do nothing.
  void close();
  bool isClosed() const { return closed_; }

  // Bytes the bridge holds in user space for the read and write in flight.
  std::size_t bufferedBytes() const { return writing_ + reading_; }

 private:
  ByteSocketBridge(std::shared_ptr<AppAuthSocket> pump, int sshEnd);

  std::shared_ptr<AppAuthSocket> pump_;
  int sshEnd_;
  bool closed_ = false;
  bool writeClosed_ = false;
  bool writeInFlight_ = false;
  bool readInFlight_ = false;
  std::size_t writing_ = 0;
  std::size_t reading_ = 0;
};

}  // namespace vessa
