#include "config/backend_client/supabase_ws_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_realtime_socket_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/async/event_loop.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1, valid until 2126, that no trust
// store knows.
constexpr const char* kUntrustedCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUU30oJCQDsc2XwkFrV9B54N/QGOgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNzE2NTMxM1oYDzIxMjYxMTIz
MTY1MzEzWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARm1kXP1k/4yU+scfcFkvt5Yd180Ppg0lHKHiG4R2zscRpTWuVDdiNS
Rv14ZUskf47W/WpvBbJzKPn9tmukDpg9o2QwYjAdBgNVHQ4EFgQUZGl7nfVhfTLQ
Z447fGKZ4vVf9dIwHwYDVR0jBBgwFoAUZGl7nfVhfTLQZ447fGKZ4vVf9dIwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQChsqO7hGyXAvepDGKSEHVLE7aHWyC6fKOeuEojZd3JgwIhAPvGA8RrJ/Rg3ZEv
PIthsJWMoJnaz6aeQ0/FKM33pctb
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjbOQYnsdwmzW64/V
qdEa3wVOWPhEIf67Y0UrXfQiNp6hRANCAARm1kXP1k/4yU+scfcFkvt5Yd180Ppg
0lHKHiG4R2zscRpTWuVDdiNSRv14ZUskf47W/WpvBbJzKPn9tmukDpg9
-----END PRIVATE KEY-----
)";

// A WebSocket server on 127.0.0.1, served by the test's own loop. It echoes
// every message and closes when asked to by the text "close <code> <reason>";
// a refusing one answers every upgrade with 403; an untrusted one speaks TLS
// with kUntrustedCertificate.
class WsTestServer {
 public:
  enum class Mode { echo, refuse, untrusted };

  explicit WsTestServer(Mode mode = Mode::echo) {
    GError* error = nullptr;
    SoupServerListenOptions options = SOUP_SERVER_LISTEN_IPV4_ONLY;
    if (mode == Mode::untrusted) {
      GTlsCertificate* certificate = g_tls_certificate_new_from_pem(kUntrustedCertificate, -1, &error);
      if (certificate == nullptr) {
        ADD_FAILURE() << "test certificate does not load: " << error->message;
        g_error_free(error);
        return;
      }
      server_ = soup_server_new("tls-certificate", certificate, nullptr);
      g_object_unref(certificate);
      options = static_cast<SoupServerListenOptions>(options | SOUP_SERVER_LISTEN_HTTPS);
      scheme_ = "https";
    } else {
      server_ = soup_server_new(nullptr, nullptr);
    }
    if (!soup_server_listen_local(server_, 0, options, &error)) {
      ADD_FAILURE() << "test server does not listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_signal_connect(server_, "request-read", G_CALLBACK(&WsTestServer::onRequestRead), this);
    if (mode == Mode::refuse) {
      soup_server_add_handler(server_, nullptr, &WsTestServer::refuse, nullptr, nullptr);
    } else {
      soup_server_add_websocket_handler(server_, nullptr, nullptr, nullptr, &WsTestServer::onWebSocket, this, nullptr);
    }
  }

  ~WsTestServer() {
    if (server_ == nullptr) return;
    for (SoupWebsocketConnection* connection : connections_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      g_object_unref(connection);
    }
    g_signal_handlers_disconnect_by_data(server_, this);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

  // The path of every request, in order.
  std::vector<std::string> paths;
  // The headers of the last request.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<WebSocketMessage> received;
  bool closed = false;
  std::optional<int> closeCode;
  std::string closeReason;

 private:
  static void onRequestRead(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<WsTestServer*>(data);
    self->paths.emplace_back(g_uri_get_path(soup_server_message_get_uri(message)));
    self->headers.clear();
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer headers) {
          static_cast<decltype(WsTestServer::headers)*>(headers)->emplace_back(name, value);
        },
        &self->headers);
  }

  static void refuse(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
  }

