#include "backend/support/json_socket.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

namespace vessa::backend_test {

SoupWebsocketConnection* connectTestSocket(SoupSession* session, const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& headers,
                                           std::uint64_t maxIncomingPayload, int& refusedStatus) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_message_get_request_headers(message), name.c_str(), value.c_str());
  }
  struct Outcome {
    bool done = false;
    SoupWebsocketConnection* connection = nullptr;
  } outcome;
  soup_session_websocket_connect_async(
      session, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        out->done = true;
      },
      &outcome);
  pumpDefaultContext([&] { return outcome.done; }, 5s);
  if (outcome.connection == nullptr) {
    refusedStatus = static_cast<int>(soup_message_get_status(message));
  } else {
    soup_websocket_connection_set_max_incoming_payload_size(outcome.connection, maxIncomingPayload);
  }
  g_object_unref(message);
  return outcome.connection;
}

void dropTestSocket(SoupWebsocketConnection* connection, void* data) {
  if (connection == nullptr) return;
  g_signal_handlers_disconnect_by_data(connection, data);
  pumpDefaultContext([&] { return soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_CLOSED; },
                     1s);
  g_object_unref(connection);
}

bool pumpDefaultContext(const std::function<bool()>& done, std::chrono::milliseconds wait) {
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

JsonSocket::JsonSocket(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) {
  session_ = soup_session_new();
  // Frames as big as the servers take.
  connection_ = connectTestSocket(session_, url, headers, 1024 * 1024, refusedStatus_);
  if (connection_ != nullptr) g_signal_connect(connection_, "message", G_CALLBACK(&JsonSocket::onMessage), this);
}

JsonSocket::~JsonSocket() {
  close();
  dropTestSocket(connection_, this);
  g_object_unref(session_);
}

void JsonSocket::onMessage(SoupWebsocketConnection*, int, GBytes* message, void* data) {
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  static_cast<JsonSocket*>(data)->inbox_.push_back(parseJson(std::string_view(bytes, size)));
}

bool JsonSocket::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  return pumpDefaultContext(done, wait);
}

bool JsonSocket::isOpen() const {
  return connection_ != nullptr && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
}

void JsonSocket::sendText(const std::string& text) {
  ASSERT_TRUE(isOpen());
  soup_websocket_connection_send_text(connection_, text.c_str());
}

void JsonSocket::sendBinary(const std::string& bytes) {
  ASSERT_TRUE(isOpen());
  soup_websocket_connection_send_binary(connection_, bytes.data(), bytes.size());
}

std::optional<Json> JsonSocket::next(std::chrono::milliseconds wait) {
  pumpUntil([&] { return !inbox_.empty(); }, wait);
  if (inbox_.empty()) return std::nullopt;
  Json frame = std::move(inbox_.front());
  inbox_.pop_front();
  return frame;
}

std::optional<Json> JsonSocket::nextWhere(const std::function<bool(const Json&)>& matches,
                                          std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if (matches(*frame)) return frame;
  }
}

bool JsonSocket::waitClosed(std::chrono::milliseconds wait) {
  if (connection_ == nullptr) return true;
  return pumpUntil([&] { return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED; },
                   wait);
}

int JsonSocket::closeCode() const {
  return connection_ != nullptr ? soup_websocket_connection_get_close_code(connection_) : 0;
}

void JsonSocket::close() {
  if (isOpen()) soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
}

}  // namespace vessa::backend_test
