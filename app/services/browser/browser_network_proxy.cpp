#include "services/browser/browser_network_proxy.h"

#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cctype>
#include <set>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/loopback_listener.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/base64.h"
#include "core/text/uuid.h"
#include "domain/browser/http_proxy_request.h"
#include "services/browser/proxy_upstream.h"
#include "services/local_host/local_process_io.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

class ProxySocket {
 public:
  explicit ProxySocket(GObjectPtr<GSocketConnection> connection) : connection(std::move(connection)) {}
  GObjectPtr<GSocketConnection> connection;
};

namespace {

constexpr std::size_t kHeadLimitBytes = 65536;
constexpr std::size_t kReplayLimitBytes = 524288;
constexpr Duration kHeadDeadline = seconds(120);
constexpr Duration kDirectLimit = seconds(3);
constexpr Duration kHostForwardLimit = seconds(10);
constexpr Duration kVerifyLimit = seconds(5);
constexpr std::string_view kConnectAnswer = "HTTP/1.1 200 Connection established\r\n\r\n";
constexpr std::string_view kAuthenticationRequired =
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"Vessa Link\"\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n\r\n";

// GLib dispatches its sources without the loop's bookkeeping; each callback
// runs as one macrotask so the microtasks it queues run right after it.
void runAsMacrotask(UniqueFunction<void()> work) {
  static const TaskContext root;
  EventLoop::current().runMacrotask(work, root);
}

void setNoDelay(int fd) {
  const int on = 1;
  // A socket without no-delay still works, only with more latency.
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

LocalBytes toBytes(std::string_view text) { return LocalBytes(text.begin(), text.end()); }

std::string replyText(int code, std::string_view reason) {
  return "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// A forward that arrives after its time limit is closed, not leaked.
void closeWhenLate(const Future<std::shared_ptr<ForwardChannel>>& pending) {
  pending.onCompleteWith([](const Future<std::shared_ptr<ForwardChannel>>& late) {
    if (late.hasError()) {
      (void)late.error();
    } else if (late.value()) {
      late.value()->close();
    }
  });
}

}  // namespace

struct BrowserNetworkProxy::State : std::enable_shared_from_this<BrowserNetworkProxy::State> {
  class Connection;

  State(std::string secret, HostAvailable hostAvailable, HostForwardOpener openHostForward,
        DirectConnector connectDirect)
      : secret(std::move(secret)),
        expectedCredentials(base64Encode(std::string(proxyUsername) + ":" + this->secret)),
        hostAvailable(std::move(hostAvailable)),
        openHostForward(std::move(openHostForward)),
        connectDirect(std::move(connectDirect)),
        routes([] { return EventLoop::current().clock().now(); }) {}

  std::string secret;
  std::string expectedCredentials;
  HostAvailable hostAvailable;
  HostForwardOpener openHostForward;
  DirectConnector connectDirect;
  BrowserRouteMode mode = BrowserRouteMode::automatic;
  BrowserRouteTable routes;
  StreamController<BrowserRouteEvent> events = StreamController<BrowserRouteEvent>::broadcast();
  GObjectPtr<GSocketService> service;
  gulong incomingHandler = 0;
  std::optional<int> port;
  std::set<std::shared_ptr<Connection>> live;

  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* state = static_cast<State*>(data);
    GObjectPtr<GSocketConnection> held(G_SOCKET_CONNECTION(g_object_ref(connection)));
    runAsMacrotask([state, held = std::move(held)]() mutable { state->accept(std::move(held)); });
    return TRUE;
  }

  void accept(GObjectPtr<GSocketConnection> accepted);
  static Task<void> runConnection(std::weak_ptr<State> weak, std::shared_ptr<Connection> connection);

  // "Basic <credentials>", the scheme in any case.
  bool authorized(std::string_view head) const {
    const auto value = proxyAuthorizationOf(head);
    if (!value) return false;
    const auto space = value->find(' ');
    if (space == std::string::npos) return false;
    auto scheme = value->substr(0, space);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto credentials = std::string_view(*value).substr(space + 1);
    while (!credentials.empty() && credentials.front() == ' ') credentials.remove_prefix(1);
    return scheme == "basic" && sameText(credentials, expectedCredentials);
  }

  void stopListening() {
    if (!service) return;
    if (incomingHandler != 0) g_signal_handler_disconnect(service.get(), std::exchange(incomingHandler, 0));
    g_socket_service_stop(service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
    service.reset();
    port.reset();
  }
};

// One accepted client socket, from its head to the end of the exchange.
class BrowserNetworkProxy::State::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::weak_ptr<State> proxy, GObjectPtr<GSocketConnection> accepted)
      : proxy_(std::move(proxy)), clientSocket_(holdSocket(std::move(accepted))) {
    clientWriter_ = LocalWriter::create(clientSocket_, LocalWriter::OnClose::shutdownSocket);
  }

