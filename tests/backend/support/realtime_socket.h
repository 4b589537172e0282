#pragma once

// A raw realtime socket for the server's tests: frames as JSON, read with a
// bound on real time. Blocking, on the test thread's default main context.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GBytes GBytes;

namespace vessa::backend_test {

using namespace std::chrono_literals;

class RealtimeSocket {
 public:
  // `baseUrl` is the server's http base (direct or proxy); the key goes in
  // the query as clients send it, none sends none.
  RealtimeSocket(const std::string& baseUrl, const std::optional<std::string>& publishableKey);
  ~RealtimeSocket();
  RealtimeSocket(const RealtimeSocket&) = delete;
  RealtimeSocket& operator=(const RealtimeSocket&) = delete;

  bool isOpen() const;
  // The HTTP status the upgrade was refused with; 0 when it was not.
  int refusedStatus() const { return refusedStatus_; }

  void sendText(const std::string& text);
  // Sends {topic, event, payload, ref, join_ref} with a fresh ref; the ref.
  std::string push(const std::string& topic, const std::string& event, const Json& payload,
                   const std::optional<std::string>& joinRef = std::nullopt);
  // The next frame within `wait`, or none.
  std::optional<Json> next(std::chrono::milliseconds wait = 3s);
  // The next frame of this event on this topic within `wait`, skipping others.
  std::optional<Json> nextOf(const std::string& topic, const std::string& event,
                             std::chrono::milliseconds wait = 3s);
  // The reply to the push with this ref, skipping other frames.
  std::optional<Json> replyTo(const std::string& ref, std::chrono::milliseconds wait = 3s);
  // True once the server closed the socket within `wait`; the close code.
  bool waitClosed(std::chrono::milliseconds wait = 3s);
  int closeCode() const;
  void close();

  // Joins with the token and config; the reply's payload.
  Json join(const std::string& topic, const std::string& token, const Json& config = Json::object());
  Json heartbeat();

 private:
  static void onMessage(SoupWebsocketConnection*, int type, GBytes* message, void* data);
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait);

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  int refusedStatus_ = 0;
  int nextRef_ = 1;
  std::deque<Json> inbox_;
};

// "realtime:nav:<uid>" and "realtime:device-routes:<uid>".
std::string navTopic(const std::string& userId);
std::string routesTopic(const std::string& userId);

}  // namespace vessa::backend_test
