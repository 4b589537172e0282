/*
 * Carries bytes between the event loop and the far end of a proxied connection, a connected socket
 * or an SSH forward channel, behind one interface. Incoming socket bytes pass from a GLib
 * descriptor watch through a macrotask to the handlers; outgoing ones are tried on the socket
 * directly and the remainder waits in a LocalWriter. Reader, writer and upstream share one
 * descriptor, so dropping a single holder does not close the connection under the others. Nothing
 * is read before listen, and bytes added after closeWrite or destroy on a socket are dropped.
 */
#include "services/browser/proxy_upstream.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

// GLib dispatches its sources without the loop's bookkeeping; each callback
// runs as one macrotask so the microtasks it queues run right after it.
void runAsMacrotask(UniqueFunction<void()> work) {
  static const TaskContext root;
  EventLoop::current().runMacrotask(work, root);
}

}  // namespace

int descriptorOf(GSocketConnection* connection) {
  return g_socket_get_fd(g_socket_connection_get_socket(connection));
}

SharedDescriptor holdSocket(GObjectPtr<GSocketConnection> connection) {
  // Read in its own statement because the next one moves the connection into the closer, and
  // argument evaluation order would not guarantee the descriptor was fetched first.
  const int fd = descriptorOf(connection.get());
  // The closer ignores the descriptor number: the GIO stream owns it, and closing it here too
  // could hit a number already reused.
  return std::make_shared<LocalDescriptor>(fd, [connection = std::move(connection)](int) mutable {
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    connection.reset();
  });
}

void sendOrQueue(LocalWriter& writer, int fd, ByteView bytes) {
  if (bytes.empty()) return;
  if (writer.queuedBytes() == 0) {
    // Neither blocks the loop nor raises SIGPIPE when the peer is gone. If 60,000 of 100,000 bytes
    // are taken, 40,000 are queued, and later calls queue everything until the writer has drained.
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) bytes = bytes.subspan(static_cast<std::size_t>(sent));
    if (bytes.empty()) return;
  }
  // A socket that failed fails again in the writer, which reports it.
  writer.add(LocalBytes(bytes.begin(), bytes.end()));
}

std::shared_ptr<SocketReader> SocketReader::start(SharedDescriptor socket, OnData onData, OnEnd onEnd) {
  // The reader must be owned by a shared_ptr before watch() runs, since that calls
  // weak_from_this().
  auto reader = std::shared_ptr<SocketReader>(new SocketReader());
  reader->socket_ = std::move(socket);
  reader->onData_ = std::move(onData);
  reader->onEnd_ = std::move(onEnd);
  // Several reads may follow one wake-up; on a blocking socket the read after the last available
  // byte would stall the loop.
  g_unix_set_fd_nonblocking(reader->socket_->fd(), TRUE, nullptr);
  reader->watch();
  return reader;
}

SocketReader::~SocketReader() { unwatch(); }

void SocketReader::stop() {
  stopped_ = true;
  onData_ = nullptr;
  onEnd_ = nullptr;
  unwatch();
  socket_.reset();
}

// Unread bytes stay in the kernel's buffer, so TCP slows the sender. An end of stream also goes
// unnoticed until resume().
void SocketReader::pause() {
  paused_ = true;
  unwatch();
}

void SocketReader::resume() {
  paused_ = false;
  // Without the check for 0, a second resume would add another watch and lose the id of the first.
  if (socket_ && source_ == 0) watch();
}

void SocketReader::watch() {
  // The source owns a heap-allocated weak pointer, freed by the destroy callback, so a watch never
  // keeps its reader alive.
  source_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, socket_->fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](int, GIOCondition, void* data) -> gboolean { return onReady(data) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      new std::weak_ptr<SocketReader>(weak_from_this()),
      [](void* data) { delete static_cast<std::weak_ptr<SocketReader>*>(data); });
}

void SocketReader::unwatch() {
  if (auto source = std::exchange(source_, 0)) g_source_remove(source);
}

bool SocketReader::onReady(void* data) {
  auto self = static_cast<std::weak_ptr<SocketReader>*>(data)->lock();
  if (!self || self->source_ == 0) return false;
  // A callback that pauses and then resumes installs a new watch. With old id 41 and new id 57 the
  // comparison fails, so only the old source is removed.
  const auto source = self->source_;
  runAsMacrotask([&] { self->readAvailable(); });
  // Paused, stopped or ended inside: the source was already removed.
  return self->source_ == source;
}

