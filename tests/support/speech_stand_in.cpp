/*
 * Runs a libsoup WebSocket server on loopback, on the main context that is the thread's default at
 * construction, so that loop has to turn before a client gets anything. The upgrade callback notes
 * the credentials, keeps a reference to the connection and hooks up the message callback. That one
 * stores each text frame and picks the scripted answer by the frame's type. Tests then read the
 * stored state through the accessors.
 */
#include "support/speech_stand_in.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>

namespace vessa::test {

namespace {

using Json = nlohmann::ordered_json;

void sendTo(SoupWebsocketConnection* connection, const Json& frame) {
  // connections_ also keeps sockets that have ended, and libsoup accepts text only on an open one,
  // so send() relies on this check to pass over them.
  if (soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
  soup_websocket_connection_send_text(connection, frame.dump().c_str());
}

}  // namespace

SpeechStandIn::SpeechStandIn(SpeechScript script) : script_(std::move(script)), server_(soup_server_new(nullptr, nullptr)) {
  soup_server_add_websocket_handler(server_, "/functions/v1/vessa_link-asr", nullptr, nullptr,
                                    reinterpret_cast<SoupServerWebsocketCallback>(&SpeechStandIn::onSocket), this,
                                    nullptr);
  GError* error = nullptr;
  // Port 0 lets the kernel pick a free port; the number is read back from the server's own address
  // list below.
  soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

SpeechStandIn::~SpeechStandIn() {
  // The message handlers hold a raw pointer to this object, so they are disconnected before the
  // reference goes: a connection that something else still holds must not call back into a
  // destroyed object.
  for (auto* connection : connections_) {
    g_signal_handlers_disconnect_by_data(connection, this);
    g_object_unref(connection);
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string SpeechStandIn::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> SpeechStandIn::types() const {
  std::vector<std::string> types;
  for (const auto& frame : frames_) types.push_back(frame.value("type", ""));
  return types;
}

std::size_t SpeechStandIn::countOf(const std::string& type) const {
  const auto all = types();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), type));
}

std::string SpeechStandIn::header(const std::string& name) const {
  const auto found = headers_.find(name);
  return found == headers_.end() ? "" : found->second;
}

// Connections are never dropped from the list, so the count only grows. A socket in the middle of
// its closing handshake counts too, as it is no longer open.
std::size_t SpeechStandIn::closedConnections() const {
  return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [](auto* connection) {
    return soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN;
  }));
}

void SpeechStandIn::send(const Json& frame) {
  for (auto* connection : connections_) sendTo(connection, frame);
}

void SpeechStandIn::onSocket(SoupServer*, void* message, const char*, SoupWebsocketConnection* connection,
                             void* data) {
  auto* self = static_cast<SpeechStandIn*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(static_cast<SoupServerMessage*>(message));
  // Cleared so that a second upgrade without an apikey does not show the first one's. The map is
  // keyed by the spellings below, so header("authorization") finds nothing.
  self->headers_.clear();
  for (const char* name : {"Authorization", "apikey"}) {
    const char* value = soup_message_headers_get_one(headers, name);
    if (value != nullptr) self->headers_[name] = value;
  }
  // Own reference, released in the destructor: it keeps the connection alive after this callback
  // and lets its state be read after it closes.
  self->connections_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
  g_signal_connect(connection, "message", G_CALLBACK(&SpeechStandIn::onMessage), self);
}

void SpeechStandIn::onMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* data) {
  auto* self = static_cast<SpeechStandIn*>(data);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(bytes), &size));
  self->frames_.push_back(Json::parse(std::string_view(text, size)));
  const std::string kind = self->frames_.back().value("type", "");
  // The position is shared by all connections and never rewound. With two partials, the first two
  // appends are answered and a third gets silence, even on a new socket.
  if (kind == "input_audio_buffer.append" && self->nextPartial_ < self->script_.partials.size()) {
    sendTo(connection, Json{{"type", "conversation.item.input_audio_transcription.text"},
                            {"text", self->script_.partials[self->nextPartial_++]},
                            {"stash", ""}});
  } else if (kind == "input_audio_buffer.commit" && self->script_.transcript) {
    sendTo(connection,
           Json{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", *self->script_.transcript}});
  } else if (kind == "session.finish" && self->script_.answersFinish) {
    sendTo(connection, Json{{"type", "session.finished"}});
  }
}

}  // namespace vessa::test
