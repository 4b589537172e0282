/*
 * Turns HTTP upgrade requests on the relay's paths into sockets of a RelayHub. A request is
 * checked and paused, a coroutine has its caller admitted and, on the accept route, claims the
 * session, and then a refusal or the 101 answer is prepared. Once the 101 is out, the connection
 * is taken from the server, opened in the hub under its role and followed, so that its frames and
 * its close reach the hub by id. The hub is held weakly between these stages, and each one looks
 * whether it still lives.
 */
#include "backend/relay_sockets.h"

#include <libsoup/soup.h>

#include <string_view>
#include <utility>

#include "backend/api.h"
#include "backend/backend.h"
#include "backend/realtime_socket.h"
#include "backend/relay_access.h"
#include "backend/relay_hub.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::backend {

namespace {

// Set on a message whose client disconnected while its caller was being checked;
// admitRelayThenUpgrade reads it after the wait.
const char* const kRelayGoneKey = "vessa-relay-gone";

// What one route needs for each of its requests. It is shared by the handlers of its two paths and
// by the coroutines they start, and its weak pointer keeps none of them from letting the hub go.
struct RelayRoute {
  RelayRole role;
  RelayAdmit admit;
  std::weak_ptr<RelayHub> hub;
};

// Holds its own reference to the connection, so the hub can go on calling it after the socket has
// closed; the calls then do nothing.
class SoupRelayConnection final : public RelayConnection {
 public:
  explicit SoupRelayConnection(SoupWebsocketConnection* connection)
      : connection_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))) {}

  void sendText(const std::string& text) override {
    if (!isOpen()) return;
    // libsoup reads the text up to a zero byte, which suits the JSON the hub sends; binary data
    // goes with its length instead.
    soup_websocket_connection_send_text(connection_.get(), text.c_str());
  }

  void sendBinary(std::string_view bytes) override {
    if (!isOpen()) return;
    soup_websocket_connection_send_binary(connection_.get(), bytes.data(), bytes.size());
  }

  void close(int code, const std::string& reason) override {
    if (!isOpen()) return;
    soup_websocket_connection_close(connection_.get(), static_cast<gushort>(code),
                                    reason.empty() ? nullptr : reason.c_str());
  }

 private:
  // A socket whose close has begun no longer counts as open, so a second close is dropped like a
  // late send.
  bool isOpen() const { return soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN; }

  GObjectPtr<SoupWebsocketConnection> connection_;
};

// The close a socket ended with, as its peer can be sent it: a close frame
// without a code reads as a normal close, a dropped connection as going away.
std::pair<int, std::string> passableClose(SoupWebsocketConnection* connection) {
  const int code = soup_websocket_connection_get_close_code(connection);
  const char* reason = soup_websocket_connection_get_close_data(connection);
  // 1005 stands for a close frame without a code and may not itself be sent, so the peer gets
  // 1000.
  if (code == 0 || code == SOUP_WEBSOCKET_CLOSE_NO_STATUS) return {SOUP_WEBSOCKET_CLOSE_NORMAL, ""};
  // Codes outside 1000 to 4999 and those the WebSocket standard reserves cannot go into a close
  // frame. So 1006 becomes 1001 with no reason, while 4409 with "replaced" passes unchanged.
  if (code < SOUP_WEBSOCKET_CLOSE_NORMAL || code > 4999 || code == SOUP_WEBSOCKET_CLOSE_ABNORMAL ||
      code == SOUP_WEBSOCKET_CLOSE_TLS_HANDSHAKE || code == 1004) {
    return {SOUP_WEBSOCKET_CLOSE_GOING_AWAY, ""};
  }
  return {code, reason != nullptr ? reason : ""};
}

void answerRelayUpgrade(SoupServerMessage* message, const ApiResponse& response) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  // The refused connection is not kept for another request.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  // The body is copied because callers pass responses that are gone once this returns.
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

// An admitted upgrade, waiting for its 101 answer to be written.
struct RelayUpgrading {
  RelayRole role;
  // Weak, as the hub may go away between the handshake and the writing of the 101.
  std::weak_ptr<RelayHub> hub;
  RelayAdmission caller;
  // The target (connect) or the session (accept).
  std::string subject;
};