  static Task<void> run(std::shared_ptr<Connection> self) {
    setNoDelay(self->clientSocket_->fd());
    std::weak_ptr<Connection> weak = self;
    self->clientReader_ = SocketReader::start(
        self->clientSocket_,
        [weak](ByteView bytes) {
          if (auto alive = weak.lock()) alive->onClientData(bytes);
        },
        [weak](int error) {
          if (auto alive = weak.lock()) alive->onClientEnd(error);
        });
    std::exception_ptr failure;
    try {
      co_await serve(self);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine("BrowserNetworkProxy connection: " + describeError(failure));
      self->destroy();
    }
    co_await self->done_.future();
  }

  // Ends at once: both sockets go, an attempt still waiting fails.
  void destroy() {
    if (std::exchange(destroyed_, true)) return;
    closed_ = true;
    verifyTimer_.cancel();
    stopClientReader();
    if (auto upstream = std::exchange(upstream_, nullptr)) {
      upstream->stopListening();
      upstream->destroy();
    }
    clientWriter_->abandon();
    clientSocket_.reset();
    wakeHeadReader();
    settle(false);
    done_.tryComplete();
  }

 private:
  void onClientData(ByteView bytes) {
    if (closed_) return;
    if (!upstream_) {
      inbound_.append(bytes.begin(), bytes.end());
      wakeHeadReader();
      return;
    }
    record(bytes);
    writeUpstream(bytes);
  }

  void onClientEnd(int error) {
    clientReader_.reset();
    if (error != 0) {
      destroy();
      return;
    }
    clientDone_ = true;
    wakeHeadReader();
    if (upstream_) upstream_->closeWrite();
    settle(false);
  }

  void stopClientReader() {
    if (clientReader_) std::exchange(clientReader_, nullptr)->stop();
  }

  void wakeHeadReader() {
    if (headWake_) std::exchange(headWake_, std::nullopt)->tryComplete();
  }

  void settle(bool succeeded) {
    if (settled_) return;
    settled_ = true;
    verifyTimer_.cancel();
    if (firstByte_) firstByte_->tryComplete(succeeded);
  }

  // The copy kept for a replay on the other path, dropped for good once it
  // would pass its bound.
  void record(ByteView bytes) {
    if (!recording_) return;
    if (replay_.size() + bytes.size() > kReplayLimitBytes) {
      overflowed_ = true;
      recording_ = false;
      replay_.clear();
      replay_.shrink_to_fit();
      return;
    }
    replay_.insert(replay_.end(), bytes.begin(), bytes.end());
  }

  void writeClient(ByteView bytes) {
    if (destroyed_ || !clientSocket_) return;
    sendOrQueue(*clientWriter_, clientSocket_->fd(), bytes);
    if (upstream_ && clientWriter_->queuedBytes() > kQueuedHighWater && !upstreamPaused_) {
      upstreamPaused_ = true;
      upstream_->pauseReading();
    }
    if (std::exchange(watchingClientWrites_, true)) return;
    std::weak_ptr<Connection> weak = shared_from_this();
    clientWriter_->whenDrained().onCompleteWith([weak](const Future<void>& written) {
      auto self = weak.lock();
      if (!self) return;
      self->watchingClientWrites_ = false;
      if (written.hasError()) {
        (void)written.error();
        self->destroy();
        return;
      }
      if (std::exchange(self->upstreamPaused_, false) && self->upstream_) self->upstream_->resumeReading();
    });
  }

