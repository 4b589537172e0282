#pragma once

// WebSockets to the hosted backend. The realtime client and the speech session
// write to a channel before it is connected, so openSupabaseWebSocket hands
// one back at once and connects in the background, over the direct route or
// the proxy, queueing what is written until then. Main loop only.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/async/stream.h"

namespace vessa {

class SupabaseRouteState;

struct WebSocketMessage {
  enum class Kind { text, binary };
  Kind kind = Kind::text;
  // UTF-8 for text; the frame's bytes for binary.
  std::string data;

  static WebSocketMessage text(std::string data) { return {Kind::text, std::move(data)}; }
  static WebSocketMessage binary(std::string data) { return {Kind::binary, std::move(data)}; }
  friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

// The outbound side of a channel.
class WebSocketSink {
 public:
  virtual ~WebSocketSink() = default;
  virtual void add(WebSocketMessage message) = 0;
  // An error written to the channel ends the connection; done() fails with it.
  virtual void addError(std::exception_ptr error) = 0;
  // Only the first call's code and reason count; every call returns done().
  virtual Future<void> close(std::optional<int> code = std::nullopt,
                             std::optional<std::string> reason = std::nullopt) = 0;
  // Completes once, when the sink is finished (closed or failed).
  virtual Future<void> done() const = 0;
};

class WebSocketChannel {
 public:
  virtual ~WebSocketChannel() = default;
  // Completes when connected; fails with the connection's error.
  virtual Future<void> ready() const = 0;
  // Single listener. The inbound messages, ending after the socket closed; a
  // connection that never came up delivers its error once and ends.
  virtual Stream<WebSocketMessage> stream() const = 0;
  virtual WebSocketSink& sink() = 0;
  // What the socket was closed with; none while open or never connected.
  virtual std::optional<int> closeCode() const = 0;
  virtual std::optional<std::string> closeReason() const = 0;
};

// Starts opening a WebSocket to the URI and returns its channel at once; the
// outcome comes through the channel's ready().
using WebSocketConnector = std::function<std::shared_ptr<WebSocketChannel>(const std::string& uri)>;

// A WebSocket could not be opened; inner() says why: an HttpTransportError
// for a failure below HTTP, a refused upgrade, a bad address. It nests the
// inner error the standard way, so that the route state's error tests look
// through it.
class WebSocketChannelError : public AppError, public std::nested_exception {
 public:
  static std::exception_ptr wrapping(std::string message, const std::exception_ptr& inner);
  std::string_view kind() const noexcept override { return "websocket-channel"; }
  std::exception_ptr inner() const { return nested_ptr(); }

 protected:
  std::string_view prefix() const noexcept override { return "WebSocket"; }

 private:
  // Nests the exception being handled.
  explicit WebSocketChannelError(std::string message) : AppError(std::move(message)) {}
};

// The server answered the upgrade request, but not with a WebSocket.
class WebSocketUpgradeRefusedError : public AppError {
 public:
  WebSocketUpgradeRefusedError(int httpStatus, std::string message);
  std::string_view kind() const noexcept override { return "websocket-upgrade"; }
  // 0 when the answer had no usable status.
  int httpStatus() const { return httpStatus_; }

 private:
  int httpStatus_;
};

inline constexpr Duration kSupabaseWebSocketConnectTimeout = seconds(6);

// `uri` is the target on the direct route. Routes are tried in the route
// state's order of this moment, each for at most `connectTimeout`; a failure
// that does not mean the route is unreachable (a refused upgrade) ends the
// attempt at once without marking any route.
std::shared_ptr<WebSocketChannel> openSupabaseWebSocket(const std::string& uri, WebSocketConnector connector,
                                                        std::shared_ptr<SupabaseRouteState> routeState,
                                                        Duration connectTimeout = kSupabaseWebSocketConnectTimeout);

}  // namespace vessa