  static void onWebSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                          gpointer data) {
    auto* self = static_cast<WsTestServer*>(data);
    self->connections_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
    g_signal_connect(connection, "message", G_CALLBACK(&WsTestServer::onMessage), self);
    g_signal_connect(connection, "closed", G_CALLBACK(&WsTestServer::onClosed), self);
  }

  static void onMessage(SoupWebsocketConnection* connection, gint type, GBytes* payload, gpointer data) {
    auto* self = static_cast<WsTestServer*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(payload, &size));
    const std::string text(bytes != nullptr ? bytes : "", size);
    const bool binary = type == SOUP_WEBSOCKET_DATA_BINARY;
    self->received.push_back(binary ? WebSocketMessage::binary(text) : WebSocketMessage::text(text));
    if (!binary && text.rfind("close ", 0) == 0) {
      const auto space = text.find(' ', 6);
      const int code = std::stoi(text.substr(6, space - 6));
      soup_websocket_connection_close(connection, static_cast<gushort>(code), text.substr(space + 1).c_str());
      return;
    }
    if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_message(connection, static_cast<SoupWebsocketDataType>(type), payload);
    }
  }

  static void onClosed(SoupWebsocketConnection* connection, gpointer data) {
    auto* self = static_cast<WsTestServer*>(data);
    self->closed = true;
    if (const gushort code = soup_websocket_connection_get_close_code(connection); code != 0) self->closeCode = code;
    if (const char* reason = soup_websocket_connection_get_close_data(connection)) self->closeReason = reason;
  }

  SoupServer* server_ = nullptr;
  std::string scheme_ = "http";
  int port_ = 0;
  std::vector<SoupWebsocketConnection*> connections_;
};

// Binds a loopback port; `listening` keeps it accepting TCP connections that
// nobody ever reads from, otherwise the port is closed again at once, so a
// connect to it is refused.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || (listening && listen(fd_, 8) != 0)) {
      ADD_FAILURE() << "cannot bind a loopback port";
    }
    port_ = ntohs(address.sin_port);
    if (!listening) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackPort() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Everything a channel's stream delivered.
struct Inbox {
  explicit Inbox(const WebSocketChannel& channel)
      : subscription(channel.stream().listen([this](const WebSocketMessage& message) { messages.push_back(message); },
                                             [this](std::exception_ptr error) { errors.push_back(error); },
                                             [this] { done = true; })) {}
  std::vector<WebSocketMessage> messages;
  std::vector<std::exception_ptr> errors;
  bool done = false;
  StreamSubscription subscription;
};

constexpr const char* kRealtimePath = "/realtime/v1/websocket";
// The publishable key rides in the query; it must never reach a log line.
constexpr const char* kQuery = "?apikey=publishable-secret&vsn=1.0.0";

std::string realtimeUri(const std::string& base) { return "ws" + base.substr(4) + kRealtimePath + kQuery; }

std::string messageOf(const std::exception_ptr& error) {
  const auto* appError = errorAs<AppError>(error);
  return appError != nullptr ? appError->message() : "not an AppError: " + describeError(error);
}

// Real sockets need real time: the loop runs on the system clock here.
class SupabaseWebSocketRouteTest : public ::testing::Test {
 protected:
  ~SupabaseWebSocketRouteTest() override {
    // Let libsoup finish the sockets the test let go of.
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) loop_.iterate(false);
  }

  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      bool woke = false;
      const guint wake = g_timeout_add(
          20,
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &woke);
      loop_.iterate(true);
      if (!woke) g_source_remove(wake);
    }
    return true;
  }

  std::shared_ptr<SupabaseRouteState> routes(const std::string& direct, const std::string& proxy) {
    return std::make_shared<SupabaseRouteState>(direct, proxy + "/sb");
  }

  static WebSocketConnector connector() { return supabaseRealtimeConnector({{"X-Client-Info", "vessa-link-test"}}); }

  EventLoop loop_{std::make_shared<SystemClock>()};
};

TEST_F(SupabaseWebSocketRouteTest, messages_written_before_the_connection_arrive_in_order) {
  WsTestServer server;
  auto channel =
      openSupabaseWebSocket(realtimeUri(server.base()), connector(), routes(server.base(), "http://127.0.0.1:1"));
  const std::vector<WebSocketMessage> sent{WebSocketMessage::text("one"),
                                           WebSocketMessage::binary(std::string("\x00\x01two", 5)),
                                           WebSocketMessage::text("three")};
  for (const auto& message : sent) channel->sink().add(message);
  EXPECT_FALSE(channel->ready().isCompleted()) << "the channel is handed back before it connects";

  Inbox inbox(*channel);
  ASSERT_TRUE(runUntil([&] { return inbox.messages.size() == sent.size(); }));
  EXPECT_EQ(server.received, sent);
  EXPECT_EQ(inbox.messages, sent) << "echoes come back through the routed stream";
  EXPECT_TRUE(channel->ready().isCompleted());
  EXPECT_FALSE(channel->ready().hasError());
  ASSERT_EQ(server.paths, std::vector<std::string>{kRealtimePath});
  EXPECT_NE(std::find(server.headers.begin(), server.headers.end(),
                      std::pair<std::string, std::string>("X-Client-Info", "vessa-link-test")),
            server.headers.end())
      << "the connector's headers ride on the upgrade request";
}