  void writeUpstream(ByteView bytes) {
    auto upstream = upstream_;
    if (!upstream) return;
    upstream->add(bytes);
    if (clientReader_ && !clientPaused_ && upstream->congested()) {
      clientPaused_ = true;
      clientReader_->pause();
      std::weak_ptr<Connection> weak = shared_from_this();
      upstream->ready().onCompleteWith([weak](const Future<void>& room) {
        if (room.hasError()) (void)room.error();
        auto self = weak.lock();
        if (!self || !std::exchange(self->clientPaused_, false)) return;
        if (self->clientReader_) self->clientReader_->resume();
      });
    }
    if (std::exchange(watchingUpstreamWrites_, true)) return;
    std::weak_ptr<Connection> weak = shared_from_this();
    std::weak_ptr<Upstream> written = upstream;
    upstream->ready().onCompleteWith([weak, written](const Future<void>& outcome) {
      auto self = weak.lock();
      if (!self) return;
      self->watchingUpstreamWrites_ = false;
      if (!outcome.hasError()) return;
      (void)outcome.error();
      // A replaced upstream's writes fail when it is destroyed; only the
      // current one matters.
      if (!self->closed_ && self->upstream_ && self->upstream_ == written.lock()) self->destroy();
    });
  }

  void reply(std::string_view text) {
    writeClient(toBytes(text));
    finish();
  }

  // Flushes what the client is owed, then lets both sockets go.
  void finish() {
    if (std::exchange(finishing_, true) || destroyed_) return;
    closed_ = true;
    verifyTimer_.cancel();
    stopClientReader();
    if (upstream_) upstream_->stopListening();
    clientWriter_->close();
    auto self = shared_from_this();
    clientWriter_->whenDrained().onCompleteWith([self](const Future<void>& flushed) {
      // A client that went away needs nothing more flushed; the rest follows.
      if (flushed.hasError()) (void)flushed.error();
      self->clientSocket_.reset();
      if (auto upstream = std::exchange(self->upstream_, nullptr)) upstream->destroy();
      self->wakeHeadReader();
      self->done_.tryComplete();
    });
  }

  void commit(const std::string& host, BrowserRoutePath path) {
    auto proxy = proxy_.lock();
    if (!proxy) return;
    if (proxy->mode == BrowserRouteMode::automatic && !isLoopbackRouteHost(host)) proxy->routes.record(host, path);
    if (!proxy->events.isClosed()) proxy->events.add(BrowserRouteEvent{host, path});
  }

  static Task<std::optional<std::string>> readHead(std::shared_ptr<Connection> self) {
    auto& clock = EventLoop::current().clock();
    const auto deadline = clock.monotonicNow() + kHeadDeadline;
    while (true) {
      const auto end = findHeadEnd(self->inbound_);
      if (end >= 0) {
        auto head = self->inbound_.substr(0, static_cast<std::size_t>(end));
        self->inbound_.erase(0, static_cast<std::size_t>(end));
        co_return head;
      }
      const auto now = clock.monotonicNow();
      if (self->inbound_.size() > kHeadLimitBytes || self->clientDone_ || self->closed_ || now >= deadline) {
        co_return std::nullopt;
      }
      self->headWake_.emplace();
      auto woken = self->headWake_->future();
      std::weak_ptr<Connection> weak = self;
      auto timeUp = Timer::oneShot(deadline - now, [weak] {
        if (auto alive = weak.lock()) alive->wakeHeadReader();
      });
      co_await woken;
    }
  }

