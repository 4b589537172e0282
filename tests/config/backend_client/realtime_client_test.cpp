/*
 * Runs the realtime client against a real backend process and checks joins, broadcasts, presence,
 * token changes, heartbeats and reconnects. The client's callbacks record what they get in a Seen,
 * and runUntil turns the event loop until a condition on that record or on the client holds.
 * Nothing arrives while the loop stands still, so each expectation about the server's behaviour
 * needs such a wait before it. Writes go through plain HTTP calls beside the client under test.
 */
#include "config/backend_client/realtime_client.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_realtime_socket_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_ws_route.h"
#include "core/async/event_loop.h"
#include "support/backend_process.h"
#include "support/signed_in_client.h"
#include "test_paths.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

struct SignedIn {
  std::string userId;
  std::string accessToken;
  std::string refreshToken;
};

// What a channel's callbacks saw.
struct Seen {
  std::vector<RealtimeSubscribeStatus> statuses;
  std::vector<std::string> errors;
  std::vector<Json> broadcasts;
  int presenceSyncs = 0;

  // The callback holds this object's address, so a Seen must stay in place while its channel can
  // still report. Errors are stored only when there is one, so the indexes of errors and statuses
  // do not correspond.
  RealtimeChannel::StatusCallback callback() {
    return [this](RealtimeSubscribeStatus status, std::exception_ptr error) {
      statuses.push_back(status);
      if (error) errors.push_back(describeError(error));
    };
  }
  int count(RealtimeSubscribeStatus status) const {
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
  }
};

