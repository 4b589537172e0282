/*
 * Opens a WebSocket with libsoup and offers it as a channel with a stream for incoming messages
 * and a sink for outgoing ones. The channel owns a shared core that holds all state, and libsoup's
 * callbacks feed that core. The connect result moves the core to open or closed; after that,
 * socket signals are queued on the event loop and applied in order. A failed connect reaches both
 * ready() and the stream, while done() tells when the socket has ended. Destroying the channel
 * releases the core, which drops later callbacks even if libsoup still keeps it alive.
 */
#include "config/backend_client/supabase_realtime_socket_io.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

namespace {

constexpr guint kPingIntervalSeconds = 25;
// Realtime change payloads carry whole rows; libsoup's default of 128 KiB
// would cut the connection on a large one.
constexpr guint64 kMaxIncomingPayload = 8 * 1024 * 1024;

// Built on first use and kept until exit, so the reference stays valid. Work started by libsoup's
// callbacks runs under this context and not under that of a task which happens to be active.
const TaskContext& rootContext() {
  static const TaskContext root;
  return root;
}

// The target as it may appear in errors and logs: the query carries the
// publishable key, so it is left out.
std::string shownUri(GUri* uri) {
  const GlibString text(g_uri_to_string_partial(
      uri, static_cast<GUriHideFlags>(G_URI_HIDE_USERINFO | G_URI_HIDE_QUERY | G_URI_HIDE_FRAGMENT)));
  return text.get();
}

// The exception is wrapped into the channel error as its cause, and the text goes into that
// error's own message.
struct ConnectFailure {
  std::exception_ptr error;
  // The error's text without its kind, for the channel error's message.
  std::string reason;
};

// A WebSocket error means that the upgrade itself failed, and the HTTP status tells how: a 403
// gives "the server answered 403 to the upgrade: ...". A status of 0 means there is none to
// report, so the text stays as libsoup wrote it.
ConnectFailure failureOfConnect(const GError* error, SoupMessage* message) {
  if (error->domain == SOUP_WEBSOCKET_ERROR) {
    const int status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : 0;
    std::string text = error->message;
    if (status > 0) text = "the server answered " + std::to_string(status) + " to the upgrade: " + text;
    return {std::make_exception_ptr(WebSocketUpgradeRefusedError(status, text)), text};
  }
  // Here the failure lies below HTTP. No host is passed, so a failed lookup reads "Failed host
  // lookup: " followed directly by GLib's message; the marker is still there for the route state.
  const HttpTransportError transport = transportErrorOf(error);
  return {std::make_exception_ptr(transport), transport.message()};
}

bool isSendableCloseCode(int code) {
  // 1005, 1006 and 1015 only describe a close; they are never sent.
  if (code == 1005 || code == 1006 || code == 1015) return false;
  // 1000 and 4999 are accepted, 999 and 5000 are not.
  return code >= 1000 && code <= 4999;
}

// The state moves forward only: from connecting to open or closed, and from open to closed. A
// requested close is kept in its own flag, because the socket stays in its state until libsoup
// reports the end.
enum class SocketState { connecting, open, closed };

// Lives as long as the channel, or longer while libsoup still holds a
// callback to it.
class SoupSocketCore final : public std::enable_shared_from_this<SoupSocketCore> {
 public:
  // The loop is remembered so that callbacks can tell whether they arrive on the same one.
  SoupSocketCore() : loop_(&EventLoop::current()) {}

  ~SoupSocketCore() {
    // The signals carry a raw pointer to this core, and libsoup may keep the connection after the
    // core is gone.
    if (connection_ != nullptr) g_signal_handlers_disconnect_by_data(connection_.get(), this);
  }