  static Task<std::shared_ptr<Upstream>> openDirect(std::shared_ptr<Connection> self, std::shared_ptr<State> proxy,
                                                     HttpProxyRequest request) {
    std::shared_ptr<ProxySocket> socket;
    try {
      auto connecting = callKeepingAlive(proxy->connectDirect, request.host, request.port, kDirectLimit);
      socket = co_await withTimeout(std::move(connecting), kDirectLimit, "direct connect");
    } catch (const std::exception&) {
      // An unreachable target is an expected outcome: the caller fails over
      // or answers 502.
      socket.reset();
    }
    if (!socket || !socket->connection || self->closed_) co_return nullptr;
    setNoDelay(descriptorOf(socket->connection.get()));
    co_return socketUpstream(std::move(socket->connection));
  }

  static Task<std::shared_ptr<Upstream>> openViaHost(std::shared_ptr<Connection> self, std::shared_ptr<State> proxy,
                                                      HttpProxyRequest request) {
    auto pending = callKeepingAlive(proxy->openHostForward, request.host, request.port).start();
    std::shared_ptr<ForwardChannel> channel;
    bool late = false;
    try {
      channel = co_await withTimeout(pending, kHostForwardLimit, "host forward");
    } catch (const std::exception&) {
      // No forward within the limit is an expected outcome, like no channel.
      late = true;
    }
    if (late) closeWhenLate(pending);
    if (!channel) co_return nullptr;
    if (self->closed_) {
      channel->close();
      co_return nullptr;
    }
    co_return forwardUpstream(std::move(channel));
  }

  static Task<std::shared_ptr<Upstream>> open(std::shared_ptr<Connection> self, BrowserRoutePath path,
                                               HttpProxyRequest request) {
    auto proxy = self->proxy_.lock();
    if (self->closed_ || !proxy) co_return nullptr;
    if (path == BrowserRoutePath::direct) co_return co_await openDirect(self, proxy, std::move(request));
    co_return co_await openViaHost(self, proxy, std::move(request));
  }

  void listenUpstream(const std::shared_ptr<Upstream>& upstream) {
    std::weak_ptr<Connection> weak = shared_from_this();
    upstream->listen(Upstream::Handlers{
        .onData =
            [weak](ByteView bytes) {
              auto self = weak.lock();
              if (!self) return;
              self->settle(true);
              if (!self->closed_) self->writeClient(bytes);
            },
        .onError =
            [weak](std::exception_ptr) {
              auto self = weak.lock();
              if (!self) return;
              if (self->settled_) {
                self->destroy();
              } else {
                self->settle(false);
              }
            },
        .onEnd =
            [weak] {
              auto self = weak.lock();
              if (!self) return;
              if (self->settled_) {
                self->finish();
              } else {
                self->settle(false);
              }
            },
    });
  }

  struct AttachOptions {
    bool retryable = false;
    bool verified = false;
    bool suppressConnectAnswer = false;
    bool suppressHead = false;
  };

  static Task<bool> attach(std::shared_ptr<Connection> self, std::shared_ptr<Upstream> upstream,
                           const HttpProxyRequest* request, AttachOptions options) {
    if (self->closed_) co_return false;
    self->upstream_ = upstream;
    self->recording_ = options.retryable && !self->overflowed_;
    self->firstByte_.emplace();
    self->settled_ = !options.retryable;
    auto firstByte = self->firstByte_->future();
    self->listenUpstream(upstream);
    if (request->isConnect) {
      if (!options.suppressConnectAnswer) self->writeClient(toBytes(kConnectAnswer));
    } else if (!options.suppressHead && !request->head.empty()) {
      auto head = toBytes(request->head);
      self->record(head);
      self->writeUpstream(head);
    }
    if (!self->inbound_.empty()) {
      auto waiting = toBytes(self->inbound_);
      self->inbound_.clear();
      self->record(waiting);
      self->writeUpstream(waiting);
    }
    if (!options.retryable) {
      self->stopRecording();
      co_return true;
    }
    if (options.verified) {
      std::weak_ptr<Connection> weak = self;
      self->verifyTimer_ = Timer::oneShot(kVerifyLimit, [weak] {
        if (auto alive = weak.lock()) alive->settle(false);
      });
    }
    const bool succeeded = co_await firstByte;
    self->verifyTimer_.cancel();
    if (succeeded) self->stopRecording();
    co_return succeeded;
  }

