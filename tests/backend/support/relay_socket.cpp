#include "backend/support/relay_socket.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "backend/support/json_socket.h"

namespace vessa::backend_test {

RelaySocket::RelaySocket(const std::string& url, const std::optional<std::string>& accessToken,
                         const std::optional<std::string>& installationId) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (accessToken) headers.emplace_back("Authorization", "Bearer " + *accessToken);
  if (installationId) headers.emplace_back("x-vessa-installation-id", *installationId);
  session_ = soup_session_new();
  // Past the relay's own bound, so that what it would refuse can be sent.
  connection_ = connectTestSocket(session_, url, headers, 1024 * 1024, refusedStatus_);
  if (connection_ != nullptr) g_signal_connect(connection_, "message", G_CALLBACK(&RelaySocket::onMessage), this);
}

RelaySocket::~RelaySocket() {
  close();
  dropTestSocket(connection_, this);
  g_object_unref(session_);
}

void RelaySocket::onMessage(SoupWebsocketConnection*, int type, GBytes* message, void* data) {
  auto* socket = static_cast<RelaySocket*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  std::string frame(bytes != nullptr ? bytes : "", size);
  (type == SOUP_WEBSOCKET_DATA_TEXT ? socket->texts_ : socket->binaries_).push_back(std::move(frame));
}

bool RelaySocket::isOpen() const {
  return connection_ != nullptr && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
}

void RelaySocket::sendText(const std::string& text) {
  ASSERT_TRUE(isOpen());
  soup_websocket_connection_send_text(connection_, text.c_str());
}

void RelaySocket::sendBinary(const std::string& bytes) {
  ASSERT_TRUE(isOpen());
  soup_websocket_connection_send_binary(connection_, bytes.data(), bytes.size());
}

std::optional<Json> RelaySocket::nextText(std::chrono::milliseconds wait) {
  pumpDefaultContext([&] { return !texts_.empty(); }, wait);
  if (texts_.empty()) return std::nullopt;
  const std::string frame = std::move(texts_.front());
  texts_.pop_front();
  return parseJson(frame);
}

std::vector<std::string> RelaySocket::nextBinary(std::size_t count, std::chrono::milliseconds wait) {
  pumpDefaultContext([&] { return binaries_.size() >= count; }, wait);
  std::vector<std::string> frames;
  while (!binaries_.empty() && frames.size() < count) {
    frames.push_back(std::move(binaries_.front()));
    binaries_.pop_front();
  }
  return frames;
}

bool RelaySocket::waitClosed(std::chrono::milliseconds wait) {
  if (connection_ == nullptr) return true;
  return pumpDefaultContext(
      [&] { return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED; }, wait);
}

std::pair<int, std::string> RelaySocket::closeWith(std::chrono::milliseconds wait) {
  if (connection_ == nullptr || !waitClosed(wait)) return {0, ""};
  const char* reason = soup_websocket_connection_get_close_data(connection_);
  return {soup_websocket_connection_get_close_code(connection_), reason != nullptr ? reason : ""};
}

void RelaySocket::close(int code, const std::string& reason) {
  if (!isOpen()) return;
  soup_websocket_connection_close(connection_, static_cast<gushort>(code), reason.empty() ? nullptr : reason.c_str());
}

}  // namespace vessa::backend_test
