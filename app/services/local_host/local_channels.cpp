/*
 * Wraps started children and a connected socket as exec, upload, terminal and forward channels. In
 * each, a LocalWriter feeds the child or socket, a LocalReader passes incoming bytes to a stream
 * or collects them, and completion comes from the child's exit or, for sockets, from both
 * directions having ended. Reader callbacks capture copies of shared objects rather than the
 * channel, since a reader keeps itself alive and does not depend on the channel that started it.
 */
#include "services/local_host/local_channels.h"

#include <gio/gio.h>

#include <csignal>
#include <cstring>

#include "core/text/ascii_text.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

// Past this much unwritten input an upload waits for the child to catch up.
constexpr std::size_t uploadBacklog = 1 << 20;
constexpr Duration execTerminationDelay = seconds(2);

Future<void> exitOf(const std::shared_ptr<LocalChild>& child) {
  Completer<void> done;
  child->exited().onComplete([done] { done.tryComplete(); });
  return done.future();
}

class LocalExecStream final : public ExecStream {
 public:
  explicit LocalExecStream(PipedChild child)
      : child_(std::move(child.child)), input_(LocalWriter::create(std::move(child.input))), done_(exitOf(child_)) {
    auto output = output_;
    // A read error is not passed on: the stream closes the same way as at a clean end.
    LocalReader::start(
        std::move(child.output), [output](LocalBytes bytes) { output.add(std::move(bytes)); },
        [output](int) { output.close(); });
    readToEnd(std::move(child.errorOutput), false);
  }

  Stream<Bytes> stdoutStream() override { return output_.stream(); }
  Future<void> done() const override { return done_; }

  void close() override {
    if (std::exchange(closed_, true)) return;
    input_->close();
    // The timer holds the child, not the stream: callers drop a stream once
    // they closed it.
    EventLoop::current().clock().startTimer(execTerminationDelay, [child = child_] { child->signal(SIGTERM); });
  }

 private:
  std::shared_ptr<LocalChild> child_;
  std::shared_ptr<LocalWriter> input_;
  StreamController<Bytes> output_;
  Future<void> done_;
  bool closed_ = false;
};

class LocalUploadSink final : public UploadSink {
 public:
  explicit LocalUploadSink(PipedChild child)
      : child_(std::move(child.child)),
        input_(LocalWriter::create(std::move(child.input))),
        errors_(readToEnd(std::move(child.errorOutput))) {
    readToEnd(std::move(child.output), false);
  }

  Task<void> addStream(Stream<Bytes> bytes) override {
    auto input = input_;
    StreamIterator<Bytes> chunks(bytes);
    while (co_await chunks.moveNext()) {
      input->add(chunks.current());
      // Exactly 1,048,576 queued bytes still pass; one more and the source stream is not read
      // again until the queue is empty, not merely below the limit.
      if (input->queuedBytes() > uploadBacklog) {
        ExternalWorkScope childReading;
        co_await input->whenDrained();
      }
    }
    // A stream that never passed the limit must drain too: a write error reported here would
    // otherwise be lost, as finish gives no more than the exit code.
    ExternalWorkScope childReading;
    co_await input->whenDrained();
  }

  Task<std::optional<int>> finish() override {
    auto child = child_;
    auto errors = errors_;
    input_->close();
    ExternalWorkScope childRunning;
    int code = co_await child->exited();
    // The exit can be seen before the last of standard error is read; waiting for errors as well
    // lets stderrText give the whole text once finish has returned.
    co_await errors.settled();
    co_return code;
  }

  void abort() override {
    // Abandoning fails a drain that addStream is waiting for, so the upload ends with an error.
    input_->abandon();
    child_->signal(SIGKILL);
  }

  std::string stderrText() const override {
    if (!errors_.isCompleted() || errors_.hasError()) return {};
    return std::string(trimAsciiSpace(decodeUtf8Lenient(errors_.value())));
  }

 private:
  std::shared_ptr<LocalChild> child_;
  std::shared_ptr<LocalWriter> input_;
  Future<std::string> errors_;
};

class LocalPtyChannel final : public TerminalChannel {
 public:
  // terminal_ and the writer copy the descriptor before the body moves it into the reader;
  // terminal_ keeps it open for resize after the reader has ended.
  explicit LocalPtyChannel(PtyChild child)
      : child_(std::move(child.child)),
        terminal_(child.terminal),
        input_(LocalWriter::create(child.terminal)),
        done_(exitOf(child_)) {
    auto output = output_;
    auto decoder = std::make_shared<Utf8StreamDecoder>();
    LocalReader::start(
        std::move(child.terminal),
        [output, decoder](LocalBytes bytes) {
          // A character can be split between reads: for é, sent as C3 and then A9, the first read
          // yields no text and the second the whole letter.
          auto text = decoder->decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          if (!text.empty()) output.add(std::move(text));
        },
        [output, decoder](int) {
          if (auto rest = decoder->finish(); !rest.empty()) output.add(std::move(rest));
          output.close();
        });
  }

  Stream<std::string> output() override { return output_.stream(); }
  void write(std::string text) override { input_->add(LocalBytes(text.begin(), text.end())); }
  void resize(TerminalSize size) override { resizePty(*terminal_, size); }
  Future<void> done() const override { return done_; }
  void close() override { child_->signal(SIGKILL); }

 private:
  std::shared_ptr<LocalChild> child_;
  SharedDescriptor terminal_;
  std::shared_ptr<LocalWriter> input_;
  StreamController<std::string> output_;
  Future<void> done_;
};

// The two directions of a forwarded socket; the channel is done once both
// ended, as an SSH forward closes only after both sides sent EOF.
struct SocketEnds {
  Completer<void> done;
  bool readEnded = false;
  bool writeEnded = false;

