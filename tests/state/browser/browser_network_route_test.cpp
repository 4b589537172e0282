#include "state/browser/browser_network_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "engine/method_channel.h"
#include "engine/messenger.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/session_catalog/selected_project.h"
#include "state/settings/device_preferences.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// One exchange through the proxy on its own thread: an origin on 127.0.0.1
// that answers one request, and a client that asks for it.
std::string fetchThroughProxy(int proxyPort, const std::string& credentials) {
  const int origin = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(origin, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(origin, 1);
  getsockname(origin, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread server([origin] {
    const int peer = accept(origin, nullptr, nullptr);
    char buffer[4096];
    (void)recv(peer, buffer, sizeof buffer, 0);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(peer);
  });
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(static_cast<std::uint16_t>(proxyPort));
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{20, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string heard;
  if (connect(client, reinterpret_cast<sockaddr*>(&proxy), sizeof proxy) == 0) {
    const auto request = "GET http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                         "/ HTTP/1.1\r\nProxy-Authorization: Basic " + base64Encode(credentials) + "\r\n\r\n";
    (void)send(client, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (auto count = recv(client, buffer, sizeof buffer, 0); count > 0; count = recv(client, buffer, sizeof buffer, 0)) {
      heard.append(buffer, static_cast<std::size_t>(count));
    }
  }
  close(client);
  server.join();
  close(origin);
  return heard;
}

bool acceptsConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Plays a platform whose web view takes a proxy: it answers the three calls
// and remembers them.
class ProxyingWebView {
 public:
  explicit ProxyingWebView(engine::BinaryMessenger& platform) : channel_(platform, "vessa.webview/proxy") {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call.method);
      if (call.method == "setProxy") {
        const auto& arguments = call.arguments.get<engine::ValueMap>();
        port = static_cast<int>(arguments["port"].get<std::int64_t>());
        username = arguments["username"].get<std::string>();
        password = arguments["password"].get<std::string>();
        result.success(true);
      } else if (call.method == "isSupported") {
        result.success(true);
      } else {
        result.success();
      }
    });
  }
  int count(const std::string& method) const { return static_cast<int>(std::count(calls.begin(), calls.end(), method)); }

  std::vector<std::string> calls;
  std::optional<int> port;
  std::string username;
  std::string password;

 private:
  engine::MethodChannel channel_;
};

class BrowserNetworkRouteTest : public test::LoopTest {
 protected:
  void TearDown() override {
    keepRoute_.close();
    keepPrefs_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  void open(std::optional<std::string> selectedHost = std::nullopt) {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), appMessengerOverride(engine_.appMessenger()),
        selectedProjectHostIdProvider.overrideWithValue(
            std::make_shared<const std::optional<std::string>>(std::move(selectedHost)))});
    keepPrefs_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }, seconds(30)));
  }
  void startRoute() {
    keepRoute_ = container_->listen(browserNetworkRouteProvider, [](const auto&, const auto&) {});
    runUntilIdle();
  }
  BrowserRouteStatus status() { return *container_->read(browserNetworkRouteProvider); }
  std::shared_ptr<BrowserNetworkRoute> route() { return container_->read(browserNetworkRouteProvider.notifier()); }
  void savePreference(BrowserRouteMode mode) {
    await(container_->read(devicePreferencesProvider.notifier())->setBrowserHostRouteMode(mode));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->browserHostRouteMode == mode; },
                         seconds(30)));
  }
  bool settlesArmed(bool armed) {
    return runUntil([&] { return status().armed == armed; }, seconds(30));
  }

  test::TempDir directory_;
  engine::Engine engine_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepPrefs_;
  ProviderSubscription keepRoute_;
};

TEST_F(BrowserNetworkRouteTest, direct_in_the_preferences_arms_nothing_until_it_turns_auto) {
  ProxyingWebView webView(engine_.platformMessenger());
  open("host-1");
  savePreference(BrowserRouteMode::direct);
  startRoute();
  route()->acquire();
  runUntilIdle();
  EXPECT_EQ(status().mode, BrowserRouteMode::direct);
  EXPECT_FALSE(status().armed);
  EXPECT_EQ(route()->proxyPort(), std::nullopt);
  EXPECT_EQ(webView.count("setProxy"), 0);

  await(route()->setMode(BrowserRouteMode::automatic));
  ASSERT_TRUE(settlesArmed(true));
  EXPECT_EQ(status().mode, BrowserRouteMode::automatic);
  EXPECT_TRUE(status().supported);
  ASSERT_TRUE(webView.port);
  EXPECT_EQ(webView.port, route()->proxyPort());
  EXPECT_EQ(webView.username, "vessalink");
  EXPECT_TRUE(acceptsConnections(*webView.port));

  savePreference(BrowserRouteMode::direct);
  ASSERT_TRUE(settlesArmed(false));
  EXPECT_EQ(webView.count("clearProxy"), 1);
  EXPECT_FALSE(acceptsConnections(*webView.port));
}