// Accepts realtime sockets and never answers a frame, as a server whose
// link went dead without closing.
class SilentServer {
 public:
  SilentServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_websocket_handler(
        server_, "/realtime/v1/websocket", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
          // The handler is only lent the connection. Without a reference of its own the server
          // would let it go, and the client would see a closed socket instead of a silent one.
          static_cast<SilentServer*>(data)->connections_.push_back(
              SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
        },
        this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free port, which is then read back from the server's own
    // address.
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    EXPECT_EQ(error, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    // The list and its addresses belong to the caller, so they are freed once the port has been
    // copied out.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~SilentServer() {
    for (auto* connection : connections_) g_object_unref(connection);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Counts every socket accepted so far, closed ones included, so 2 means that the client opened a
  // second one.
  std::size_t connections() const { return connections_.size(); }

 private:
  SoupServer* server_;
  int port_ = 0;
  std::vector<SoupWebsocketConnection*> connections_;
};

// Real sockets to the real program need real time: the loop runs on the
// system clock here.
class RealtimeClientTest : public ::testing::Test {
 protected:
  // Members are still alive while this body runs, so work left on the main context by the test's
  // clients can finish with loop_ and backend_ in place. The bound of 100 rounds keeps a source
  // that is always ready from hanging the test.
  ~RealtimeClientTest() override {
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) loop_.iterate(false);
  }

  // Turns the loop until the condition holds, or returns false once the limit has passed. A
  // condition that already holds returns true without turning the loop at all.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      bool woke = false;
      // A blocking turn waits until some source is ready, which may be never. This timer ends the
      // wait after about 20 milliseconds, so the condition and the deadline are looked at again.
      const guint wake = g_timeout_add(
          20,
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &woke);
      loop_.iterate(true);
      // When another source ended the turn, the timer is still pending and points at woke, which
      // is about to go out of scope. A timer that fired has already removed itself, and removing
      // it twice would make GLib complain.
      if (!woke) g_source_remove(wake);
    }
    return true;
  }

  // Starts the task and turns the loop until it completes. It throws on a timeout because the
  // fatal assertions of GoogleTest can't be used in a function that returns a value.
  template <class T>
  T await(Task<T> task) {
    Future<T> future = std::move(task).start();
    if (!runUntil([&] { return future.isCompleted(); })) throw StateError("the work did not finish");
    return future.value();
  }

  // Waiting for the answer turns the loop, so realtime frames can arrive and callbacks can run
  // before this returns.
  HttpResponse call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                    const std::optional<std::string>& token = std::nullopt) {
    HttpRequest request;
    request.method = method;
    request.url = backend_.url() + path;
    request.headers = {{"apikey", backend_.publishableKey()}, {"Content-Type", "application/json"}};
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (body) request.body = toJsonText(*body);
    return await(http_->send(std::move(request)));
  }

  // Has a code mailed, then trades it for a session. Calling it twice with one address gives two
  // sessions of the same account, which is how the tests play two devices. An installation id is
  // reported under the new session's token.
  SignedIn signIn(const std::string& email, const std::string& installation = {}) {
    EXPECT_EQ(call("POST", "/auth/v1/otp", Json{{"email", email}, {"create_user", true}}).status, 200);
    const HttpResponse verified = call("POST", "/auth/v1/verify",
                                       Json{{"type", "email"}, {"email", email}, {"token", backend_.lastCode(email)}});
    EXPECT_EQ(verified.status, 200) << verified.body;
    const Json session = parseJson(verified.body);
    SignedIn signedIn{session["user"]["id"], session["access_token"], session["refresh_token"]};
    if (!installation.empty()) {
      const HttpResponse reported = call("POST", "/rest/v1/rpc/report_device",
                                         Json{{"device_installation_id", installation}}, signedIn.accessToken);
      EXPECT_EQ(reported.status, 200) << reported.body;
    }
    return signedIn;
  }

  // Gives the HTTP status, 204 on success. Changing the active project is also what makes the
  // server send the account a "nav" broadcast, so tests use this to provoke one.
  int patchProfile(const SignedIn& who, const std::string& project) {
    return call("PATCH", "/rest/v1/profiles?id=eq." + who.userId, Json{{"active_project_id", project}},
                who.accessToken)
        .status;
  }

  // A client on the direct route only, authorised as `who`.
  std::unique_ptr<RealtimeClient> client(const SignedIn& who) {
    auto made = std::make_unique<RealtimeClient>(RealtimeClient::Config{
        RealtimeClient::socketUrlFor(backend_.url(), backend_.publishableKey()), {}, openSupabaseRealtimeSocket});
    // The token is set before there is any channel, so the first join already carries it.
    made->setAuth(who.accessToken);
    return made;
  }

  std::shared_ptr<RealtimeChannel> navChannel(RealtimeClient& client, const SignedIn& who, Seen& seen) {
    auto channel = client.channel("nav:" + who.userId, RealtimeChannelOptions{});
    // The handler is in place before subscribing, so a broadcast that follows the join at once is
    // not missed. The whole message is stored, with the sent data under its "payload". The handler
    // refers to seen, which therefore has to outlive the channel's events.
    channel->onBroadcast("nav", [&seen](const Json& message) { seen.broadcasts.push_back(message); });
    channel->subscribe(seen.callback());
    return channel;
  }

  std::shared_ptr<RealtimeChannel> routesChannel(RealtimeClient& client, const SignedIn& who,
                                                 const std::string& installation, Seen& seen) {
    RealtimeChannelOptions options;
    // The installation id is the key under which this device shows up in the others' presence
    // state.
    options.presenceKey = installation;
    options.presenceEnabled = true;
    auto channel = client.channel("device-routes:" + who.userId, options);
    channel->onBroadcast("hidden-reveal-v1", [&seen](const Json& message) { seen.broadcasts.push_back(message); });
    channel->onPresenceSync([&seen] { ++seen.presenceSyncs; });
    channel->subscribe(seen.callback());
    return channel;
  }

  // Keeps the order of presenceState, which the tests compare with an alphabetical list.
  static std::vector<std::string> keysOf(const RealtimeChannel& channel) {
    std::vector<std::string> keys;
    for (const auto& entry : channel.presenceState()) keys.push_back(entry.key);
    return keys;
  }

  // Declared first and so destroyed last: the HTTP client and the backend process are gone before
  // the loop is.
  EventLoop loop_{std::make_shared<SystemClock>()};
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

TEST_F(RealtimeClientTest, a_write_of_one_session_reaches_the_accounts_other_client_and_no_other_account) {
  const SignedIn writer = signIn("alice@example.com");
  // The same address again, so this is another session of the writer's account and not another
  // account.
  const SignedIn reader = signIn("alice@example.com");
  const SignedIn stranger = signIn("bob@example.com");
  auto readerClient = client(reader);
  auto strangerClient = client(stranger);
  Seen readerSeen;
  Seen strangerSeen;
  auto readerChannel = navChannel(*readerClient, reader, readerSeen);
  auto strangerChannel = navChannel(*strangerClient, stranger, strangerSeen);
  // Both channels must be joined before the write, or a missing broadcast would prove nothing
  // about who is allowed to get it.
  ASSERT_TRUE(runUntil([&] { return readerChannel->isJoined() && strangerChannel->isJoined(); }));
  // Exactly one status: the join succeeded at the first attempt, with no error before it.
  EXPECT_EQ(readerSeen.statuses, std::vector{RealtimeSubscribeStatus::subscribed});
  EXPECT_TRUE(readerClient->isConnected());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(patchProfile(writer, "p1"), 204);
  ASSERT_TRUE(runUntil([&] { return !readerSeen.broadcasts.empty(); }, 1s)) << "within a second";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  const Json& message = readerSeen.broadcasts.front();
  EXPECT_EQ(message["type"], "broadcast");
  EXPECT_EQ(message["event"], "nav");
  EXPECT_EQ(message["payload"]["scope"], "active");
  EXPECT_EQ(message["payload"]["active_project_id"], "p1");

  // That nothing comes can't be waited for, so the loop runs for 300 milliseconds on a condition
  // that never holds, giving a wrong delivery time to show up.
  runUntil([] { return false; }, 300ms);
  EXPECT_TRUE(strangerSeen.broadcasts.empty());
}