  // Either order works: whichever end comes second finds the other flag set and completes done,
  // and tryComplete lets a repeated call pass without effect.
  void endRead() {
    readEnded = true;
    if (writeEnded) done.tryComplete();
  }
  void endWrite() {
    writeEnded = true;
    if (readEnded) done.tryComplete();
  }
};

class SocketSink final : public ByteSink {
 public:
  SocketSink(std::shared_ptr<LocalWriter> writer, std::shared_ptr<SocketEnds> ends)
      : writer_(std::move(writer)), ends_(std::move(ends)) {}
  void add(Bytes bytes) override { writer_->add(std::move(bytes)); }
  void close() override {
    if (std::exchange(closed_, true)) return;
    writer_->close();
    // A failed or abandoned write also ends this direction; nothing more goes out.
    writer_->whenDrained().onCompleteWith([ends = ends_](const FutureBase& drained) {
      (void)drained.error();
      ends->endWrite();
    });
  }

 private:
  std::shared_ptr<LocalWriter> writer_;
  std::shared_ptr<SocketEnds> ends_;
  bool closed_ = false;
};

class SocketForwardChannel final : public ForwardChannel {
 public:
  explicit SocketForwardChannel(SharedDescriptor socket)
      : writer_(LocalWriter::create(socket, LocalWriter::OnClose::shutdownSocket)), sink_(writer_, ends_) {
    auto incoming = incoming_;
    auto ends = ends_;
    // A clean end is the peer's half-close: our direction stays open until
    // the sink closes. A failed read means the socket is gone both ways.
    reader_ = LocalReader::start(
        std::move(socket), [incoming](LocalBytes bytes) { incoming.add(std::move(bytes)); },
        [incoming, ends](int error) {
          if (error != 0) {
            incoming.addError(std::make_exception_ptr(PlatformError("socket_read_failed", std::strerror(error))));
          }
          incoming.close();
          // After an error no close of the sink is needed for done: with both directions ended it
          // completes at once. With error 0, done still waits for the sink.
          if (error != 0) ends->endWrite();
          ends->endRead();
        });
  }
  ~SocketForwardChannel() override { close(); }

  Stream<Bytes> stream() override { return incoming_.stream(); }
  ByteSink& sink() override { return sink_; }
  Future<void> done() const override { return ends_->done.future(); }

  // Stopping the reader means its end callback no longer comes, so the stream and done are ended
  // here by hand. A second call, such as the destructor's, changes nothing.
  void close() override {
    if (closed_) return;
    closed_ = true;
    reader_->stop();
    writer_->abandon();
    incoming_.close();
    ends_->done.tryComplete();
  }

 private:
  // sink_ copies ends_ and writer_ while it is built, so both must stay declared before it.
  std::shared_ptr<SocketEnds> ends_ = std::make_shared<SocketEnds>();
  std::shared_ptr<LocalWriter> writer_;
  SocketSink sink_;
  std::shared_ptr<LocalReader> reader_;
  StreamController<Bytes> incoming_;
  bool closed_ = false;
};

void onConnected(GObject* client, GAsyncResult* result, void* data) {
  // Takes back the heap copy made by connectLocalForward, so it is freed on either outcome.
  std::unique_ptr<Completer<SharedDescriptor>> connected(static_cast<Completer<SharedDescriptor>*>(data));
  GErrorPtr error;
  GObjectPtr<GSocketConnection> connection(
      g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, outPtr(error)));
  // Captures locals by reference, so it has to run before this function returns.
  UniqueFunction<void()> deliver = [&] {
    if (!connection) {
      connected->completeError(std::make_exception_ptr(PlatformError("socket_connect_failed", error->message)));
      return;
    }
    // Read before the connection moves into the release function, which closes the stream because
    // the GSocket, not LocalDescriptor, owns the number.
    int fd = g_socket_get_fd(g_socket_connection_get_socket(connection.get()));
    connected->complete(std::make_shared<LocalDescriptor>(fd, [connection = std::move(connection)](int) mutable {
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
      connection.reset();
    }));
  };
  static const TaskContext root;
  EventLoop::current().runMacrotask(deliver, root);
}

}  // namespace

std::shared_ptr<ExecStream> makeLocalExecStream(PipedChild child) {
  return std::make_shared<LocalExecStream>(std::move(child));
}

std::shared_ptr<UploadSink> makeLocalUploadSink(PipedChild child) {
  return std::make_shared<LocalUploadSink>(std::move(child));
}

std::shared_ptr<TerminalChannel> makeLocalPtyChannel(PtyChild child) {
  return std::make_shared<LocalPtyChannel>(std::move(child));
}

Task<std::shared_ptr<ForwardChannel>> connectLocalForward(std::string host, int port) {
  // Checked before the cast to guint16, where 65536 would become 0.
  if (port < 1 || port > 65535) throw ArgumentError("port out of range: " + std::to_string(port));
  Completer<SharedDescriptor> connected;
  const GObjectPtr<GSocketClient> client(g_socket_client_new());
  const GObjectPtr<GSocketConnectable> address(g_network_address_new(host.c_str(), static_cast<guint16>(port)));
  // GIO keeps only a raw pointer, hence the heap copy; it shares its result with connected, which
  // is awaited below.
  g_socket_client_connect_async(client.get(), address.get(), nullptr, &onConnected,
                                new Completer<SharedDescriptor>(connected));
  ExternalWorkScope connecting;
  auto socket = co_await connected.future();
  co_return std::make_shared<SocketForwardChannel>(std::move(socket));
}

}  // namespace vessa