TEST_F(BrowserNetworkRouteTest, two_holders_share_one_proxy_and_the_last_release_tears_it_down) {
  ProxyingWebView webView(engine_.platformMessenger());
  open("host-1");
  startRoute();
  route()->acquire();
  route()->acquire();
  ASSERT_TRUE(settlesArmed(true));
  runUntilIdle();
  const auto port = route()->proxyPort();
  ASSERT_TRUE(port);
  EXPECT_EQ(webView.count("setProxy"), 1);

  route()->release();
  runUntilIdle();
  EXPECT_TRUE(status().armed);
  EXPECT_EQ(route()->proxyPort(), port);
  EXPECT_TRUE(acceptsConnections(*port));

  route()->release();
  runUntilIdle();
  EXPECT_FALSE(status().armed);
  EXPECT_EQ(route()->proxyPort(), std::nullopt);
  EXPECT_EQ(webView.count("clearProxy"), 1);
  EXPECT_FALSE(acceptsConnections(*port));

  route()->release();
  route()->acquire();
  ASSERT_TRUE(settlesArmed(true)) << "a release too many left the count below zero";
}

TEST_F(BrowserNetworkRouteTest, a_pinned_host_wins_over_the_selected_project_until_the_last_release) {
  ProxyingWebView webView(engine_.platformMessenger());
  open("project-host");
  startRoute();
  EXPECT_EQ(status().hostId, "project-host");
  route()->acquire("page-host");
  ASSERT_TRUE(settlesArmed(true));
  EXPECT_EQ(status().hostId, "page-host");
  EXPECT_TRUE(status().hostAvailable());
  route()->acquire();
  EXPECT_EQ(status().hostId, "page-host");
  route()->release();
  EXPECT_EQ(status().hostId, "page-host");
  route()->release();
  runUntilIdle();
  EXPECT_EQ(status().hostId, "project-host");

  route()->resetLearnedRoutes();
  EXPECT_EQ(status().viaHostCount, 0);
}

TEST_F(BrowserNetworkRouteTest, disposing_the_notifier_while_armed_lets_the_proxy_and_the_web_view_go) {
  ProxyingWebView webView(engine_.platformMessenger());
  open("host-1");
  startRoute();
  route()->acquire();
  ASSERT_TRUE(settlesArmed(true));
  const auto port = route()->proxyPort();
  ASSERT_TRUE(port);
  keepRoute_.close();
  keepPrefs_.close();
  container_.reset();
  runUntil([&] { return webView.count("clearProxy") == 1 && loop().externalWork() == 0; }, seconds(30));
  EXPECT_EQ(webView.count("clearProxy"), 1);
  EXPECT_FALSE(acceptsConnections(*port));
}

TEST_F(BrowserNetworkRouteTest, a_proxied_connection_shows_as_the_last_route) {
  ProxyingWebView webView(engine_.platformMessenger());
  open("host-1");
  startRoute();
  route()->acquire();
  ASSERT_TRUE(settlesArmed(true));
  std::atomic<bool> done{false};
  std::string heard;
  std::thread client([&] {
    heard = fetchThroughProxy(*webView.port, webView.username + ":" + webView.password);
    done = true;
  });
  test::runUntilRealTime(loop(), clock(), [&] { return done.load() && status().lastHost.has_value(); });
  client.join();
  EXPECT_NE(heard.find("\r\n\r\nok"), std::string::npos) << heard;
  EXPECT_EQ(status().lastHost, "127.0.0.1");
  EXPECT_EQ(status().lastPath, BrowserRoutePath::direct);
  EXPECT_EQ(status().viaHostCount, 0);

  // A change of mode keeps the proxy and forgets what was shown.
  savePreference(BrowserRouteMode::viaHost);
  runUntilIdle();
  EXPECT_TRUE(status().armed);
  EXPECT_EQ(route()->proxyPort(), webView.port);
  EXPECT_EQ(status().lastHost, std::nullopt);
  EXPECT_EQ(webView.count("setProxy"), 1);
}

TEST_F(BrowserNetworkRouteTest, without_a_platform_handler_it_is_unsupported_and_nothing_listens) {
  open();
  startRoute();
  route()->acquire();
  runUntilIdle();
  EXPECT_FALSE(status().supported);
  EXPECT_FALSE(status().armed);
  EXPECT_FALSE(status().hostAvailable());
  EXPECT_EQ(route()->proxyPort(), std::nullopt);
  route()->release();
}

TEST(BrowserRouteStatus, copy_with_replaces_given_fields_and_clear_last_wins) {
  BrowserRouteStatus status;
  status.hostId = "h";
  const auto routed = status.copyWith({.lastHost = "example.com", .lastPath = BrowserRoutePath::viaHost});
  EXPECT_EQ(routed.hostId, "h");
  EXPECT_EQ(routed.lastHost, "example.com");
  EXPECT_EQ(routed.lastPath, BrowserRoutePath::viaHost);
  const auto cleared = routed.copyWith({.lastHost = "other.example", .viaHostCount = 2, .clearLast = true});
  EXPECT_EQ(cleared.lastHost, std::nullopt);
  EXPECT_EQ(cleared.lastPath, std::nullopt);
  EXPECT_EQ(cleared.viaHostCount, 2);
  EXPECT_EQ(cleared.hostId, "h");
}

}  // namespace
}  // namespace vessa
