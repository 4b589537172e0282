#include "backend/support/realtime_socket.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

namespace vessa::backend_test {

namespace {

std::string realtimeUrl(const std::string& baseUrl, const std::optional<std::string>& publishableKey) {
  std::string url = baseUrl + "/realtime/v1/websocket?vsn=1.0.0";
  if (publishableKey) {
    char* escaped = g_uri_escape_string(publishableKey->c_str(), nullptr, false);
    url += std::string("&apikey=") + escaped;
    g_free(escaped);
  }
  return url;
}

}  // namespace

RealtimeSocket::RealtimeSocket(const std::string& baseUrl, const std::optional<std::string>& publishableKey)
    : JsonSocket(realtimeUrl(baseUrl, publishableKey)) {}

std::string RealtimeSocket::push(const std::string& topic, const std::string& event, const Json& payload,
                                 const std::optional<std::string>& joinRef) {
  const std::string ref = std::to_string(nextRef_++);
  sendText(toJsonText(Json{{"topic", topic},
                           {"event", event},
                           {"payload", payload},
                           {"ref", ref},
                           {"join_ref", joinRef ? Json(*joinRef) : Json(nullptr)}}));
  return ref;
}

std::optional<Json> RealtimeSocket::nextOf(const std::string& topic, const std::string& event,
                                           std::chrono::milliseconds wait) {
  return nextWhere([&](const Json& frame) { return frame["topic"] == topic && frame["event"] == event; }, wait);
}

std::optional<Json> RealtimeSocket::replyTo(const std::string& ref, std::chrono::milliseconds wait) {
  return nextWhere([&](const Json& frame) { return frame["event"] == "phx_reply" && frame["ref"] == ref; }, wait);
}

Json RealtimeSocket::join(const std::string& topic, const std::string& token, const Json& config) {
  const std::string ref = push(topic, "phx_join", Json{{"config", config}, {"access_token", token}});
  const auto reply = replyTo(ref);
  if (!reply) {
    ADD_FAILURE() << "no reply to the join of " << topic;
    return nullptr;
  }
  return (*reply)["payload"];
}

Json RealtimeSocket::heartbeat() {
  const auto reply = replyTo(push("phoenix", "heartbeat", Json::object()));
  return reply ? (*reply)["payload"] : Json(nullptr);
}

std::string navTopic(const std::string& userId) { return "realtime:nav:" + userId; }
std::string routesTopic(const std::string& userId) { return "realtime:device-routes:" + userId; }

}  // namespace vessa::backend_test