TEST_F(RealtimeClientTest, a_refused_join_reports_the_servers_reason_and_tries_again) {
  const SignedIn alice = signIn("alice@example.com");
  const SignedIn bob = signIn("bob@example.com");
  auto aliceClient = client(alice);
  Seen seen;
  // Alice's token on the channel of Bob's account, which the server has to refuse.
  auto channel = navChannel(*aliceClient, bob, seen);
  // The first error is the refusal; a second can only follow from another attempt, so two of them
  // prove the retry.
  ASSERT_TRUE(runUntil([&] { return seen.count(RealtimeSubscribeStatus::channelError) >= 2; }));
  EXPECT_FALSE(channel->isJoined());
  EXPECT_NE(seen.errors.front().find("not allowed"), std::string::npos) << seen.errors.front();
  // Sending on a channel that is not joined ends with false and does not wait for a join.
  EXPECT_FALSE(await(channel->sendBroadcast("nav", Json::object())));
}

TEST_F(RealtimeClientTest, devices_see_each_others_presence_and_signals_and_a_removed_channel_leaves) {
  const SignedIn laptop = signIn("alice@example.com", "inst-laptop");
  const SignedIn desktop = signIn("alice@example.com", "inst-desktop");
  auto laptopClient = client(laptop);
  auto desktopClient = client(desktop);
  Seen laptopSeen;
  Seen desktopSeen;
  auto laptopChannel = routesChannel(*laptopClient, laptop, "inst-laptop", laptopSeen);
  auto desktopChannel = routesChannel(*desktopClient, desktop, "inst-desktop", desktopSeen);
  ASSERT_TRUE(runUntil([&] { return laptopChannel->isJoined() && desktopChannel->isJoined(); }));

  const Json laptopPayload = {{"installation_id", "inst-laptop"}, {"lan_ips", Json::array()}, {"route_v", 2},
                              {"reachable_endpoints", Json::array()}};
  EXPECT_TRUE(await(laptopChannel->track(laptopPayload)));
  EXPECT_TRUE(await(desktopChannel->track(Json{{"installation_id", "inst-desktop"}})));
  // Another device's key is refused.
  EXPECT_FALSE(await(desktopChannel->track(Json{{"installation_id", "inst-laptop"}})));
  // In alphabetical order, so index 1 of the state below is the laptop.
  const std::vector<std::string> both = {"inst-desktop", "inst-laptop"};
  ASSERT_TRUE(runUntil([&] { return keysOf(*laptopChannel) == both && keysOf(*desktopChannel) == both; }));
  const auto state = desktopChannel->presenceState();
  // Stops here on any other count, since the next lines read the first presence. One entry with
  // the laptop's own payload also shows that the refused track above changed nothing.
  ASSERT_EQ(state[1].presences.size(), 1u);
  EXPECT_EQ(state[1].presences[0].payload, laptopPayload);
  EXPECT_FALSE(state[1].presences[0].presenceRef.empty());
  EXPECT_GT(desktopSeen.presenceSyncs, 0);

  const Json signal = {{"v", 1},
                       {"kind", "request"},
                       {"request_id", "r1"},
                       {"from_installation_id", "inst-laptop"},
                       {"to_installation_id", "inst-desktop"},
                       {"issued_at_ms", 1766000000000}};
  // The send is confirmed to the laptop first; delivery to the desktop is a separate event and
  // needs its own wait.
  EXPECT_TRUE(await(laptopChannel->sendBroadcast("hidden-reveal-v1", signal)));
  ASSERT_TRUE(runUntil([&] { return !desktopSeen.broadcasts.empty(); }));
  EXPECT_EQ(desktopSeen.broadcasts.front()["payload"], signal);
  EXPECT_TRUE(laptopSeen.broadcasts.empty()) << "own broadcasts are not echoed";

  await(laptopClient->removeChannel(laptopChannel));
  EXPECT_EQ(laptopSeen.statuses.back(), RealtimeSubscribeStatus::closed);
  EXPECT_FALSE(laptopClient->isConnected()) << "the socket closes with its last channel";
  // The desktop learns of the departure from the server, so its state shrinks some time after the
  // laptop's removal is done.
  ASSERT_TRUE(runUntil([&] { return keysOf(*desktopChannel) == std::vector<std::string>{"inst-desktop"}; }));
}