TEST_F(SupabaseWebSocketRouteTest, a_close_asked_for_while_connecting_follows_the_queued_messages) {
  WsTestServer server;
  auto channel =
      openSupabaseWebSocket(realtimeUri(server.base()), connector(), routes(server.base(), "http://127.0.0.1:1"));
  channel->sink().add(WebSocketMessage::text("first"));
  channel->sink().add(WebSocketMessage::text("second"));
  const Future<void> done = channel->sink().close(4000, "bye");

  EXPECT_EQ(channel->sink().close(1000, "other"), done) << "a second close returns the same done future";
  try {
    channel->sink().add(WebSocketMessage::text("late"));
    ADD_FAILURE() << "adding after close must throw";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Cannot add to a closed WebSocket sink");
  }

  Inbox inbox(*channel);
  ASSERT_TRUE(runUntil([&] { return server.closed && done.isCompleted() && inbox.done; }));
  EXPECT_EQ(server.received,
            (std::vector<WebSocketMessage>{WebSocketMessage::text("first"), WebSocketMessage::text("second")}));
  EXPECT_EQ(server.closeCode, 4000);
  EXPECT_EQ(server.closeReason, "bye");
  EXPECT_FALSE(done.hasError());
}

TEST_F(SupabaseWebSocketRouteTest, a_close_code_no_socket_may_send_fails_done_but_not_the_connection) {
  WsTestServer server;
  auto channel =
      openSupabaseWebSocket(realtimeUri(server.base()), connector(), routes(server.base(), "http://127.0.0.1:1"));
  channel->sink().add(WebSocketMessage::text("kept"));
  const Future<void> done = channel->sink().close(1005, "reserved");

  ASSERT_TRUE(runUntil([&] { return done.isCompleted() && !server.received.empty(); }));
  EXPECT_THROW(done.value(), ArgumentError);
  EXPECT_TRUE(channel->ready().isCompleted());
  EXPECT_FALSE(channel->ready().hasError());
  EXPECT_EQ(server.received, std::vector<WebSocketMessage>{WebSocketMessage::text("kept")});
}

TEST_F(SupabaseWebSocketRouteTest, a_close_by_the_server_ends_the_stream_with_its_code_and_reason) {
  WsTestServer server;
  auto channel =
      openSupabaseWebSocket(realtimeUri(server.base()), connector(), routes(server.base(), "http://127.0.0.1:1"));
  EXPECT_EQ(channel->closeCode(), std::nullopt);
  Inbox inbox(*channel);
  channel->sink().add(WebSocketMessage::text("close 4001 server done"));

  ASSERT_TRUE(runUntil([&] { return inbox.done && channel->sink().done().isCompleted(); }));
  EXPECT_TRUE(inbox.messages.empty());
  EXPECT_TRUE(inbox.errors.empty());
  EXPECT_EQ(channel->closeCode(), 4001);
  EXPECT_EQ(channel->closeReason(), "server done");
  EXPECT_THROW(channel->sink().add(WebSocketMessage::text("after")), StateError);
}

TEST_F(SupabaseWebSocketRouteTest, a_direct_route_that_never_answers_the_upgrade_gives_way_to_the_proxy) {
  test::LogCapture log;
  LoopbackPort silent(/*listening=*/true);
  WsTestServer proxy;
  auto state = routes(silent.base(), proxy.base());
  auto channel = openSupabaseWebSocket(realtimeUri(silent.base()), connector(), state, 300ms);
  channel->sink().add(WebSocketMessage::text("hello"));

  Inbox inbox(*channel);
  ASSERT_TRUE(runUntil([&] { return inbox.messages.size() == 1; }));
  EXPECT_EQ(inbox.messages[0], WebSocketMessage::text("hello"));
  EXPECT_EQ(proxy.paths, std::vector<std::string>{std::string("/sb") + kRealtimePath});
  EXPECT_TRUE(state->isBad(SupabaseRoute::direct));
  EXPECT_FALSE(state->isBad(SupabaseRoute::proxy));
  EXPECT_EQ(
      log.linesContaining("websocket unreachable"),
      std::vector<std::string>{
          "Supabase direct websocket unreachable: Timed out: WebSocket connection did not complete within 300 ms"});
}

