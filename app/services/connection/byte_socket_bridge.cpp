#include "services/connection/byte_socket_bridge.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/base/errors.h"
#include "services/reachable/app_auth_socket.h"

namespace vessa {
namespace {

// Counts the bytes an operation holds for as long as it runs, also when it
// ends by an exception.
class BridgeHeldBytes {
 public:
  BridgeHeldBytes(std::size_t& counter, bool& busy, std::size_t bytes) : counter_(counter), busy_(busy) {
    busy_ = true;
    counter_ = bytes;
  }
  ~BridgeHeldBytes() {
    busy_ = false;
    counter_ = 0;
  }
  BridgeHeldBytes(const BridgeHeldBytes&) = delete;
  BridgeHeldBytes& operator=(const BridgeHeldBytes&) = delete;

 private:
  std::size_t& counter_;
  bool& busy_;
};

bool bridgePeerWentAway(const PlatformError& error) { return error.code() == "EPIPE" || error.code() == "ECONNRESET"; }

}  // namespace

std::shared_ptr<ByteSocketBridge> ByteSocketBridge::open() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    const int number = errno;
    const char* name = strerrorname_np(number);
    throw PlatformError(name != nullptr ? name : "EIO",
                        std::string("Could not make the byte bridge's socket pair: ") + std::strerror(number));
  }
  auto pump = AppAuthSocket::adopt(ends[0]);
  return std::shared_ptr<ByteSocketBridge>(new ByteSocketBridge(std::move(pump), ends[1]));
}

ByteSocketBridge::ByteSocketBridge(std::shared_ptr<AppAuthSocket> pump, int sshEnd)
    : pump_(std::move(pump)), sshEnd_(sshEnd) {}

ByteSocketBridge::~ByteSocketBridge() {
  close();
  if (sshEnd_ >= 0) ::close(std::exchange(sshEnd_, -1));
}

int ByteSocketBridge::takeSshEnd() {
  const int fd = std::exchange(sshEnd_, -1);
  if (fd < 0) return -1;
  // libssh logs in on a blocking socket, as the one it dials itself.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Task<void> ByteSocketBridge::write(std::string bytes) {
  auto self = shared_from_this();
  if (writeInFlight_) throw StateError("the byte bridge writes one chunk at a time");
  if (closed_) throw PlatformError("ECONNABORTED", "The byte bridge was closed");
  if (writeClosed_) throw PlatformError("EPIPE", "The byte bridge was closed for writing");
  BridgeHeldBytes held(writing_, writeInFlight_, bytes.size());
  try {
    auto writing = pump_->writeAll(std::move(bytes));
    co_await std::move(writing);
  } catch (const PlatformError& error) {
    if (closed_) throw PlatformError("ECONNABORTED", "The byte bridge was closed");
    if (writeClosed_) throw PlatformError("EPIPE", "The byte bridge was closed for writing");
    if (bridgePeerWentAway(error)) throw PlatformError("EPIPE", "The SSH side closed its end of the byte bridge");
    throw;
  }
}

Task<std::optional<std::string>> ByteSocketBridge::read() {
  auto self = shared_from_this();
  if (readInFlight_) throw StateError("the byte bridge reads one chunk at a time");
  if (closed_) co_return std::nullopt;
  BridgeHeldBytes held(reading_, readInFlight_, kReadLimit);
  std::string bytes;
  try {
    auto reading = pump_->read(kReadLimit);
    bytes = co_await std::move(reading);
  } catch (const PlatformError& error) {
    // A peer that closes with bytes of ours unread resets the pair; for the
    // route that is the same end of the stream.
    if (closed_ || bridgePeerWentAway(error)) co_return std::nullopt;
    throw;
  }
  if (bytes.empty()) co_return std::nullopt;
  co_return bytes;
}

void ByteSocketBridge::closeWrite() {
  if (closed_ || writeClosed_) return;
  writeClosed_ = true;
  pump_->shutdownWrite();
}

void ByteSocketBridge::close() {
  if (std::exchange(closed_, true)) return;
  pump_->close(std::make_exception_ptr(PlatformError("ECONNABORTED", "The byte bridge was closed")));
}

}  // namespace vessa
