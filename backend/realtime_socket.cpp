/*
 * Connects libsoup's WebSockets to the realtime hub. A handshake first passes the key check, then
 * the socket is opened in the hub under an id, and signal handlers carry its frames and its end to
 * the hub under that id. Frames of the 2.x protocol are turned into objects on the way in and back
 * into arrays on the way out, so the hub deals in objects alone. The handlers hold the hub weakly:
 * frames that arrive after it is gone are dropped.
 */
#include "backend/realtime_socket.h"

#include <libsoup/soup.h>

#include "backend/api.h"
#include "backend/realtime_frames.h"
#include "backend/realtime_hub.h"
#include "core/memory/gobject_ptr.h"
#include "domain/devices/device_key_proof.h"

namespace vessa::backend {

namespace {

constexpr gushort kUnsupportedData = 1003;

struct KeyCheck {
  std::string publishableKey;
};

// Clients put the key in the query (browsers cannot set headers on a
// WebSocket) or in the "apikey" header.
void checkKey(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query, gpointer data) {
  const std::string& expected = static_cast<KeyCheck*>(data)->publishableKey;
  const char* fromQuery = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "apikey")) : nullptr;
  const char* fromHeader = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "apikey");
  // The query wins whenever it has the parameter: "?apikey=wrong" is refused even if the header
  // carries the right key. Returning without setting a status lets the upgrade go on.
  const char* key = fromQuery != nullptr ? fromQuery : fromHeader;
  if (key != nullptr && sameBytes(key, expected)) return;
  const ApiResponse refusal =
      ApiError(401, "PGRST000", "Invalid API key", std::nullopt, "Double check the publishable key.").response();
  soup_server_message_set_status(message, static_cast<guint>(refusal.status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  // The body is copied because `refusal` ends with this function, before the response is written
  // out.
  soup_server_message_set_response(message, refusal.contentType.c_str(), SOUP_MEMORY_COPY, refusal.body.data(),
                                   refusal.body.size());
}

// Holds its own reference to the socket, so the hub can still call it after the peer has gone; the
// state checks then turn send and close into no-ops.
class SoupRealtimeConnection final : public RealtimeConnection {
 public:
  SoupRealtimeConnection(SoupWebsocketConnection* connection, bool arrayFrames)
      : connection_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))), arrayFrames_(arrayFrames) {}

  void send(const std::string& object) override {
    if (soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    // The hub writes objects; only a 2.x client needs the array form.
    const std::string text = arrayFrames_ ? realtimeObjectFrameAsArray(object) : object;
    const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    soup_websocket_connection_send_message(connection_.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes.get());
  }

  void close(int code, const std::string& reason) override {
    if (soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_close(connection_.get(), static_cast<gushort>(code), reason.c_str());
  }

 private:
  GObjectPtr<SoupWebsocketConnection> connection_;
  // The 2.0.0 protocol: frames as arrays both ways.
  bool arrayFrames_;
};

// "vsn=2.0.0" in the socket's query; 1.0.0 (objects) otherwise.
bool speaksArrayFrames(SoupServerMessage* message) {
  const char* query = g_uri_get_query(soup_server_message_get_uri(message));
  if (query == nullptr) return false;
  const GHashTablePtr form(soup_form_decode(query));
  const auto* vsn = static_cast<const char*>(g_hash_table_lookup(form.get(), "vsn"));
  // Any 2.x version counts: "2.0.0" and "2.1" choose arrays, while "1.0.0", a bare "2" or no
  // parameter choose objects. `vsn` points into `form`, which must live until this comparison is
  // done.
  return vsn != nullptr && std::string_view(vsn).starts_with("2.");
}

// What the signal handlers of one socket hold until it closes: a reference
// of the socket's own, so it outlives the server's, and the follower.
struct FollowedSocket {
  GObjectPtr<SoupWebsocketConnection> connection;
  SocketFollower follower;
};

void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  const auto& follower = static_cast<FollowedSocket*>(data)->follower;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  // The size is passed explicitly, so zero bytes inside a frame survive; an empty frame may have a
  // null data pointer, which std::string must not be given.
  std::string frame(bytes != nullptr ? bytes : "", size);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) {
    follower.binary(std::move(frame));
    return;
  }
  follower.text(std::move(frame));
}

void onClosed(SoupWebsocketConnection* connection, gpointer data) {
  // Takes over the struct from followSocket, so it is freed on return, after the follower has
  // heard of the close. The socket's reference goes with it.
  const std::unique_ptr<FollowedSocket> followed(static_cast<FollowedSocket*>(data));
  // Removes both handlers, as they share `data`; a later signal would otherwise reach freed
  // memory.
  g_signal_handlers_disconnect_by_data(connection, data);
  followed->follower.closed();
}