TEST_F(SupabaseWebSocketRouteTest, when_both_routes_fail_the_first_routes_error_reaches_stream_and_ready) {
  test::LogCapture log;
  LoopbackPort direct(/*listening=*/false);
  LoopbackPort proxy(/*listening=*/false);
  auto state = routes(direct.base(), proxy.base());
  auto channel = openSupabaseWebSocket(realtimeUri(direct.base()), connector(), state);
  channel->sink().add(WebSocketMessage::text("queued"));

  Inbox inbox(*channel);
  ASSERT_TRUE(runUntil([&] { return inbox.done; }));
  ASSERT_EQ(inbox.errors.size(), 1u);
  ASSERT_TRUE(channel->ready().hasError());
  EXPECT_EQ(channel->ready().error(), inbox.errors[0]) << "ready fails with the very error the stream delivered";
  const std::string text = messageOf(inbox.errors[0]);
  EXPECT_NE(text.find(":" + std::to_string(direct.port()) + "/"), std::string::npos) << text;
  EXPECT_EQ(text.find(":" + std::to_string(proxy.port()) + "/"), std::string::npos) << text;

  EXPECT_TRUE(state->isBad(SupabaseRoute::direct));
  EXPECT_TRUE(state->isBad(SupabaseRoute::proxy));
  const auto lines = log.linesContaining("websocket unreachable");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Supabase direct websocket unreachable: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Supabase proxy websocket unreachable: ", 0), 0u) << lines[1];
  EXPECT_TRUE(log.linesContaining("publishable-secret").empty());

  const auto expectRefused = [](const std::function<void()>& write) {
    try {
      write();
      ADD_FAILURE() << "writing to a failed channel must throw";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), "WebSocket connection failed");
    }
  };
  expectRefused([&] { channel->sink().add(WebSocketMessage::text("later")); });
  expectRefused([&] { channel->sink().addError(std::make_exception_ptr(StateError("x"))); });
  const Future<void> done = channel->sink().close();
  ASSERT_TRUE(runUntil([&] { return done.isCompleted(); }));
  EXPECT_FALSE(done.hasError()) << "the sink of a failed channel finishes normally";
}

TEST_F(SupabaseWebSocketRouteTest, a_refused_upgrade_ends_the_attempt_without_marking_or_trying_the_proxy) {
  test::LogCapture log;
  WsTestServer direct(WsTestServer::Mode::refuse);
  WsTestServer proxy;
  auto state = routes(direct.base(), proxy.base());
  auto channel = openSupabaseWebSocket(realtimeUri(direct.base()), connector(), state);

  Inbox inbox(*channel);
  ASSERT_TRUE(runUntil([&] { return inbox.done; }));
  ASSERT_TRUE(channel->ready().hasError());
  const std::exception_ptr failure = channel->ready().error();
  const auto* channelError = errorAs<WebSocketChannelError>(failure);
  ASSERT_NE(channelError, nullptr) << describeError(failure);
  const std::exception_ptr inner = channelError->inner();
  const auto* refusal = errorAs<WebSocketUpgradeRefusedError>(inner);
  ASSERT_NE(refusal, nullptr) << describeError(inner);
  EXPECT_EQ(refusal->httpStatus(), 403);
  EXPECT_EQ(direct.paths.size(), 1u);
  EXPECT_TRUE(proxy.paths.empty());
  EXPECT_FALSE(state->isBad(SupabaseRoute::direct));
  EXPECT_FALSE(state->isBad(SupabaseRoute::proxy));
  EXPECT_TRUE(log.linesContaining("websocket unreachable").empty());
}