TEST_F(RealtimeClientTest, a_refreshed_token_keeps_the_channel_and_a_device_logout_closes_it_for_good) {
  const SignedIn laptop = signIn("alice@example.com", "inst-laptop");
  const SignedIn desktop = signIn("alice@example.com", "inst-desktop");
  auto desktopClient = client(desktop);
  Seen seen;
  auto channel = navChannel(*desktopClient, desktop, seen);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));

  const HttpResponse refreshed = call("POST", "/auth/v1/token?grant_type=refresh_token",
                                      Json{{"refresh_token", desktop.refreshToken}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  desktopClient->setAuth(parseJson(refreshed.body)["access_token"].get<std::string>());
  // The write comes after the token change, so its broadcast shows that the channel still delivers
  // under the new token.
  ASSERT_EQ(patchProfile(laptop, "p1"), 204);
  ASSERT_TRUE(runUntil([&] { return seen.broadcasts.size() == 1; }));
  // Still the single status from the start: the new token was taken over without leaving and
  // joining again.
  EXPECT_EQ(seen.statuses, std::vector{RealtimeSubscribeStatus::subscribed});

  // Logging out another device takes a code, which this request has mailed to the account.
  ASSERT_EQ(call("GET", "/auth/v1/reauthenticate", std::nullopt, laptop.accessToken).status, 200);
  const HttpResponse logout =
      call("POST", "/rest/v1/rpc/logout_device",
           Json{{"target_installation_id", "inst-desktop"}, {"code", backend_.lastCode("alice@example.com")}},
           laptop.accessToken);
  ASSERT_EQ(logout.status, 200) << logout.body;
  ASSERT_TRUE(runUntil([&] { return seen.count(RealtimeSubscribeStatus::closed) == 1; }));
  EXPECT_FALSE(channel->isJoined());
  // Leaves a second and a half in which a mistaken attempt to join again would add a status; the
  // two expected are subscribed and closed.
  runUntil([] { return false; }, 1500ms);
  EXPECT_EQ(seen.statuses.size(), 2u) << "a channel the server closed is not joined again";
}

TEST_F(RealtimeClientTest, a_new_token_goes_to_every_joined_channel_at_once) {
  const SignedIn mine = signIn("alice@example.com");
  const SignedIn other = signIn("alice@example.com");
  auto myClient = client(mine);
  Seen seen;
  auto channel = navChannel(*myClient, mine, seen);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));
  // The server keeps a channel with the session that joined it, so a token
  // of another session shows that the token was handed over.
  myClient->setAuth(other.accessToken);
  // Nothing else in this test closes the channel, so the closing proves that setAuth sent the
  // token to it without waiting for a new join.
  ASSERT_TRUE(runUntil([&] { return seen.count(RealtimeSubscribeStatus::closed) == 1; }));
  EXPECT_NE(seen.errors.back().find("token of another session"), std::string::npos) << seen.errors.back();
}

TEST_F(RealtimeClientTest, heartbeats_keep_an_answering_socket_and_give_up_a_silent_one) {
  const SignedIn reader = signIn("alice@example.com");
  const auto quickHeartbeats = [](const std::string& base, const std::string& key) {
    RealtimeClient::Config config{RealtimeClient::socketUrlFor(base, key), {}, openSupabaseRealtimeSocket};
    // Short enough for several heartbeats to fall within the waits of this test.
    config.heartbeatInterval = 100ms;
    return std::make_unique<RealtimeClient>(std::move(config));
  };
  auto answered = quickHeartbeats(backend_.url(), backend_.publishableKey());
  answered->setAuth(reader.accessToken);
  Seen kept;
  auto channel = navChannel(*answered, reader, kept);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));
  // About ten intervals pass here. If answers went unnoticed, the client would drop the socket and
  // more statuses would follow the first.
  runUntil([] { return false; }, 1s);
  EXPECT_EQ(kept.statuses, std::vector{RealtimeSubscribeStatus::subscribed});

  // Declared before its client, so the server is still there when the client is destroyed.
  SilentServer silent;
  auto unanswered = quickHeartbeats(silent.base(), "key");
  unanswered->setAuth(reader.accessToken);
  Seen dropped;
  auto waiting = navChannel(*unanswered, reader, dropped);
  // The server never closes a socket itself, so a second connection means that the client gave up
  // the first for want of an answer.
  ASSERT_TRUE(runUntil([&] { return silent.connections() >= 2; }, 5s)) << "a new socket after the silent one";
  EXPECT_GE(dropped.count(RealtimeSubscribeStatus::channelError), 1);
  EXPECT_FALSE(waiting->isJoined());
}

