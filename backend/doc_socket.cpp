/*
 * Admits and upgrades document sockets by hand, because the caller check must finish before the
 * 101 goes out. onDocRequest pauses the message and spawns admitDocThenUpgrade, which awaits the
 * check, takes a place in the sessions and prepares either a refusal or the handshake. Unpausing
 * writes that answer, and once a 101 is out onDocUpgradeWritten turns the connection into a socket
 * whose events go to the sessions. The sessions are held weakly between these steps, so they may
 * vanish at any wait and are locked again after it.
 */
#include "backend/doc_socket.h"

#include <libsoup/soup.h>

#include <string_view>
#include <utility>

#include "backend/api.h"
#include "backend/doc_sessions.h"
#include "backend/doc_store.h"
#include "backend/realtime_socket.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::backend {

namespace {

// Frames up to twice the cap are read and refused with 1009; libsoup drops
// the connection under a bigger one without reading it whole.
constexpr guint64 kMaxIncomingDocPayload = 2 * kMaxDocFrameBytes;
// A peer that vanished without closing is noticed once a ping cannot go out.
constexpr guint kDocKeepaliveSeconds = 30;
const char* const kDocGoneKey = "vessa-doc-gone";

struct DocRoute {
  DocAdmit admit;
  std::weak_ptr<DocSessions> sessions;
  std::string proxyBasePath;
};

class SoupDocConnection final : public DocConnection {
 public:
  explicit SoupDocConnection(SoupWebsocketConnection* connection)
      : connection_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))) {}

  void send(std::string_view message) override {
    // A frame for a socket that is closing or closed is dropped silently; libsoup accepts sends
    // only in the open state.
    if (soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_send_binary(connection_.get(), message.data(), message.size());
  }

  void close(int code, const std::string& reason) override {
    if (soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_close(connection_.get(), static_cast<gushort>(code),
                                    reason.empty() ? nullptr : reason.c_str());
  }

 private:
  GObjectPtr<SoupWebsocketConnection> connection_;
};

void answerDocUpgrade(SoupServerMessage* message, const ApiResponse& response) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  // Copied because the response may be gone before libsoup writes the body, which happens after
  // the message is unpaused.
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

// An admitted socket's place in the sessions until its socket opens; an
// upgrade that fails on the way, however it fails, gives it back.
class AdmittedPlace {
 public:
  AdmittedPlace(std::weak_ptr<DocSessions> sessions, DocSessions::SocketId id)
      : sessions_(std::move(sessions)), id_(id) {}
  // Zero means no place is held. The source is zeroed so that its destructor does not give back
  // the place that moved here.
  AdmittedPlace(AdmittedPlace&& other) noexcept
      : sessions_(std::move(other.sessions_)), id_(std::exchange(other.id_, 0)) {}
  AdmittedPlace& operator=(AdmittedPlace&&) = delete;
  ~AdmittedPlace() {
    if (id_ == 0) return;
    if (const auto sessions = sessions_.lock()) sessions->closed(id_);
  }
  DocSessions::SocketId take() { return std::exchange(id_, 0); }

 private:
  std::weak_ptr<DocSessions> sessions_;
  DocSessions::SocketId id_ = 0;
};

// An admitted upgrade, waiting for its 101 answer to be written.
struct DocUpgrading {
  std::weak_ptr<DocSessions> sessions;
  AdmittedPlace place;
};

// As libsoup's own WebSocket handler does once the 101 is out: the
// connection leaves the HTTP server and becomes the socket.
void onDocUpgradeWritten(SoupServerMessage* message, gpointer data) {
  // Moved to the stack first, since the disconnect releases what data points to. From here an
  // early return gives the place back through its destructor.
  DocUpgrading upgrading = std::move(*static_cast<DocUpgrading*>(data));
  // Frees `data` too.
  g_signal_handlers_disconnect_by_data(message, data);
  const auto sessions = upgrading.sessions.lock();
  // A null result must cover the case of missing sessions, as they are used unchecked at the end.
  const GObjectPtr<SoupWebsocketConnection> connection(
      takeUpgradedSocket(message, sessions != nullptr, kMaxIncomingDocPayload));
  if (connection == nullptr) return;
  soup_websocket_connection_set_keepalive_interval(connection.get(), kDocKeepaliveSeconds);
  // From here the closed callback below gives the place back; left in the guard, the id would be
  // reported closed on return as well.
  const DocSessions::SocketId id = upgrading.place.take();
  std::weak_ptr<DocSessions> weak = sessions;
  followSocket(connection.get(), SocketFollower{[](std::string) {},
                                                [weak, id](std::string bytes) {
                                                  const auto live = weak.lock();
                                                  if (live != nullptr) live->received(id, std::move(bytes));
                                                },
                                                [weak, id] {
                                                  if (const auto live = weak.lock()) live->closed(id);
                                                }});
  // The callbacks are attached first, so a close made while the sessions take the socket in is
  // still heard.
  sessions->opened(id, std::make_shared<SoupDocConnection>(connection.get()));
}

// The parameters are taken by value because the coroutine outlives the request handler's
// arguments.
Task<void> admitDocThenUpgrade(std::shared_ptr<DocRoute> route, GObjectPtr<SoupServerMessage> message,
                               std::string token, std::string docId) {
  DocAdmission admission;
  // An exception that escaped here would skip the unpause and leave the client waiting, so it
  // becomes a 500.
  try {
    admission = co_await route->admit(std::move(token), std::move(docId));
  } catch (const std::exception& error) {
    logFailure("docs", "caller check", error.what());
    admission.refusal = ApiError(500, "XX000", "Internal server error").response();
  }
  const auto sessions = route->sessions.lock();
  if (!admission.refusal && sessions == nullptr) {
    admission.refusal = ApiError(503, "PGRST000", "Server stopping").response();
  }
  std::optional<AdmittedPlace> place;
  // Taken before the check for a vanished client, so that the early return below gives the place
  // back.
  if (!admission.refusal) place.emplace(sessions, sessions->admitted(admission));
  if (g_object_get_data(G_OBJECT(message.get()), kDocGoneKey) != nullptr) co_return;
  if (admission.refusal) {
    answerDocUpgrade(message.get(), *admission.refusal);
  } else if (soup_websocket_server_process_handshake(message.get(), nullptr, nullptr, nullptr, nullptr)) {
    // The signal connection owns this: if the message goes away before the 101 is written, the
    // closure's notify deletes it and the place is given back. If the handshake fails instead, the
    // place is released when the coroutine ends.
    auto* upgrading = new DocUpgrading{sessions, std::move(*place)};
    g_signal_connect_data(
        message.get(), "wrote-informational", G_CALLBACK(onDocUpgradeWritten), upgrading,
        [](gpointer data, GClosure*) { delete static_cast<DocUpgrading*>(data); }, static_cast<GConnectFlags>(0));
  }
  soup_server_message_unpause(message.get());
}

// "/doc/<id>", or the same below the proxy path; empty otherwise.
std::string docIdOf(std::string_view path, const std::string& proxyBasePath) {
  // With the base "/app", "/app/doc/a1" becomes "/doc/a1" and yields "a1". An empty base removes
  // nothing.
  if (path.starts_with(proxyBasePath + kDocPath + "/")) path.remove_prefix(proxyBasePath.size());
  const std::string prefix = std::string(kDocPath) + "/";
  if (!path.starts_with(prefix)) return {};
  return std::string(path.substr(prefix.size()));
}

void onDocRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
  const auto& route = *static_cast<std::shared_ptr<DocRoute>*>(data);
  GErrorPtr notWebSocket;
  if (!soup_websocket_server_check_handshake(message, nullptr, nullptr, nullptr, outPtr(notWebSocket))) {
    answerDocUpgrade(message, ApiError(400, "PGRST000", "A live document is a WebSocket").response());
    return;
  }
  const char* token = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  g_signal_connect(message, "disconnected", G_CALLBACK(+[](SoupServerMessage* gone, gpointer) {
                     g_object_set_data(G_OBJECT(gone), kDocGoneKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // Without the pause libsoup would answer as soon as this handler returns. It comes before the
  // spawn, whose coroutine may reach the unpause without ever waiting.
  soup_server_message_pause(message);
  spawn(admitDocThenUpgrade(route, GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
                            token != nullptr ? token : "", docIdOf(path, route->proxyBasePath)),
        "live document upgrade");
}

}  // namespace

void addDocSocket(SoupServer* server, const std::string& proxyBasePath, DocAdmit admit,
                  const std::shared_ptr<DocSessions>& sessions) {
  const auto route = std::make_shared<DocRoute>(DocRoute{std::move(admit), sessions, proxyBasePath});
  for (const std::string& path : {std::string(kDocPath), proxyBasePath + kDocPath}) {
    // Each handler owns its own heap copy of the shared pointer, freed with the handler; upgrades
    // in flight hold further copies, so the route outlives both.
    soup_server_add_handler(server, path.c_str(), onDocRequest, new std::shared_ptr<DocRoute>(route),
                            [](gpointer data) { delete static_cast<std::shared_ptr<DocRoute>*>(data); });
  }
}

}  // namespace vessa::backend
