#include "config/backend_client/supabase_ws_route.h"

#include <variant>
#include <vector>

#include "config/backend_client/supabase_route.h"
#include "core/async/async.h"
#include "core/base/log.h"
#include "core/async/task.h"

namespace vessa {

std::exception_ptr WebSocketChannelError::wrapping(std::string message, const std::exception_ptr& inner) {
  try {
    std::rethrow_exception(inner);
  } catch (...) {
    return std::make_exception_ptr(WebSocketChannelError(std::move(message)));
  }
}

WebSocketUpgradeRefusedError::WebSocketUpgradeRefusedError(int httpStatus, std::string message)
    : AppError(std::move(message)), httpStatus_(httpStatus) {}

namespace {

// Completes `target` the way `source` completed, unless it already has.
void completeLike(const Future<void>& source, Completer<void> target) {
  source.onCompleteWith([target](const Future<void>& finished) {
    if (auto error = finished.error()) {
      target.tryCompleteError(error);
    } else {
      target.tryComplete();
    }
  });
}

// The outbound side while the connection is being made: operations queue,
// and pass through once the inner sink exists.
class RoutedSink final : public WebSocketSink {
 public:
  void add(WebSocketMessage message) override {
    checkCanAdd();
    if (inner_ != nullptr) {
      inner_->add(std::move(message));
    } else {
      pending_.emplace_back(std::move(message));
    }
  }

  void addError(std::exception_ptr error) override {
    checkCanAdd();
    if (inner_ != nullptr) {
      inner_->addError(std::move(error));
    } else {
      pending_.emplace_back(std::move(error));
    }
  }

  Future<void> close(std::optional<int> code, std::optional<std::string> reason) override {
    if (!closeRequested_) {
      closeRequested_ = true;
      closeCode_ = code;
      closeReason_ = std::move(reason);
      if (inner_ != nullptr) completeLike(inner_->close(closeCode_, closeReason_), done_);
    }
    return done_.future();
  }

  Future<void> done() const override { return done_.future(); }

  // `inner` belongs to the connected channel, which outlives this sink's use of it.
  void connect(WebSocketSink& inner) {
    inner_ = &inner;
    auto pending = std::move(pending_);
    pending_.clear();
    try {
      for (auto& operation : pending) {
        if (auto* message = std::get_if<WebSocketMessage>(&operation)) {
          inner.add(std::move(*message));
        } else {
          inner.addError(std::get<std::exception_ptr>(operation));
        }
      }
    } catch (...) {
      done_.tryCompleteError(std::current_exception());
    }
    completeLike(inner.done(), done_);
    if (!closeRequested_) return;
    // Carried out after the queued messages, so that none is cut off.
    try {
      completeLike(inner.close(closeCode_, closeReason_), done_);
    } catch (...) {
      done_.tryCompleteError(std::current_exception());
    }
  }

  // The error itself reaches the owner through the stream and ready().
  void fail() {
    failed_ = true;
    pending_.clear();
    done_.tryComplete();
  }

 private:
  void checkCanAdd() const {
    if (failed_) throw StateError("WebSocket connection failed");
    if (closeRequested_) throw StateError("Cannot add to a closed WebSocket sink");
  }

  using Operation = std::variant<WebSocketMessage, std::exception_ptr>;

