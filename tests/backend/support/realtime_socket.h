#pragma once

// A raw realtime socket for the server's tests: frames as JSON, read with a
// bound on real time. Blocking, on the test thread's default main context.

#include <chrono>
#include <optional>
#include <string>

#include "backend/support/json_socket.h"

namespace vessa::backend_test {

class RealtimeSocket : public JsonSocket {
 public:
  // `baseUrl` is the server's http base (direct or proxy); the key goes in
  // the query as clients send it, none sends none.
  RealtimeSocket(const std::string& baseUrl, const std::optional<std::string>& publishableKey);

  // Sends {topic, event, payload, ref, join_ref} with a fresh ref; the ref.
  std::string push(const std::string& topic, const std::string& event, const Json& payload,
                   const std::optional<std::string>& joinRef = std::nullopt);
  // The next frame of this event on this topic within `wait`, skipping others.
  std::optional<Json> nextOf(const std::string& topic, const std::string& event,
                             std::chrono::milliseconds wait = 3s);
  // The reply to the push with this ref, skipping other frames.
  std::optional<Json> replyTo(const std::string& ref, std::chrono::milliseconds wait = 3s);

  // Joins with the token and config; the reply's payload.
  Json join(const std::string& topic, const std::string& token, const Json& config = Json::object());
  Json heartbeat();

 private:
  int nextRef_ = 1;
};

// "realtime:nav:<uid>" and "realtime:device-routes:<uid>".
std::string navTopic(const std::string& userId);
std::string routesTopic(const std::string& userId);

}  // namespace vessa::backend_test
