#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "core/async/future.h"
#include "core/memory/gobject_ptr.h"
#include "core/memory/unique_function.h"
#include "services/local_host/local_process_io.h"

typedef struct _GSocketConnection GSocketConnection;

namespace vessa {

class ForwardChannel;

// The browser proxy's side of one socket or SSH forward: reading a socket
// without outrunning its receiver, and the far end of one attempt behind one
// interface. Main loop only.

using ByteView = std::span<const std::uint8_t>;

// Bytes a socket may hold queued before the side feeding it pauses.
constexpr std::size_t kQueuedHighWater = 512 * 1024;

int descriptorOf(GSocketConnection* connection);

// The descriptor of an accepted or connected socket; letting go of it closes
// the GIO stream that owns it.
SharedDescriptor holdSocket(GObjectPtr<GSocketConnection> connection);

// Sends what the socket takes at once and queues only the rest behind it, so
// the usual case copies nothing into the queue. Order holds: the socket is
// written directly only while nothing waits in the queue.
void sendOrQueue(LocalWriter& writer, int fd, ByteView bytes);

// Reads a socket on the loop in large reads, several per wake-up, and can
// pause while the other side has not taken what it was given (so a fast
// sender never fills memory behind a slow receiver).
class SocketReader : public std::enable_shared_from_this<SocketReader> {
 public:
  using OnData = UniqueFunction<void(ByteView)>;
  // The errno that ended reading, 0 at a clean end.
  using OnEnd = UniqueFunction<void(int)>;

  static std::shared_ptr<SocketReader> start(SharedDescriptor socket, OnData onData, OnEnd onEnd);
  ~SocketReader();

  // No further callbacks.
  void stop();
  void pause();
  void resume();

 private:
  static constexpr std::size_t kReadBytes = 256 * 1024;
  static constexpr int kReadsPerWake = 4;

  SocketReader() = default;

  void watch();
  void unwatch();
  // Whether the watch stays.
  static bool onReady(void* data);
  void readAvailable();

  SharedDescriptor socket_;
  OnData onData_;
  OnEnd onEnd_;
  unsigned source_ = 0;
  bool paused_ = false;
  bool stopped_ = false;
};

// The far end of one attempt: a TCP socket or an SSH forward channel.
class Upstream {
 public:
  struct Handlers {
    UniqueFunction<void(ByteView)> onData;
    UniqueFunction<void(std::exception_ptr)> onError;
    UniqueFunction<void()> onEnd;
  };
  virtual ~Upstream() = default;
  virtual void listen(Handlers handlers) = 0;
  virtual void stopListening() = 0;
  virtual void add(ByteView bytes) = 0;
  // Completes when what was added is on its way; fails once writing failed.
  virtual Future<void> ready() = 0;
  // Too much is waiting to go out: the client should pause until ready().
  virtual bool congested() const = 0;
  virtual void pauseReading() = 0;
  virtual void resumeReading() = 0;
  virtual void closeWrite() = 0;
  virtual void destroy() = 0;
};

// Reads and writes a connected TCP socket.
std::shared_ptr<Upstream> socketUpstream(GObjectPtr<GSocketConnection> connection);
// Carries the bytes over an open SSH forward channel.
std::shared_ptr<Upstream> forwardUpstream(std::shared_ptr<ForwardChannel> channel);

}  // namespace vessa