  WebSocketSink* inner_ = nullptr;
  std::vector<Operation> pending_;
  Completer<void> done_;
  bool closeRequested_ = false;
  bool failed_ = false;
  std::optional<int> closeCode_;
  std::optional<std::string> closeReason_;
};

class RoutedWebSocketChannel final : public WebSocketChannel,
                                     public std::enable_shared_from_this<RoutedWebSocketChannel> {
 public:
  explicit RoutedWebSocketChannel(Future<std::shared_ptr<WebSocketChannel>> connection)
      : connection_(std::move(connection)) {
    // Nobody has to await ready(); a failure there is reported on the stream.
    ready_.future().onCompleteWith([](const FutureBase& ready) { (void)ready.error(); });
  }

  void followConnection() {
    std::weak_ptr<RoutedWebSocketChannel> weak = weak_from_this();
    connection_.onCompleteWith([weak](const Future<std::shared_ptr<WebSocketChannel>>& connection) {
      auto error = connection.error();
      auto self = weak.lock();
      if (self == nullptr) return;
      if (error) {
        self->onFailed(error);
      } else {
        self->onConnected(connection.value());
      }
    });
  }

  Future<void> ready() const override { return ready_.future(); }
  Stream<WebSocketMessage> stream() const override { return messages_.stream(); }
  WebSocketSink& sink() override { return sink_; }
  std::optional<int> closeCode() const override { return inner_ ? inner_->closeCode() : std::nullopt; }
  std::optional<std::string> closeReason() const override { return inner_ ? inner_->closeReason() : std::nullopt; }

 private:
  void onConnected(std::shared_ptr<WebSocketChannel> inner) {
    inner_ = std::move(inner);
    auto forwarding = std::make_shared<StreamSubscription>();
    const auto messages = messages_;
    *forwarding = inner_->stream().listen([messages](const WebSocketMessage& message) { messages.add(message); },
                                          [messages](std::exception_ptr error) { messages.addError(error); },
                                          [messages] { messages.close(); });
    messages_.setOnCancel([forwarding] { forwarding->cancel(); });
    forwarding_ = forwarding;
    sink_.connect(inner_->sink());
    ready_.tryComplete();
  }

  void onFailed(const std::exception_ptr& error) {
    sink_.fail();
    messages_.addError(error);
    messages_.close();
    ready_.tryCompleteError(error);
  }

  Future<std::shared_ptr<WebSocketChannel>> connection_;
  std::shared_ptr<WebSocketChannel> inner_;
  Completer<void> ready_;
  RoutedSink sink_;
  StreamController<WebSocketMessage> messages_;
  std::shared_ptr<StreamSubscription> forwarding_;
};

// A channel that lost the race is closed and read to its end, so that it lets
// go of its socket; what goes wrong on the way no longer matters to anyone.
Task<void> discard(std::shared_ptr<WebSocketChannel> channel) {
  Future<void> closing;
  try {
    closing = channel->sink().close();
  } catch (...) {
    closing = Future<void>::fromError(std::current_exception());
  }
  co_await closing.settled();

  Completer<void> drained;
  StreamSubscription reading;
  try {
    reading = channel->stream().listen([](const WebSocketMessage&) {}, [](std::exception_ptr) {},
                                       [drained] { drained.tryComplete(); });
  } catch (...) {
    drained.tryCompleteError(std::current_exception());
  }
  co_await drained.future().settled();
}

Task<std::shared_ptr<WebSocketChannel>> connectWithFallback(std::string uri, WebSocketConnector connector,
                                                            std::shared_ptr<SupabaseRouteState> routes,
                                                            Duration connectTimeout) {
  // Taken once: a route marked bad meanwhile by other traffic does not
  // reorder this attempt.
  const auto order = routes->ordered();
  std::exception_ptr firstError;
  for (const SupabaseRoute route : order) {
    const std::string target = routes->resolve(uri, route);
    const Instant attemptStart = routes->beginAttempt();
    std::shared_ptr<WebSocketChannel> channel;
    std::exception_ptr error;
    try {
      channel = connector(target);
      co_await withTimeout(channel->ready(), connectTimeout, "WebSocket connection");
      routes->markReachable(route, attemptStart);
      co_return channel;
    } catch (...) {
      error = std::current_exception();
    }
    if (channel != nullptr) spawn(discard(std::move(channel)), "discarding a WebSocket that did not connect");
    if (!SupabaseRouteState::isUnreachable(error)) std::rethrow_exception(error);
    routes->markUnreachable(route);
    logLine("Supabase " + std::string(supabaseRouteName(route)) + " websocket unreachable: " + describeError(error));
    if (!firstError) firstError = error;
  }
  std::rethrow_exception(firstError);
}

}  // namespace

std::shared_ptr<WebSocketChannel> openSupabaseWebSocket(const std::string& uri, WebSocketConnector connector,
                                                        std::shared_ptr<SupabaseRouteState> routeState,
                                                        Duration connectTimeout) {
  auto connection = connectWithFallback(uri, std::move(connector), std::move(routeState), connectTimeout).start();
  auto channel = std::make_shared<RoutedWebSocketChannel>(std::move(connection));
  channel->followConnection();
  return channel;
}

}  // namespace vessa