  void stopRecording() {
    recording_ = false;
    replay_.clear();
    replay_.shrink_to_fit();
  }

  static Task<void> serve(std::shared_ptr<Connection> self) {
    const auto head = co_await readHead(self);
    if (!head) {
      self->destroy();
      co_return;
    }
    auto proxy = self->proxy_.lock();
    if (!proxy || self->closed_) {
      self->destroy();
      co_return;
    }
    if (!proxy->authorized(*head)) {
      self->reply(kAuthenticationRequired);
      co_return;
    }
    const auto request = parseHttpProxyRequest(*head);
    if (!request) {
      self->reply(replyText(400, "Bad Request"));
      co_return;
    }
    const auto learned = proxy->routes.lookup(request->host);
    const auto plan = planBrowserRoute(learned, proxy->hostAvailable && proxy->hostAvailable(), proxy->mode,
                                       request->host);
    proxy.reset();

    auto path = plan.path;
    bool switched = false;
    auto upstream = co_await open(self, path, *request);
    if (!upstream) {
      if (!plan.failOver || self->closed_) {
        self->reply(replyText(502, "Bad Gateway"));
        co_return;
      }
      path = otherRoutePath(path);
      switched = true;
      upstream = co_await open(self, path, *request);
      if (!upstream) {
        self->reply(replyText(502, "Bad Gateway"));
        co_return;
      }
    }
    AttachOptions first;
    first.retryable = plan.failOver && !switched;
    first.verified = first.retryable && plan.verify;
    const bool attached = co_await attach(self, upstream, &*request, first);
    if (attached) {
      self->commit(request->host, path);
      co_return;
    }

    auto replay = std::move(self->replay_);
    self->replay_.clear();
    self->verifyTimer_.cancel();
    if (auto failed = std::exchange(self->upstream_, nullptr)) {
      failed->stopListening();
      failed->destroy();
    }
    if (self->closed_ || self->clientDone_ || self->overflowed_) {
      self->destroy();
      co_return;
    }
    const auto other = otherRoutePath(path);
    auto second = co_await open(self, other, *request);
    if (!second) {
      self->destroy();
      co_return;
    }
    // Written before attaching, so the replay goes out ahead of anything the
    // client sends from now on.
    if (!replay.empty()) second->add(replay);
    AttachOptions retry;
    retry.suppressConnectAnswer = true;
    retry.suppressHead = true;
    const bool reattached = co_await attach(self, second, &*request, retry);
    if (reattached) self->commit(request->host, other);
  }

  std::weak_ptr<State> proxy_;
  SharedDescriptor clientSocket_;
  std::shared_ptr<LocalWriter> clientWriter_;
  std::shared_ptr<SocketReader> clientReader_;
  std::string inbound_;
  LocalBytes replay_;
  std::shared_ptr<Upstream> upstream_;
  bool clientDone_ = false;
  bool closed_ = false;
  bool recording_ = true;
  bool overflowed_ = false;
  bool settled_ = true;
  bool finishing_ = false;
  bool destroyed_ = false;
  bool watchingClientWrites_ = false;
  bool watchingUpstreamWrites_ = false;
  bool upstreamPaused_ = false;
  bool clientPaused_ = false;
  std::optional<Completer<bool>> firstByte_;
  std::optional<Completer<void>> headWake_;
  Timer verifyTimer_;
  Completer<void> done_;
};

void BrowserNetworkProxy::State::accept(GObjectPtr<GSocketConnection> accepted) {
  auto connection = std::make_shared<Connection>(weak_from_this(), std::move(accepted));
  live.insert(connection);
  spawn(runConnection(weak_from_this(), connection), "BrowserNetworkProxy connection");
}

