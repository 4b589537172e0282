/*
 * Accepts connections on a loopback listener and pumps bytes both ways between each one and its
 * forward channel. State owns the listener and the set of live pipes; accept adds a pipe, then a
 * spawned coroutine fetches a handle, opens the channel and starts both directions. Socket bytes
 * go from a read into the channel's sink, and the next read waits for that sink; channel bytes
 * pass through a queue drained by one write at a time. Whichever side ends first, finish tears the
 * pipe down once and takes it out of the set.
 */
#include "services/web_preview/preview_tunnel.h"

#include <gio/gio.h>

#include <deque>
#include <set>
#include <utility>

#include "core/async/stream.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/loopback_listener.h"
#include "core/memory/gobject_ptr.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

constexpr gsize kTunnelReadChunkBytes = 64 * 1024;

// One accepted connection and the forward channel it rides on.
struct TunnelPipe : std::enable_shared_from_this<TunnelPipe> {
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::shared_ptr<ForwardChannel> channel;
  StreamSubscription fromChannel;
  // Channel bytes not yet written to the socket, in order.
  std::deque<Bytes> toSocket;
  // True from the start of a write until its completion finds the queue empty; while it holds,
  // send only queues, since a GOutputStream takes one pending operation at a time.
  bool writing = false;
  bool closeWhenFlushed = false;
  bool closed = false;
  std::function<void(const std::shared_ptr<TunnelPipe>&)> forget;

  GInputStream* input() { return g_io_stream_get_input_stream(G_IO_STREAM(connection.get())); }
  GOutputStream* output() { return g_io_stream_get_output_stream(G_IO_STREAM(connection.get())); }

  // The socket destroyed at once, whatever is still queued.
  void closeAbruptly() { finish(); }

  // What the host sent reaches the socket before it closes.
  void closeGracefully() {
    closeWhenFlushed = true;
    if (!writing) finish();
  }

  // Every ending comes through here, and the flag is set first because closing the channel or the
  // subscription may call back into this pipe; such a call returns at once.
  void finish() {
    if (std::exchange(closed, true)) return;
    // Erasing the pipe from the tunnel's set can drop its last owner, so this reference keeps it
    // alive to the end of the function.
    auto keep = shared_from_this();
    g_cancellable_cancel(cancellable.get());
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    fromChannel.cancel();
    if (channel) channel->close();
    toSocket.clear();
    if (forget) forget(keep);
  }

  void readSocket() {
    if (closed) return;
    // The heap-allocated shared_ptr travels as the user data and keeps the pipe alive until onRead
    // takes it over, which happens for a cancelled read as well.
    g_input_stream_read_bytes_async(input(), kTunnelReadChunkBytes, G_PRIORITY_DEFAULT, cancellable.get(), &TunnelPipe::onRead,
                                    new std::shared_ptr<TunnelPipe>(shared_from_this()));
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<TunnelPipe>> owned(static_cast<std::shared_ptr<TunnelPipe>*>(data));
    TunnelPipe& pipe = **owned;
    GErrorPtr error;
    GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, outPtr(error)));
    if (pipe.closed) return;
    gsize size = 0;
    const auto* start = bytes ? static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    if (size == 0) {
      // The local end went away (or failed): nothing more will be asked.
      pipe.closeAbruptly();
      return;
    }
    auto& sink = pipe.channel->sink();
    sink.add(Bytes(start, start + size));
    // The next read waits until the channel has room, so a fast local
    // sender cannot fill memory.
    sink.ready().onCompleteWith([weak = std::weak_ptr<TunnelPipe>(*owned)](const Future<void>& ready) {
      auto pipe = weak.lock();
      if (!pipe || pipe->closed) return;
      if (ready.hasError()) {
        pipe->closeAbruptly();
      } else {
        pipe->readSocket();
      }
    });
  }

  void send(const Bytes& bytes) {
    if (closed || closeWhenFlushed) return;
    toSocket.push_back(bytes);
    if (!writing) writeQueued();
  }

  // Owns the buffer for the length of the write, because GIO reads from the caller's memory and
  // does not copy it, and keeps the pipe alive as well.
  struct Write {
    std::shared_ptr<TunnelPipe> pipe;
    Bytes bytes;
  };

  // Everything queued goes in one write.
  void writeQueued() {
    if (closed) return;
    if (toSocket.empty()) {
      writing = false;
      if (closeWhenFlushed) finish();
      return;
    }
    writing = true;
    auto* write = new Write{shared_from_this(), std::move(toSocket.front())};
    toSocket.pop_front();
    // Chunks of 10, 20 and 30 bytes that piled up during the last write leave here as a single one
    // of 60, in the order they came.
    while (!toSocket.empty()) {
      write->bytes.insert(write->bytes.end(), toSocket.front().begin(), toSocket.front().end());
      toSocket.pop_front();
    }
    g_output_stream_write_all_async(output(), write->bytes.data(), write->bytes.size(), G_PRIORITY_DEFAULT,
                                    cancellable.get(), &TunnelPipe::onWritten, write);
  }

  static void onWritten(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Write> write(static_cast<Write*>(data));
    GErrorPtr error;
    const bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, outPtr(error));
    TunnelPipe& pipe = *write->pipe;
    if (pipe.closed) return;
    if (!written) {
      pipe.closeAbruptly();
      return;
    }
    pipe.writeQueued();
  }
};

}  // namespace