  // Called once, on a core already held by a shared_ptr, because shared_from_this() needs an
  // owner. A bad address does not throw: it goes through connectFailed, so the caller learns of it
  // from ready() and the stream as with any failed connect.
  void start(const std::string& uri, const WebSocketHeaders& headers) {
    GErrorPtr parseError;
    const GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, outPtr(parseError)));
    if (parsed == nullptr) {
      const std::string text = std::string("the address does not parse: ") + parseError->message;
      connectFailed({std::make_exception_ptr(ArgumentError(text)), text});
      return;
    }
    shownUri_ = shownUri(parsed.get());
    // GUri keeps schemes in lower case.
    const std::string scheme = g_uri_get_scheme(parsed.get());
    const std::string host = g_uri_get_host(parsed.get()) != nullptr ? g_uri_get_host(parsed.get()) : "";
    std::string refusal;
    if (scheme != "ws" && scheme != "wss") {
      refusal = "not a ws or wss address";
    } else if (scheme == "ws" && !isLoopbackHost(host)) {
      refusal = "plain ws is only for loopback hosts";
    }
    if (!refusal.empty()) {
      connectFailed({std::make_exception_ptr(ArgumentError(refusal)), refusal});
      return;
    }
    // The upgrade is an HTTP request; libsoup wants the HTTP form of the address.
    const GUriPtr target(g_uri_build(G_URI_FLAGS_ENCODED, scheme == "wss" ? "https" : "http", nullptr, host.c_str(),
                                     g_uri_get_port(parsed.get()), g_uri_get_path(parsed.get()),
                                     g_uri_get_query(parsed.get()), nullptr));
    // Kept as a member because the HTTP status of a refused upgrade is read from it after the
    // connect has failed.
    message_.reset(soup_message_new_from_uri(SOUP_METHOD_GET, target.get()));
    SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message_.get());
    for (const auto& [name, value] : headers) {
      // Replacing means that a repeated name ends with its last value.
      soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    }

    session_.reset(soup_session_new());
    cancellable_.reset(g_cancellable_new());
    // The flag goes with the count: stopCountingExternalWork() uses it to end the work once,
    // whether the connect finishes or the channel goes first.
    loop_->beginExternalWork();
    countsAsExternalWork_ = true;
    // The heap-allocated shared_ptr keeps the core alive while libsoup connects; onConnectFinished
    // takes it back and frees it. The two null arguments mean no origin and no subprotocols.
    soup_session_websocket_connect_async(session_.get(), message_.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         cancellable_.get(), &SoupSocketCore::onConnectFinished,
                                         new std::shared_ptr<SoupSocketCore>(shared_from_this()));
  }

  // The channel is gone: nobody waits for anything any more.
  void release() {
    // Set first, so that a result or signal arriving from now on is dropped.
    released_ = true;
    stopCountingExternalWork();
    if (cancellable_ != nullptr) g_cancellable_cancel(cancellable_.get());
    if (state_ == SocketState::open &&
        soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      // Only an open socket gets a close frame, here with "going away" (1001). A connect still
      // under way was cancelled above.
      soup_websocket_connection_close(connection_.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
  }

  void send(const WebSocketMessage& message) {
    if (state_ == SocketState::connecting) throw StateError("WebSocket is not connected yet");
    // Three checks, because they change at different times: our state follows the queued closed
    // signal, the flag follows our own close() at once, and libsoup's state shows a close begun by
    // the server before that signal has been handled.
    if (state_ == SocketState::closed || closeRequested_ ||
        soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
      throw StateError("WebSocket is closed");
    }
    // The bytes are copied, so the caller's message need not outlive this call.
    const GBytesPtr bytes(g_bytes_new(message.data.data(), message.data.size()));
    soup_websocket_connection_send_message(
        connection_.get(),
        message.kind == WebSocketMessage::Kind::text ? SOUP_WEBSOCKET_DATA_TEXT : SOUP_WEBSOCKET_DATA_BINARY,
        bytes.get());
  }

  void sendError(std::exception_ptr error) {
    // The error must settle done_ before the close starts. The normal completion in onClosed then
    // changes nothing, and whoever waits on done() sees the error.
    done_.tryCompleteError(std::move(error));
    close(SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, std::nullopt);
  }

  Future<void> close(std::optional<int> code, std::optional<std::string> reason) {
    // Checked before anything changes, so a refused code leaves the socket usable.
    if (code && !isSendableCloseCode(*code))
      throw ArgumentError("not a WebSocket close code: " + std::to_string(*code));
    // The first call decides code and reason; later calls just get the same future.
    if (closeRequested_) return done_.future();
    closeRequested_ = true;
    closeCodeToSend_ = code;
    closeReasonToSend_ = std::move(reason);
    if (state_ == SocketState::connecting) {
      // The cancelled connect comes back through onConnectFinished as a failure, which fails
      // ready() and completes done_.
      if (cancellable_ != nullptr) g_cancellable_cancel(cancellable_.get());
    } else if (state_ == SocketState::open) {
      sendClose();
    }
    return done_.future();
  }

  Future<void> ready() const { return ready_.future(); }
  Future<void> done() const { return done_.future(); }
  Stream<WebSocketMessage> stream() const { return messages_.stream(); }
  const std::optional<int>& closeCode() const { return closeCode_; }
  const std::optional<std::string>& closeReason() const { return closeReason_; }

 private:
  static void onConnectFinished(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the handle that start() allocated, so every return below frees it. The copy in
    // `core` is what the work captures.
    std::unique_ptr<std::shared_ptr<SoupSocketCore>> held(static_cast<std::shared_ptr<SoupSocketCore>*>(data));
    auto core = *held;
    GErrorPtr error;
    // The result is collected before the checks below, because this call hands over the
    // connection; an unwanted one is let go when the pointer leaves scope.
    GObjectPtr<SoupWebsocketConnection> connection(
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, outPtr(error)));
    // A result for a loop that is gone, or for a channel nobody holds, only
    // needs its socket let go.
    if (core->released_ || !EventLoop::exists() || &EventLoop::current() != core->loop_) return;
    core->stopCountingExternalWork();
    UniqueFunction<void()> work = [core, connection = std::move(connection), error = std::move(error)]() mutable {
      if (connection != nullptr) {
        core->opened(std::move(connection));
      } else {
        core->connectFailed(failureOfConnect(error.get(), core->message_.get()));
      }
    };
    core->loop_->runMacrotask(work, rootContext());
  }

  void opened(GObjectPtr<SoupWebsocketConnection> connection) {
    connection_ = std::move(connection);
    state_ = SocketState::open;
    SoupWebsocketConnection* socket = connection_.get();
    soup_websocket_connection_set_keepalive_interval(socket, kPingIntervalSeconds);
    soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxIncomingPayload);
    // The handlers are connected before ready_ completes, so nobody who waits for ready() can miss
    // a message.
    g_signal_connect(socket, "message", G_CALLBACK(&SoupSocketCore::onMessage), this);
    g_signal_connect(socket, "error", G_CALLBACK(&SoupSocketCore::onError), this);
    g_signal_connect(socket, "closed", G_CALLBACK(&SoupSocketCore::onClosed), this);
    ready_.tryComplete();
    // The close was asked for while the upgrade was already answered.
    if (closeRequested_) sendClose();
  }

  // Also used for addresses refused in start(). The stream gets the error before it closes, while
  // done_ completes without one: the failure is told by ready() and the stream.
  void connectFailed(const ConnectFailure& failure) {
    state_ = SocketState::closed;
    auto error =
        WebSocketChannelError::wrapping("connection to " + shownUri_ + " failed: " + failure.reason, failure.error);
    ready_.tryCompleteError(error);
    messages_.addError(error);
    messages_.close();
    done_.tryComplete();
  }

  void sendClose() {
    SoupWebsocketConnection* socket = connection_.get();
    // If the server has begun to close, no second close is started, and the closed signal still
    // ends the channel.
    if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
    if (closeCodeToSend_) {
      soup_websocket_connection_close(socket, static_cast<gushort>(*closeCodeToSend_),
                                      closeReasonToSend_ ? closeReasonToSend_->c_str() : nullptr);
    } else {
      // A close frame can carry a reason only after a code, so without a code the reason is
      // dropped.
      soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
    }
  }

  // Signals may come while libsoup is inside a call of ours; the work waits
  // for the loop, in the order the signals came.
  void post(UniqueFunction<void(SoupSocketCore&)> work) {
    // A socket can outlive the loop it was opened on (a container disposed
    // without closing its channel): its late frames have nobody to go to.
    if (released_ || !EventLoop::exists() || &EventLoop::current() != loop_) return;
    // Queued work does not keep the core alive. If the channel goes before the work runs, the lock
    // fails and the work is skipped.
    std::weak_ptr<SoupSocketCore> weak = weak_from_this();
    loop_->postMicrotask(
        [weak, work = std::move(work)]() mutable {
          if (auto core = weak.lock()) work(*core);
        },
        rootContext());
  }

  static void onMessage(SoupWebsocketConnection*, gint type, GBytes* payload, gpointer data) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(payload, &size));
    // The payload belongs to the signal and the work runs later, so the bytes are copied now. An
    // empty frame may give a null pointer and becomes an empty message.
    WebSocketMessage message{
        type == SOUP_WEBSOCKET_DATA_BINARY ? WebSocketMessage::Kind::binary : WebSocketMessage::Kind::text,
        std::string(bytes != nullptr ? bytes : "", size)};
    static_cast<SoupSocketCore*>(data)->post(
        [message = std::move(message)](SoupSocketCore& core) mutable { core.messages_.add(std::move(message)); });
  }

  static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
    // Turned into an exception at once, because the GError is not ours to keep until the queued
    // work runs. The state is left alone here; the closed signal ends the stream.
    auto failure = std::make_exception_ptr(transportErrorOf(error));
    static_cast<SoupSocketCore*>(data)->post([failure](SoupSocketCore& core) {
      if (!core.messages_.isClosed()) core.messages_.addError(failure);
    });
  }

  static void onClosed(SoupWebsocketConnection* connection, gpointer data) {
    const gushort code = soup_websocket_connection_get_close_code(connection);
    const char* reason = soup_websocket_connection_get_close_data(connection);
    std::optional<int> closeCode;
    // A code of 0 means that none was received, as when the link just broke; closeCode() is then
    // empty.
    if (code != 0) closeCode = code;
    std::optional<std::string> closeReason;
    if (reason != nullptr) closeReason = reason;
    static_cast<SoupSocketCore*>(data)->post([closeCode, closeReason](SoupSocketCore& core) {
      // State, code and reason are set before the stream and done_ finish, so a listener woken by
      // either can already read them.
      core.state_ = SocketState::closed;
      core.closeCode_ = closeCode;
      core.closeReason_ = closeReason;
      core.messages_.close();
      core.done_.tryComplete();
    });
  }

  void stopCountingExternalWork() {
    if (!countsAsExternalWork_) return;
    countsAsExternalWork_ = false;
    loop_->endExternalWork();
  }

  EventLoop* loop_;
  std::string shownUri_ = "an unparsable address";
  GObjectPtr<SoupSession> session_;
  GObjectPtr<SoupMessage> message_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<SoupWebsocketConnection> connection_;
  SocketState state_ = SocketState::connecting;
  bool countsAsExternalWork_ = false;
  bool released_ = false;
  bool closeRequested_ = false;
  // What this side asked to send. The pair below it holds what the connection reported when it
  // closed, and the two may differ.
  std::optional<int> closeCodeToSend_;
  std::optional<std::string> closeReasonToSend_;
  std::optional<int> closeCode_;
  std::optional<std::string> closeReason_;
  Completer<void> ready_;
  Completer<void> done_;
  StreamController<WebSocketMessage> messages_;
};