Task<void> BrowserNetworkProxy::State::runConnection(std::weak_ptr<State> weak,
                                                     std::shared_ptr<Connection> connection) {
  co_await Connection::run(connection);
  if (auto state = weak.lock()) state->live.erase(connection);
}

Task<std::shared_ptr<ProxySocket>> BrowserNetworkProxy::connectTcp(std::string host, int port, Duration limit) {
  struct Pending {
    Completer<std::shared_ptr<ProxySocket>> result;
  };
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  GObjectPtr<GSocketConnectable> address(g_network_address_new(host.c_str(), static_cast<guint16>(port)));
  auto* pending = new Pending();
  auto result = pending->result.future();
  g_socket_client_connect_async(
      client.get(), address.get(), cancellable.get(),
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GErrorPtr error;
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_finish(G_SOCKET_CLIENT(source), outcome, outPtr(error)));
        runAsMacrotask([&] {
          if (connection) {
            pending->result.tryComplete(std::make_shared<ProxySocket>(std::move(connection)));
          } else {
            pending->result.tryCompleteError(std::make_exception_ptr(
                PlatformError("proxy_connect_failed", error ? error->message : "connection failed")));
          }
        });
      },
      pending);
  auto* cancel = cancellable.get();
  auto timeUp = Timer::oneShot(limit, [cancel] { g_cancellable_cancel(cancel); });
  auto socket = co_await result;
  co_return socket;
}

std::string BrowserNetworkProxy::newSecret() {
  static constexpr char digits[] = "0123456789abcdef";
  const auto bytes = randomBytes(32);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    hex += digits[(static_cast<unsigned char>(byte) >> 4) & 0xf];
    hex += digits[static_cast<unsigned char>(byte) & 0xf];
  }
  return hex;
}

BrowserNetworkProxy::BrowserNetworkProxy(std::string secret, HostAvailable hostAvailable,
                                         HostForwardOpener openHostForward, DirectConnector connectDirect)
    : state_(std::make_shared<State>(std::move(secret), std::move(hostAvailable), std::move(openHostForward),
                                     std::move(connectDirect))) {}

BrowserNetworkProxy::~BrowserNetworkProxy() { stop(); }

std::optional<int> BrowserNetworkProxy::start() {
  auto& state = *state_;
  if (state.service) return state.port;
  auto listener = listenOnLoopback();
  if (!listener.service) {
    logLine("BrowserNetworkProxy.start: " + listener.failure);
    return std::nullopt;
  }
  auto* service = listener.service.get();
  state.port = listener.port;
  state.incomingHandler = g_signal_connect(service, "incoming", G_CALLBACK(&State::onIncoming), state_.get());
  g_socket_service_start(service);
  state.service = std::move(listener.service);
  return state.port;
}

std::optional<int> BrowserNetworkProxy::port() const { return state_->port; }

const std::string& BrowserNetworkProxy::secret() const { return state_->secret; }

BrowserRouteMode BrowserNetworkProxy::mode() const { return state_->mode; }

void BrowserNetworkProxy::setMode(BrowserRouteMode mode) {
  if (state_->mode == mode) return;
  state_->mode = mode;
  state_->routes.clear();
}

Stream<BrowserRouteEvent> BrowserNetworkProxy::events() const { return state_->events.stream(); }

void BrowserNetworkProxy::resetLearnedRoutes() { state_->routes.clear(); }

std::vector<std::string> BrowserNetworkProxy::viaHostHosts() const { return state_->routes.viaHostHosts(); }

std::optional<BrowserRoutePath> BrowserNetworkProxy::learnedRoute(std::string_view host) const {
  return state_->routes.lookup(host);
}

void BrowserNetworkProxy::stop() {
  state_->stopListening();
  auto live = std::move(state_->live);
  state_->live.clear();
  for (const auto& connection : live) connection->destroy();
}

void BrowserNetworkProxy::dispose() {
  stop();
  state_->events.close();
}

}  // namespace vessa
