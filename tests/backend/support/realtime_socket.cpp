#include "backend/support/realtime_socket.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>

namespace vessa::backend_test {

RealtimeSocket::RealtimeSocket(const std::string& baseUrl, const std::optional<std::string>& publishableKey) {
  session_ = soup_session_new();
  std::string url = baseUrl + "/realtime/v1/websocket?vsn=1.0.0";
  if (publishableKey) {
    char* escaped = g_uri_escape_string(publishableKey->c_str(), nullptr, false);
    url += std::string("&apikey=") + escaped;
    g_free(escaped);
  }
  SoupMessage* message = soup_message_new("GET", url.c_str());
  struct Outcome {
    bool done = false;
    SoupWebsocketConnection* connection = nullptr;
  } outcome;
  soup_session_websocket_connect_async(
      session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        out->done = true;
      },
      &outcome);
  pumpUntil([&] { return outcome.done; }, 5s);
  connection_ = outcome.connection;
  if (connection_ == nullptr) {
    refusedStatus_ = static_cast<int>(soup_message_get_status(message));
  } else {
    // Frames as big as the server takes.
    soup_websocket_connection_set_max_incoming_payload_size(connection_, 1024 * 1024);
    g_signal_connect(connection_, "message", G_CALLBACK(&RealtimeSocket::onMessage), this);
  }
  g_object_unref(message);
}

RealtimeSocket::~RealtimeSocket() {
  close();
  if (connection_ != nullptr) {
    g_signal_handlers_disconnect_by_data(connection_, this);
    pumpUntil([&] { return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED; }, 1s);
    g_object_unref(connection_);
  }
  g_object_unref(session_);
}

void RealtimeSocket::onMessage(SoupWebsocketConnection*, int, GBytes* message, void* data) {
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  static_cast<RealtimeSocket*>(data)->inbox_.push_back(parseJson(std::string_view(bytes, size)));
}

bool RealtimeSocket::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    bool woke = false;
    const guint wake = g_timeout_add(
        10,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &woke);
    g_main_context_iteration(nullptr, TRUE);
    if (!woke) g_source_remove(wake);
  }
  return true;
}

bool RealtimeSocket::isOpen() const {
  return connection_ != nullptr && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
}

void RealtimeSocket::sendText(const std::string& text) {
  ASSERT_TRUE(isOpen());
  soup_websocket_connection_send_text(connection_, text.c_str());
}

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

std::optional<Json> RealtimeSocket::next(std::chrono::milliseconds wait) {
  pumpUntil([&] { return !inbox_.empty(); }, wait);
  if (inbox_.empty()) return std::nullopt;
  Json frame = std::move(inbox_.front());
  inbox_.pop_front();
  return frame;
}

std::optional<Json> RealtimeSocket::nextOf(const std::string& topic, const std::string& event,
                                           std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if ((*frame)["topic"] == topic && (*frame)["event"] == event) return frame;
  }
}

std::optional<Json> RealtimeSocket::replyTo(const std::string& ref, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if ((*frame)["event"] == "phx_reply" && (*frame)["ref"] == ref) return frame;
  }
}

bool RealtimeSocket::waitClosed(std::chrono::milliseconds wait) {
  if (connection_ == nullptr) return true;
  return pumpUntil([&] { return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED; },
                   wait);
}

int RealtimeSocket::closeCode() const {
  return connection_ != nullptr ? soup_websocket_connection_get_close_code(connection_) : 0;
}

void RealtimeSocket::close() {
  if (isOpen()) soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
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