void onSocket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection,
              gpointer data) {
  const auto hub = static_cast<std::weak_ptr<RealtimeHub>*>(data)->lock();
  // The server's handler can outlive the hub; a socket accepted then has nobody to serve it and is
  // told the server is going away.
  if (hub == nullptr) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    return;
  }
  // libsoup closes the socket (1009) on a bigger frame.
  soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxRealtimeFrameBytes);
  const bool arrayFrames = speaksArrayFrames(message);
  // The hub must hand out the id before the socket is followed, since each callback below captures
  // it.
  const RealtimeHub::SocketId id = hub->opened(std::make_shared<SoupRealtimeConnection>(connection, arrayFrames));
  std::weak_ptr<RealtimeHub> weak = hub;
  // The callbacks hold the hub weakly, so an open socket does not prolong its life. The binary one
  // captures `connection` as a plain pointer, which stays valid because the FollowedSocket that
  // stores the callbacks also holds a reference to it.
  followSocket(connection, SocketFollower{
                               [weak, id, arrayFrames](std::string text) {
                                 const auto held = weak.lock();
                                 if (held == nullptr) return;
                                 if (arrayFrames) {
                                   // Not an array frame: the hub refuses what it cannot read.
                                   text = realtimeArrayFrameAsObject(text).value_or(std::string());
                                 }
                                 held->received(id, std::move(text));
                               },
                               [weak, id, arrayFrames, connection](std::string bytes) {
                                 // Protocol 2.0.0 sends a broadcast of JSON as a binary frame.
                                 auto frame = arrayFrames ? realtimeBinaryBroadcastAsObject(bytes) : std::nullopt;
                                 // Reached by each binary frame of a 1.0.0 client, and by a 2.x
                                 // one that is no readable broadcast. An unreadable text frame, by
                                 // contrast, goes to the hub as an empty string and does not close
                                 // the socket here.
                                 if (!frame) {
                                   soup_websocket_connection_close(connection, kUnsupportedData,
                                                                   "frames are JSON text");
                                   return;
                                 }
                                 if (const auto held = weak.lock()) held->received(id, std::move(*frame));
                               },
                               [weak, id] {
                                 // Runs whichever side closed the socket, so the hub forgets the
                                 // id even after a close of its own.
                                 if (const auto held = weak.lock()) held->closed(id);
                               }});
}

}  // namespace

std::shared_ptr<RealtimeConnection> soupRealtimeConnection(SoupWebsocketConnection* connection) {
  // Sockets wrapped here are written to in objects, with no array conversion.
  return std::make_shared<SoupRealtimeConnection>(connection, false);
}

SoupWebsocketConnection* takeUpgradedSocket(SoupServerMessage* message, bool keep, std::uint64_t maxIncomingPayload) {
  // Keeps the message alive past the steal, as its URI and headers are still read below.
  const GObjectPtr<SoupServerMessage> held(SOUP_SERVER_MESSAGE(g_object_ref(message)));
  const GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(message));
  // The connection had already gone, so there is nothing to close.
  if (stream == nullptr) return nullptr;
  if (!keep) {
    g_io_stream_close(stream.get(), nullptr, nullptr);
    return nullptr;
  }
  SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
  // The handshake is already done, so the stream is wrapped as the server's end at once. `stream`
  // drops its own reference on return; the new socket keeps one.
  SoupWebsocketConnection* connection = soup_websocket_connection_new(
      stream.get(), soup_server_message_get_uri(message), SOUP_WEBSOCKET_CONNECTION_SERVER,
      soup_message_headers_get_one(requestHeaders, "Origin"), nullptr, nullptr);
  soup_websocket_connection_set_max_incoming_payload_size(connection, maxIncomingPayload);
  return connection;
}

void followSocket(SoupWebsocketConnection* connection, SocketFollower follower) {
  GObjectPtr<SoupWebsocketConnection> own(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
  // Owned by the "closed" handler from here on: onClosed is what deletes it.
  auto* held = new FollowedSocket{std::move(own), std::move(follower)};
  g_signal_connect(connection, "message", G_CALLBACK(onMessage), held);
  g_signal_connect(connection, "closed", G_CALLBACK(onClosed), held);
}

void addRealtimeSocket(SoupServer* server, const std::string& proxyBasePath, const std::string& publishableKey,
                       const std::shared_ptr<RealtimeHub>& hub) {
  // Each path gets its own KeyCheck and weak pointer, freed by the server through the deleters
  // when it drops the handler.
  for (const std::string& path : {std::string(kRealtimePath), proxyBasePath + kRealtimePath}) {
    // The plain handler runs first; the status it sets refuses the upgrade.
    soup_server_add_handler(server, path.c_str(), checkKey, new KeyCheck{publishableKey},
                            [](gpointer data) { delete static_cast<KeyCheck*>(data); });
    soup_server_add_websocket_handler(server, path.c_str(), nullptr, nullptr, onSocket,
                                      new std::weak_ptr<RealtimeHub>(hub),
                                      [](gpointer data) { delete static_cast<std::weak_ptr<RealtimeHub>*>(data); });
  }
}

}  // namespace vessa::backend