TEST_F(SupabaseWebSocketRouteTest, a_certificate_nobody_trusts_makes_the_route_unreachable) {
  test::LogCapture log;
  WsTestServer direct(WsTestServer::Mode::untrusted);
  WsTestServer proxy;
  auto state = routes(direct.base(), proxy.base());
  const std::string uri = realtimeUri(direct.base());
  ASSERT_EQ(uri.rfind("wss://", 0), 0u);
  auto channel = openSupabaseWebSocket(uri, connector(), state);

  ASSERT_TRUE(runUntil([&] { return channel->ready().isCompleted(); }));
  EXPECT_FALSE(channel->ready().hasError());
  EXPECT_TRUE(direct.paths.empty()) << "no request crosses a rejected handshake";
  EXPECT_EQ(proxy.paths.size(), 1u);
  EXPECT_TRUE(state->isBad(SupabaseRoute::direct));
  const auto lines = log.linesContaining("websocket unreachable");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Supabase direct websocket unreachable: WebSocket: connection to wss://127.0.0.1:" +
                               std::to_string(direct.port()) + kRealtimePath + " failed: ",
                           0),
            0u)
      << lines[0];
}

TEST_F(SupabaseWebSocketRouteTest, routes_are_tried_in_the_order_of_their_marks_and_a_success_clears_its_mark) {
  struct Case {
    const char* name;
    std::vector<SupabaseRoute> markedBefore;  // in this order
    bool directAnswers;
    bool directBadAfter;
    bool proxyBadAfter;
  };
  const Case cases[] = {
      {"direct bad: the proxy first", {SupabaseRoute::direct}, false, true, false},
      {"proxy bad: direct first", {SupabaseRoute::proxy}, true, false, true},
      // Direct's window ends first, so it goes first and its success clears it.
      {"both bad: the sooner to recover first", {SupabaseRoute::direct, SupabaseRoute::proxy}, true, false, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    WsTestServer direct;
    WsTestServer proxy;
    auto state = routes(direct.base(), proxy.base());
    for (const SupabaseRoute route : testCase.markedBefore) state->markUnreachable(route);
    auto channel = openSupabaseWebSocket(realtimeUri(direct.base()), connector(), state);
    ASSERT_TRUE(runUntil([&] { return channel->ready().isCompleted(); }));
    EXPECT_FALSE(channel->ready().hasError());
    EXPECT_EQ(direct.paths.size(), testCase.directAnswers ? 1u : 0u);
    EXPECT_EQ(proxy.paths.size(), testCase.directAnswers ? 0u : 1u);
    EXPECT_EQ(state->isBad(SupabaseRoute::direct), testCase.directBadAfter);
    EXPECT_EQ(state->isBad(SupabaseRoute::proxy), testCase.proxyBadAfter);
  }
}

TEST_F(SupabaseWebSocketRouteTest, the_connector_refuses_addresses_it_must_not_open_before_any_connection) {
  const char* refused[] = {
      "ws://example.com/realtime/v1/websocket?apikey=publishable-secret",
      "ws://10.1.2.3/realtime/v1/websocket",
      "http://127.0.0.1:1/realtime/v1/websocket",
      "no address at all",
  };
  for (const char* uri : refused) {
    SCOPED_TRACE(uri);
    auto channel = openSupabaseRealtimeSocket(uri, {});
    Inbox inbox(*channel);
    ASSERT_TRUE(runUntil([&] { return inbox.done; }));
    ASSERT_EQ(inbox.errors.size(), 1u);
    const auto* channelError = errorAs<WebSocketChannelError>(inbox.errors[0]);
    ASSERT_NE(channelError, nullptr) << describeError(inbox.errors[0]);
    EXPECT_EQ(channelError->message().find("publishable-secret"), std::string::npos) << channelError->message();
    const std::exception_ptr inner = channelError->inner();
    EXPECT_NE(errorAs<ArgumentError>(inner), nullptr) << describeError(inner);
    EXPECT_EQ(channel->ready().error(), inbox.errors[0]);
    EXPECT_THROW(channel->sink().add(WebSocketMessage::text("x")), StateError);
  }
}

// Tests of other features drive the loop on a virtual clock; a real upgrade
// in flight must hold time still, or the connect bound would pass at once.
class SupabaseWebSocketVirtualTimeTest : public test::LoopTest {};

TEST_F(SupabaseWebSocketVirtualTimeTest, a_real_upgrade_in_flight_holds_virtual_time_still) {
  WsTestServer server;
  auto state = std::make_shared<SupabaseRouteState>(server.base(), "http://127.0.0.1:1/sb");
  auto channel = openSupabaseWebSocket(realtimeUri(server.base()), supabaseRealtimeConnector({}), state);
  await(channel->ready());
  EXPECT_EQ(server.paths.size(), 1u);
  EXPECT_FALSE(state->isBad(SupabaseRoute::direct));
}

}  // namespace
}  // namespace vessa