// As libsoup's own WebSocket handler does once the 101 is out: the
// connection leaves the HTTP server and becomes the socket.
void onRelayUpgradeWritten(SoupServerMessage* message, gpointer data) {
  // Moved out first, because the disconnect below deletes what data points to. It also keeps this
  // handler from running twice for the message.
  RelayUpgrading upgrading = std::move(*static_cast<RelayUpgrading*>(data));
  // Frees `data` too.
  g_signal_handlers_disconnect_by_data(message, data);
  const auto hub = upgrading.hub.lock();
  // Frames up to twice the limit are read and refused by the hub with 1009;
  // libsoup closes with 1009 itself on bigger ones without reading them whole.
  const std::uint64_t incomingLimit = hub != nullptr ? 2 * hub->limits().frameBytes : 0;
  const GObjectPtr<SoupWebsocketConnection> connection(takeUpgradedSocket(message, hub != nullptr, incomingLimit));
  // The switch below uses hub without a check, so this return has to cover the case of no hub too:
  // takeUpgradedSocket is told of it by its second argument.
  if (connection == nullptr) return;
  auto relayConnection = std::make_shared<SoupRelayConnection>(connection.get());
  RelayHub::SocketId id = 0;
  // Opening comes before following because the callbacks need the id it returns. The hub may
  // already send through the connection here, as openAccept does with held frames.
  switch (upgrading.role) {
    case RelayRole::agent:
      id = hub->openAgent(upgrading.caller, std::move(relayConnection));
      break;
    case RelayRole::connect:
      id = hub->openClient(upgrading.caller, upgrading.subject, std::move(relayConnection));
      break;
    case RelayRole::accept:
      id = hub->openAccept(upgrading.subject, std::move(relayConnection));
      break;
  }
  // A socket the hub closed at once is followed too, so that it lives until
  // its close is through; the hub knows no socket 0.
  std::weak_ptr<RelayHub> weak = hub;
  SoupWebsocketConnection* followed = connection.get();
  followSocket(followed, SocketFollower{[weak, id](std::string text) {
                                          if (const auto live = weak.lock()) live->receivedText(id, text);
                                        },
                                        [weak, id](std::string bytes) {
                                          if (const auto live = weak.lock()) live->receivedBinary(id, std::move(bytes));
                                        },
                                        // The follower holds the connection until this returns.
                                        [weak, id, followed] {
                                          // When the hub itself began the close, end has already
                                          // forgotten the id and closed() returns at once. Only a
                                          // close from the far side, or a dropped connection,
                                          // still has a peer to end.
                                          const auto live = weak.lock();
                                          if (live == nullptr) return;
                                          const auto [code, reason] = passableClose(followed);
                                          live->closed(id, code, reason);
                                        }});
}

// Parameters are taken by value, since the coroutine outlives the handler that started it. The
// message stays paused until the end, so each way out must either unpause it or find the client
// gone.
Task<void> admitRelayThenUpgrade(std::shared_ptr<RelayRoute> route, GObjectPtr<SoupServerMessage> message,
                                 RelayCheck check, std::string session) {
  RelayAdmission admission;
  // Copied before check is moved into the admission call; the connect route needs it again for
  // openClient.
  const std::string target = check.target;
  try {
    admission = co_await route->admit(std::move(check));
  } catch (const std::exception& error) {
    // A failed check becomes a 500 instead of leaving the coroutine, as the paused request would
    // otherwise get no answer.
    logFailure("relay", "caller check", error.what());
    admission.refusal = ApiError(500, "XX000", "Internal server error").response();
  }
  // Looked up only after the wait, during which the server may have begun to stop. From here the
  // strong pointer keeps the hub alive to the end of the coroutine.
  const auto hub = route->hub.lock();
  if (!admission.refusal && hub == nullptr) admission.refusal = ApiError(503, "PGRST000", "Server stopping").response();
  // Before the claim, so that a caller who has left does not use up the session's one claim.
  if (g_object_get_data(G_OBJECT(message.get()), kRelayGoneKey) != nullptr) co_return;
  // The claim is the last check and nothing is awaited after it, so an admitted caller goes
  // straight on to the handshake.
  if (!admission.refusal && route->role == RelayRole::accept) {
    switch (hub->claim(session, admission.userId, admission.installationId)) {
      case RelayHub::Claim::claimed:
        break;
      case RelayHub::Claim::unknown:
        admission.refusal = ApiError(404, "relay", "No such session waits to be joined").response();
        break;
      case RelayHub::Claim::notTarget:
        admission.refusal = ApiError(403, "relay", "The session was made for another installation").response();
        break;
    }
  }
  if (admission.refusal) {
    answerRelayUpgrade(message.get(), *admission.refusal);
  } else if (soup_websocket_server_process_handshake(message.get(), nullptr, nullptr, nullptr, nullptr)) {
    // The handshake call only fills in the 101 answer; the socket exists once that is written.
    // Until then the signal connection owns this object and deletes it when disconnected or when
    // the message goes away.
    auto* upgrading = new RelayUpgrading{route->role, hub, std::move(admission),
                                         route->role == RelayRole::accept ? session : target};
    g_signal_connect_data(
        message.get(), "wrote-informational", G_CALLBACK(onRelayUpgradeWritten), upgrading,
        [](gpointer data, GClosure*) { delete static_cast<RelayUpgrading*>(data); }, static_cast<GConnectFlags>(0));
  }
  // Lets libsoup write whatever was prepared: the refusal, the 101, or the error the handshake
  // call puts in the message when it fails.
  soup_server_message_unpause(message.get());
}

