/*
 * Turns a request on the speech path into a WebSocket once its caller has been checked. onRequest
 * pauses the message and starts admitThenUpgrade, which waits for the check and then writes a
 * refusal or the handshake answer. When the 101 is out, onUpgradeWritten takes the connection,
 * registers it with the sessions, routes its frames there and starts a second check. The sessions
 * are held weakly between these steps, so a callback that outlives them does nothing.
 */
#include "backend/speech_socket.h"

#include <libsoup/soup.h>

#include "backend/api.h"
#include "backend/realtime_socket.h"
#include "backend/speech_access.h"
#include "backend/speech_sessions.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa::backend {

namespace {

// Frames between kMaxSpeechFrameBytes and this are refused with an error
// event the client can show; libsoup closes the socket (1009) on bigger ones
// without reading them whole.
constexpr guint64 kMaxIncomingPayload = 1024 * 1024;
// Marks a message whose client left during the caller check; what counts is that the value is not
// null.
const char* const kGoneKey = "vessa-speech-gone";

// Shared by the handlers and the upgrades under way, so a check still running keeps it alive after
// a handler is removed.
struct Route {
  SpeechAdmit admit;
  std::weak_ptr<SpeechSessions> sessions;
};

void answer(SoupServerMessage* message, const ApiResponse& response) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  // The connection is not kept for another request after a refusal.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  // The body is copied because the response may be gone before libsoup writes it.
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

// An admitted caller's upgrade, waiting for its 101 answer to be written.
struct Upgrading {
  std::shared_ptr<Route> route;
  // Kept after the first check because checkAgain needs the same headers.
  ApiRequest request;
  SpeechAccess access;
};

// A sign-out committed after the first check may have been told to the
// sessions before this socket was among them; checked once more now that it
// is, any later one reaches it.
Task<void> checkAgain(std::shared_ptr<Route> route, ApiRequest request, SpeechSessions::SocketId id) {
  SpeechAdmission admission;
  try {
    admission = co_await route->admit(std::move(request));
  } catch (const std::exception& error) {
    logFailure("speech", "caller check", error.what());
    co_return;
  }
  if (!admission.refusal) co_return;
  if (const auto sessions = route->sessions.lock()) sessions->signInEnded(id);
}

// As libsoup's own WebSocket handler does once the 101 is out: the
// connection leaves the HTTP server and becomes the socket.
void onUpgradeWritten(SoupServerMessage* message, gpointer data) {
  // Moved out first: the disconnect below runs the deleter that frees what `data` points to.
  Upgrading upgrading = std::move(*static_cast<Upgrading*>(data));
  // Frees `data` too.
  g_signal_handlers_disconnect_by_data(message, data);
  const auto sessions = upgrading.route->sessions.lock();
  const GObjectPtr<SoupWebsocketConnection> connection(
      takeUpgradedSocket(message, sessions != nullptr, kMaxIncomingPayload));
  // This return also guards the use of `sessions` below, which has no null check of its own;
  // takeUpgradedSocket was told whether they exist.
  if (connection == nullptr) return;
  // Comes before followSocket because the callbacks carry the id it returns.
  const SpeechSessions::SocketId id = sessions->opened(soupRealtimeConnection(connection.get()), upgrading.access);
  // A strong pointer in the callbacks would let an open socket keep the sessions alive.
  std::weak_ptr<SpeechSessions> weak = sessions;
  followSocket(connection.get(), SocketFollower{[weak, id](std::string text) {
                                                   if (const auto held = weak.lock()) held->received(id, std::move(text));
                                                 },
                                                 [weak, id](std::string) {
                                                   if (const auto held = weak.lock()) held->receivedBinary(id);
                                                 },
                                                 [weak, id] {
                                                   if (const auto held = weak.lock()) held->closed(id);
                                                 }});
  spawn(checkAgain(upgrading.route, std::move(upgrading.request), id), "speech caller check");
}

// The parameters are values, not references: the coroutine goes on after onRequest has returned,
// and its own reference keeps the message valid even if the client leaves.
Task<void> admitThenUpgrade(std::shared_ptr<Route> route, GObjectPtr<SoupServerMessage> message, ApiRequest request) {
  SpeechAdmission admission;
  try {
    // Passes a copy, as the request is moved on to the second check later.
    admission = co_await route->admit(request);
  } catch (const std::exception& error) {
    logFailure("speech", "caller check", error.what());
    // A check that throws becomes an ordinary refusal; the client sees a general 500 and the cause
    // goes to the log.
    admission.refusal = ApiError(500, "XX000", "Internal server error").response();
  }
  // With the client gone there is nobody to answer, so the message is neither filled in nor
  // resumed.
  if (g_object_get_data(G_OBJECT(message.get()), kGoneKey) != nullptr) co_return;
  if (admission.refusal) {
    // On success this sets the 101 answer; on failure libsoup has set an error status itself, so
    // both cases just go on to the unpause.
    answer(message.get(), *admission.refusal);
  } else if (soup_websocket_server_process_handshake(message.get(), nullptr, nullptr, nullptr, nullptr)) {
    auto* upgrading = new Upgrading{route, std::move(request), std::move(admission.access)};
    // Connected before the unpause so that the signal cannot be missed. The deleter also frees the
    // state when the message goes away before its 101 is written.
    g_signal_connect_data(
        message.get(), "wrote-informational", G_CALLBACK(onUpgradeWritten), upgrading,
        [](gpointer data, GClosure*) { delete static_cast<Upgrading*>(data); }, static_cast<GConnectFlags>(0));
  }
  soup_server_message_unpause(message.get());
}

// An absent header gives none, one with an empty value an empty text.
std::optional<std::string> headerOf(SoupServerMessage* message, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto& route = *static_cast<std::shared_ptr<Route>*>(data);
  GErrorPtr notWebSocket;
  // Checked before anything else, so a plain HTTP request gets its 400 without costing a caller
  // check.
  if (!soup_websocket_server_check_handshake(message, nullptr, nullptr, nullptr, outPtr(notWebSocket))) {
    answer(message, ApiError(400, "PGRST000", "The speech function is a WebSocket").response());
    return;
  }
  ApiRequest request;
  request.method = soup_server_message_get_method(message);
  // The check sees the method and these two headers, nothing else of the request.
  for (const char* name : {"apikey", "authorization"}) {
    if (auto value = headerOf(message, name)) request.headers.emplace_back(name, std::move(*value));
  }
  g_signal_connect(message, "disconnected", G_CALLBACK(+[](SoupServerMessage* gone, gpointer) {
                     g_object_set_data(G_OBJECT(gone), kGoneKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // Without the pause libsoup would send a response as soon as this handler returned, before the
  // check had decided.
  soup_server_message_pause(message);
  spawn(admitThenUpgrade(route, GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
                         std::move(request)),
        "speech upgrade");
}

}  // namespace

void addSpeechSocket(SoupServer* server, const std::string& proxyBasePath, SpeechAdmit admit,
                     const std::shared_ptr<SpeechSessions>& sessions) {
  const auto route = std::make_shared<Route>(Route{std::move(admit), sessions});
  for (const std::string& path : {std::string(kSpeechPath), proxyBasePath + kSpeechPath}) {
    // Every registration owns a shared_ptr of its own on the heap, so the two deleters do not free
    // the same one.
    soup_server_add_handler(server, path.c_str(), onRequest, new std::shared_ptr<Route>(route),
                            [](gpointer data) { delete static_cast<std::shared_ptr<Route>*>(data); });
  }
}

}  // namespace vessa::backend