void SocketReader::readAvailable() {
  // Shared by the readers of this thread: a view handed to onData is valid only during the call,
  // and a receiver that keeps the bytes must copy them.
  static thread_local std::vector<std::uint8_t> buffer(kReadBytes);
  // At most 4 reads of 256 KiB, 1 MiB per wake-up, so one busy socket cannot hold the loop;
  // leftover data wakes it again.
  for (int i = 0; i < kReadsPerWake && socket_ && !paused_; ++i) {
    const auto count = ::read(socket_->fd(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return;
    if (count <= 0) {
      const int error = count == 0 ? 0 : errno;
      // The source goes with onReady's return value.
      source_ = 0;
      socket_.reset();
      onData_ = nullptr;
      if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd(error);
      return;
    }
    // Held outside the member while it runs: the callback may stop this
    // reader, which must not destroy the callback under its own feet.
    auto deliver = std::move(onData_);
    onData_ = nullptr;
    if (deliver) deliver(ByteView(buffer.data(), static_cast<std::size_t>(count)));
    // Put back after a pause as well, so that resume() finds it; after stop() it is dropped here.
    if (!stopped_ && !onData_) onData_ = std::move(deliver);
    // A short read most likely emptied the socket, which saves a further call that would only
    // report EAGAIN.
    if (static_cast<std::size_t>(count) < buffer.size()) return;
  }
}

namespace {

class SocketUpstream final : public Upstream {
 public:
  explicit SocketUpstream(GObjectPtr<GSocketConnection> connection)
      : socket_(holdSocket(std::move(connection))),
        writer_(LocalWriter::create(socket_, LocalWriter::OnClose::shutdownSocket)) {}
  ~SocketUpstream() override { destroy(); }

  void listen(Handlers handlers) override {
    if (!socket_) return;
    // Both callbacks need the same move-only handlers, so they share ownership of one set.
    auto shared = std::make_shared<Handlers>(std::move(handlers));
    reader_ = SocketReader::start(
        socket_, [shared](ByteView bytes) { shared->onData(bytes); },
        [shared](int error) {
          if (error != 0) {
            shared->onError(std::make_exception_ptr(PlatformError("proxy_upstream_failed", std::strerror(error))));
          } else {
            shared->onEnd();
          }
        });
  }
  void stopListening() override {
    if (reader_) std::exchange(reader_, nullptr)->stop();
  }
  void add(ByteView bytes) override {
    if (socket_ && !writeClosed_) sendOrQueue(*writer_, socket_->fd(), bytes);
  }
  Future<void> ready() override { return writer_->whenDrained(); }
  bool congested() const override { return writer_->queuedBytes() > kQueuedHighWater; }
  void pauseReading() override {
    if (reader_) reader_->pause();
  }
  void resumeReading() override {
    if (reader_) reader_->resume();
  }
  // Leaves the reader running, so the far end can still answer after the sending side is closed.
  void closeWrite() override {
    writeClosed_ = true;
    writer_->close();
  }
  void destroy() override {
    writeClosed_ = true;
    stopListening();
    writer_->abandon();
    socket_.reset();
  }

 private:
  SharedDescriptor socket_;
  std::shared_ptr<LocalWriter> writer_;
  std::shared_ptr<SocketReader> reader_;
  bool writeClosed_ = false;
};

class ForwardUpstream final : public Upstream {
 public:
  explicit ForwardUpstream(std::shared_ptr<ForwardChannel> channel) : channel_(std::move(channel)) {}
  ~ForwardUpstream() override { destroy(); }

  void listen(Handlers handlers) override {
    if (!channel_) return;
    auto shared = std::make_shared<Handlers>(std::move(handlers));
    subscription_ = channel_->stream().listen([shared](const Bytes& bytes) { shared->onData(ByteView(bytes)); },
                                              [shared](std::exception_ptr error) { shared->onError(error); },
                                              [shared] { shared->onEnd(); });
  }
  void stopListening() override { subscription_.cancel(); }
  void add(ByteView bytes) override {
    // Copied because the view may point into a reader's buffer that the next read overwrites.
    if (channel_) channel_->sink().add(Bytes(bytes.begin(), bytes.end()));
  }
  Future<void> ready() override {
    if (!channel_) return Future<void>::fromError(std::make_exception_ptr(StateError("the forward is closed")));
    return channel_->sink().ready();
  }
  // The sink bounds its own queue; ready() tells when it has room again.
  bool congested() const override { return channel_ && !channel_->sink().ready().isCompleted(); }
  // The channel's stream cannot pause; the SSH window bounds what it brings.
  void pauseReading() override {}
  void resumeReading() override {}
  void closeWrite() override {
    if (!channel_) return;
    try {
      channel_->sink().close();
    } catch (const std::exception& error) {
      // The channel is already gone; its end reaches the connection anyway.
      logFailure("BrowserNetworkProxy", "closing a forward's sending side failed", error.what());
    }
  }
  void destroy() override {
    subscription_.cancel();
    // Cleared before closing, so a repeated or nested destroy() finds nothing to do. The
    // destructor comes through here too, where an escaping exception would end the process.
    auto channel = std::exchange(channel_, nullptr);
    if (!channel) return;
    try {
      channel->close();
    } catch (const std::exception& error) {
      // Nothing more is read from or written to it either way.
      logFailure("BrowserNetworkProxy", "closing a forward failed", error.what());
    }
  }

 private:
  std::shared_ptr<ForwardChannel> channel_;
  StreamSubscription subscription_;
};

}  // namespace

std::shared_ptr<Upstream> socketUpstream(GObjectPtr<GSocketConnection> connection) {
  return std::make_shared<SocketUpstream>(std::move(connection));
}

std::shared_ptr<Upstream> forwardUpstream(std::shared_ptr<ForwardChannel> channel) {
  return std::make_shared<ForwardUpstream>(std::move(channel));
}

}  // namespace vessa
