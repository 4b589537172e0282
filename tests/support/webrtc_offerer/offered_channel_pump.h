#pragma once

// The byte pumps of the test offerer: an open data channel to the socket
// the app-auth handshake and SSH read and write, and that socket to a TCP
// connection on 127.0.0.1 for a plain ssh client. Main loop only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/async/future.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {
class ByteSocketBridge;
}

namespace vessa::test {

class WebRtcBinChannel;

// The largest message the route carries, and the queue of the channel past
// which sending waits until it drained to the low mark.
inline constexpr std::size_t kOfferedMessageBytes = 16384;
inline constexpr std::uint64_t kOfferedHighWaterMark = 1048576;
inline constexpr std::uint64_t kOfferedLowWaterMark = 262144;

// Every received message's bytes go into the bridge in order, and the
// bridge's bytes leave as messages of at most kOfferedMessageBytes, text
// ones when `textFrames`. Completes, never with an error, once both
// directions ended; the bridge and the channel are closed then.
Future<void> pumpOfferedChannel(std::shared_ptr<WebRtcBinChannel> channel, std::shared_ptr<ByteSocketBridge> bridge,
                                bool textFrames);

// Carries bytes both ways between two stream sockets (both taken over),
// each direction ending with a half-close. Completes, never with an error,
// once both directions ended; both are closed then.
Future<void> spliceSockets(int one, int other);

// A listener on 127.0.0.1 at a port the system picked whose first
// connection is spliced to `fd` (taken over); it listens no more then.
class LoopbackExposure {
 public:
  // PlatformError when nothing can listen.
  explicit LoopbackExposure(int fd);
  // Closes the listener, and `fd` when no connection came.
  ~LoopbackExposure();
  LoopbackExposure(const LoopbackExposure&) = delete;
  LoopbackExposure& operator=(const LoopbackExposure&) = delete;

  int port() const { return port_; }
  // Completes once the connection's both directions ended.
  Future<void> done() const { return done_.future(); }

 private:
  void accept();

  int fd_;
  int listener_ = -1;
  int port_ = 0;
  GSourcePtr watch_;
  Completer<void> done_;
};

}  // namespace vessa::test