struct PreviewTunnel::State : std::enable_shared_from_this<PreviewTunnel::State> {
  PreviewTunnelOptions options;
  GObjectPtr<GSocketService> service;
  gulong incomingHandler = 0;
  int localPort = 0;
  bool secondLoopback = false;
  std::set<std::shared_ptr<TunnelPipe>> pipes;
  bool closed = false;

  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    static_cast<State*>(data)->accept(connection);
    return TRUE;
  }

  void accept(GSocketConnection* connection) {
    auto pipe = std::make_shared<TunnelPipe>();
    // The signal only lends the connection, so the pipe takes a reference of its own to keep the
    // socket past the handler's return.
    pipe->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
    // Weak, since the state owns the pipe through its set and a strong capture would keep both
    // alive in a ring.
    pipe->forget = [weak = weak_from_this()](const std::shared_ptr<TunnelPipe>& done) {
      if (auto state = weak.lock()) state->pipes.erase(done);
    };
    pipes.insert(pipe);
    spawn(connect(pipe, options.handles, options.targetHost, options.targetPort), "preview tunnel connection");
  }

  // Static and taking its arguments by value, so the coroutine owns all it needs even when the
  // tunnel goes away while it waits.
  static Task<void> connect(std::shared_ptr<TunnelPipe> pipe, TunnelHandleSource handles, std::string host, int port) {
    std::shared_ptr<SshHandle> handle;
    std::shared_ptr<ForwardChannel> channel;
    try {
      if (handles) handle = co_await handles();
      if (handle && !pipe->closed) channel = co_await handle->forward(host, port);
    } catch (...) {
      // The browser sees its connection end; a reload tries again.
      logFailure("web preview", "tunnel forward failed", std::current_exception());
    }
    // The tunnel may have been closed during either wait; a channel that arrives after that
    // belongs to no pipe and has to be closed here.
    if (!channel || pipe->closed) {
      if (channel) channel->close();
      pipe->closeAbruptly();
      co_return;
    }
    pipe->channel = channel;
    // A link that dies ends the channel with an error that its stream also
    // reports; nobody else waits for this one.
    channel->done().onCompleteWith([](const FutureBase& end) { (void)end.error(); });
    // The pipe holds the subscription made below, so callbacks that held the pipe strongly would
    // form a cycle. An error drops queued bytes; a normal end lets them drain.
    const std::weak_ptr<TunnelPipe> weak = pipe;
    pipe->fromChannel = channel->stream().listen(
        [weak](const Bytes& bytes) {
          if (auto alive = weak.lock()) alive->send(bytes);
        },
        [weak](std::exception_ptr) {
          if (auto alive = weak.lock()) alive->closeAbruptly();
        },
        [weak] {
          if (auto alive = weak.lock()) alive->closeGracefully();
        });
    // Reading starts last because onRead hands its bytes to pipe.channel, which is unset until the
    // forward has succeeded.
    pipe->readSocket();
  }

  void close() {
    if (std::exchange(closed, true)) return;
    if (service) closeLoopbackListener(service.get(), incomingHandler);
    // Each pipe's finish erases it from pipes, so the loop walks a set moved out of the way;
    // erasing from the one being walked would invalidate the iterator.
    auto open = std::move(pipes);
    pipes.clear();
    for (const auto& pipe : open) pipe->closeAbruptly();
  }
};

namespace {

// The socket address of `host` (a literal address) at `port`; null when the
// text is no address.
GObjectPtr<GSocketAddress> tunnelSocketAddress(const std::string& host, int port) {
  GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(host.c_str()));
  if (!address) return nullptr;
  return GObjectPtr<GSocketAddress>(g_inet_socket_address_new(address.get(), static_cast<guint16>(port)));
}

}  // namespace

std::shared_ptr<PreviewTunnel> PreviewTunnel::open(PreviewTunnelOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  auto ipv4 = listenOnLoopback();
  if (!ipv4.service) throw PlatformError("tunnel_listen_failed", "Cannot listen on 127.0.0.1", ipv4.failure);
  state->service = std::move(ipv4.service);
  state->localPort = ipv4.port;
  auto* listener = G_SOCKET_LISTENER(state->service.get());

  // The first bind has to come before this one, as it decides the port: if it got 40123, the
  // second address is tried at 40123 too. Text that is no literal address skips the step.
  if (const auto second = tunnelSocketAddress(state->options.secondLoopback, state->localPort)) {
    GErrorPtr secondError;
    if (g_socket_listener_add_address(listener, second.get(), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                      nullptr, outPtr(secondError)) != FALSE) {
      state->secondLoopback = true;
    } else {
      logFields("web preview", {{"tunnel", "IPv4 only"},
                                {"address", state->options.secondLoopback},
                                {"reason", secondError ? secondError->message : ""}});
    }
  }
  // The handler gets a bare State pointer; PreviewTunnel holds the state, and its destructor
  // closes the tunnel before letting it go.
  state->incomingHandler =
      g_signal_connect(state->service.get(), "incoming", G_CALLBACK(&State::onIncoming), state.get());
  g_socket_service_start(state->service.get());
  return std::shared_ptr<PreviewTunnel>(new PreviewTunnel(std::move(state)));
}

PreviewTunnel::PreviewTunnel(std::shared_ptr<State> state) : state_(std::move(state)) {}

PreviewTunnel::~PreviewTunnel() { close(); }

int PreviewTunnel::localPort() const { return state_->localPort; }
const std::string& PreviewTunnel::targetHost() const { return state_->options.targetHost; }
int PreviewTunnel::targetPort() const { return state_->options.targetPort; }
bool PreviewTunnel::listensOnSecondLoopback() const { return state_->secondLoopback; }

std::size_t PreviewTunnel::openChannels() const {
  std::size_t open = 0;
  for (const auto& pipe : state_->pipes) {
    if (pipe->channel) ++open;
  }
  return open;
}

void PreviewTunnel::close() { state_->close(); }

}  // namespace vessa