TEST_F(RealtimeClientTest, a_channel_whose_token_expired_joins_again_once_it_has_a_fresh_one) {
  const SignedIn reader = signIn("alice@example.com");
  auto readerClient = client(reader);
  Seen seen;
  auto channel = navChannel(*readerClient, reader, seen);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));

  // Moves the server's clock an hour and a second ahead, past the life of the token. The client is
  // not told and keeps using the old one.
  ASSERT_EQ(call("POST", "/_test/clock", Json{{"seconds", 3601}}).status, 200);
  // The server drops the channel, and refuses it again while the token is old.
  ASSERT_TRUE(runUntil([&] { return seen.count(RealtimeSubscribeStatus::channelError) >= 2; }));
  EXPECT_FALSE(channel->isJoined());
  EXPECT_NE(seen.errors.back().find("token expired"), std::string::npos) << seen.errors.back();

  const HttpResponse refreshed =
      call("POST", "/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", reader.refreshToken}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  readerClient->setAuth(parseJson(refreshed.body)["access_token"].get<std::string>());
  // The test asks for no new join; setting the token has to be enough. The limit is above the
  // usual ten seconds to leave room for the pause before the next attempt.
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }, 15s));
  EXPECT_EQ(seen.statuses.back(), RealtimeSubscribeStatus::subscribed);
}

TEST_F(RealtimeClientTest, the_proxy_route_carries_the_channels_when_the_direct_port_is_closed) {
  const SignedIn reader = signIn("alice@example.com");
  const std::string direct = test::unreachableLoopbackUrl();
  // Shared by the test and the socket opener, so the test can read afterwards what the connection
  // attempts recorded.
  auto routes = std::make_shared<SupabaseRouteState>(direct, backend_.proxyUrl());
  // The URL names the direct address, where nothing answers. The opener is given the routes as
  // well, which is how the connection can move over to the proxy.
  RealtimeClient routed(RealtimeClient::Config{
      RealtimeClient::socketUrlFor(direct, backend_.publishableKey()), {}, [routes](const std::string& url, WebSocketHeaders headers) {
        return openSupabaseWebSocket(url, supabaseRealtimeConnector(std::move(headers)), routes);
      }});
  routed.setAuth(reader.accessToken);
  Seen seen;
  auto channel = navChannel(routed, reader, seen);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));
  // The failed direct attempt is remembered, which also shows that the join did go by way of the
  // proxy.
  EXPECT_TRUE(routes->isBad(SupabaseRoute::direct));
  // This write uses the backend's real address and not the routes; only the broadcast it causes
  // travels through the proxy.
  ASSERT_EQ(patchProfile(reader, "p1"), 204);
  EXPECT_TRUE(runUntil([&] { return seen.broadcasts.size() == 1; }));
}

TEST_F(RealtimeClientTest, after_a_backend_restart_the_client_reconnects_and_joins_again) {
  const SignedIn writer = signIn("alice@example.com");
  const SignedIn reader = signIn("alice@example.com");
  auto readerClient = client(reader);
  Seen seen;
  auto channel = navChannel(*readerClient, reader, seen);
  ASSERT_TRUE(runUntil([&] { return channel->isJoined(); }));

  // The client is neither told nor set up anew, so it has to come back with the URL and the token
  // it already has.
  backend_.restart();
  // The second subscribed status can only come from a join after the restart.
  ASSERT_TRUE(runUntil([&] { return seen.count(RealtimeSubscribeStatus::subscribed) == 2; }, 20s));
  EXPECT_GE(seen.count(RealtimeSubscribeStatus::channelError), 1);
  // The writer's token dates from before the restart, so the 204 also shows that its session
  // outlived the process.
  ASSERT_EQ(patchProfile(writer, "p9"), 204);
  ASSERT_TRUE(runUntil([&] { return seen.broadcasts.size() == 1; }));
  EXPECT_EQ(seen.broadcasts.front()["payload"]["active_project_id"], "p9");
}

}  // namespace
}  // namespace vessa