// Holds a plain reference to the core, so it must not be used after its channel is destroyed.
class SoupSocketSink final : public WebSocketSink {
 public:
  explicit SoupSocketSink(SoupSocketCore& core) : core_(core) {}
  void add(WebSocketMessage message) override { core_.send(message); }
  void addError(std::exception_ptr error) override { core_.sendError(std::move(error)); }
  Future<void> close(std::optional<int> code, std::optional<std::string> reason) override {
    return core_.close(code, std::move(reason));
  }
  Future<void> done() const override { return core_.done(); }

 private:
  SoupSocketCore& core_;
};

class SoupSocketChannel final : public WebSocketChannel {
 public:
  SoupSocketChannel() : core_(std::make_shared<SoupSocketCore>()), sink_(*core_) {}
  // Dropping the pointer would not be enough: a pending connect holds the core as well, and would
  // go on for nobody.
  ~SoupSocketChannel() override { core_->release(); }
  SoupSocketChannel(const SoupSocketChannel&) = delete;
  SoupSocketChannel& operator=(const SoupSocketChannel&) = delete;

  void start(const std::string& uri, const WebSocketHeaders& headers) { core_->start(uri, headers); }

  Future<void> ready() const override { return core_->ready(); }
  Stream<WebSocketMessage> stream() const override { return core_->stream(); }
  WebSocketSink& sink() override { return sink_; }
  std::optional<int> closeCode() const override { return core_->closeCode(); }
  std::optional<std::string> closeReason() const override { return core_->closeReason(); }

 private:
  // Declared before the sink, which binds to the object this points to.
  std::shared_ptr<SoupSocketCore> core_;
  SoupSocketSink sink_;
};

}  // namespace

// Returns a channel even for a refused address; the failure then waits in ready() and in the
// stream.
std::shared_ptr<WebSocketChannel> openSupabaseRealtimeSocket(const std::string& uri, WebSocketHeaders headers) {
  auto channel = std::make_shared<SoupSocketChannel>();
  channel->start(uri, headers);
  return channel;
}

WebSocketConnector supabaseRealtimeConnector(WebSocketHeaders headers) {
  // Each call passes a copy of the headers, so one connector can open any number of sockets.
  return [headers = std::move(headers)](const std::string& uri) { return openSupabaseRealtimeSocket(uri, headers); };
}

}  // namespace vessa