// A missing header gives nullopt, which the caller check can tell from an empty one.
std::optional<std::string> relayHeader(SoupServerMessage* message, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The table is null for a request without a query. A missing value and an empty one both come back
// as empty text, and the check for required parameters treats them alike.
std::string relayQueryValue(GHashTable* query, const char* name) {
  const char* value = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
  return value != nullptr ? value : "";
}

void onRelayRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query, gpointer data) {
  const auto& route = *static_cast<std::shared_ptr<RelayRoute>*>(data);
  GErrorPtr notWebSocket;
  // Asked before anything else, so a plain GET is answered with 400 without a token check.
  if (!soup_websocket_server_check_handshake(message, nullptr, nullptr, nullptr, outPtr(notWebSocket))) {
    answerRelayUpgrade(message, ApiError(400, "relay", "The relay's routes are WebSockets").response());
    return;
  }
  RelayCheck check;
  check.role = route->role;
  check.authorization = relayHeader(message, "authorization");
  check.installationId = relayHeader(message, "x-vessa-installation-id");
  check.target = relayQueryValue(query, "target");
  std::string session = relayQueryValue(query, "session");
  if ((route->role == RelayRole::connect && check.target.empty()) ||
      (route->role == RelayRole::accept && session.empty())) {
    answerRelayUpgrade(message, ApiError(400, "relay", route->role == RelayRole::connect ? "target is required"
                                                                                          : "session is required")
                                    .response());
    return;
  }
  // Connected before the pause, so a client that leaves at any time during the check is noticed.
  g_signal_connect(message, "disconnected", G_CALLBACK(+[](SoupServerMessage* gone, gpointer) {
                     g_object_set_data(G_OBJECT(gone), kRelayGoneKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // Holds back the answer while the coroutine waits for the store. The coroutine gets its own
  // reference to the message and its own copy of the route pointer, as this function returns at
  // the first wait.
  soup_server_message_pause(message);
  spawn(admitRelayThenUpgrade(route, GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(message))),
                              std::move(check), std::move(session)),
        "relay upgrade");
}

}  // namespace

void addRelaySockets(SoupServer* server, const std::string& proxyBasePath, RelayAdmit admit,
                     const std::shared_ptr<RelayHub>& hub) {
  const std::pair<const char*, RelayRole> routes[] = {{kRelayAgentPath, RelayRole::agent},
                                                      {kRelayConnectPath, RelayRole::connect},
                                                      {kRelayAcceptPath, RelayRole::accept}};
  for (const auto& [path, role] : routes) {
    const auto route = std::make_shared<RelayRoute>(RelayRoute{role, admit, hub});
    // A base path of /x, for example, also serves /x/relay/v1/agent. Each handler owns a heap copy
    // of the shared pointer, which libsoup frees through the callback when the handler is removed.
    for (const std::string& served : {std::string(path), proxyBasePath + path}) {
      soup_server_add_handler(server, served.c_str(), onRelayRequest, new std::shared_ptr<RelayRoute>(route),
                              [](gpointer data) { delete static_cast<std::shared_ptr<RelayRoute>*>(data); });
    }
  }
}

// The hub reads the same atomic at each opening, so a change shows on the next socket. The
// loopback check is made here, but test mode is for the caller to check.
void registerRelayPolicyRoute(Backend& backend, SharedRelayPolicy policy) {
  backend.addRoute("PUT", "/_test/relay_policy", [policy](Backend&, const ApiRequest& request) {
    requireLoopback(request);
    const Json body = request.jsonBody();
    // A missing policy or a body that is no object gives null, which matches no name: the answer
    // is 400 and the policy stays as it was.
    const Json named = body.is_object() ? body.value("policy", Json()) : Json();
    if (named == "ok") {
      policy->store(RelayPolicy::ok);
    } else if (named == "suspended") {
      policy->store(RelayPolicy::suspended);
    } else if (named == "unavailable") {
      policy->store(RelayPolicy::unavailable);
    } else {
      throw ApiError(400, "PGRST100", "policy is ok, suspended or unavailable");
    }
    return ApiResponse::json(200, Json{{"policy", named}});
  });
}

}  // namespace vessa::backend
