#include "services/diagnostics/telemetry_egress_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "support/backend_process.h"
#include "support/closed_port.h"
#include "support/loop_test.h"
#include "support/loopback_soup_server.h"
#include "test_paths.h"

namespace vessa {
namespace {

using test::BackendProcess;

// One blocking HTTP/1.0 exchange with the backend program, which runs in its
// own process: enough to sign in without the app's backend client.
std::string postToBackend(const std::string& url, const std::string& path, const std::string& apiKey,
                          const Json& body) {
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string content = toJsonText(body);
  const std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\napikey: " + apiKey +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(content.size()) + "\r\n\r\n" + content;
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  EXPECT_NE(reply.find(" 200 "), std::string::npos) << path << ": " << reply;
  const auto bodyStart = reply.find("\r\n\r\n");
  return bodyStart == std::string::npos ? std::string() : reply.substr(bodyStart + 4);
}

std::string accessTokenFor(const BackendProcess& backend, const std::string& email) {
  postToBackend(backend.url(), "/auth/v1/otp", backend.publishableKey(), Json{{"email", email}, {"create_user", true}});
  const std::string session =
      postToBackend(backend.url(), "/auth/v1/verify", backend.publishableKey(),
                    Json{{"type", "email"}, {"email", email}, {"token", backend.lastCode(email)}});
  return parseJson(session).value("access_token", std::string());
}

class EgressLookup : public test::LoopTest {
 protected:
  static void SetUpTestSuite() {
    backend_ = new BackendProcess(VESSA_BACKEND_BINARY);
    token_ = accessTokenFor(*backend_, "egress@example.com");
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // The backend checks the token's expiry on real time.
  void SetUp() override { matchRealWallClock(); }

  std::unique_ptr<ConnectionTelemetryEgressCache> cacheOn(std::string origin) {
    return std::make_unique<ConnectionTelemetryEgressCache>(
        std::move(origin), backend_->publishableKey(), [this] { return token; }, [this] { return mayObserve; });
  }
  std::unique_ptr<ConnectionTelemetryEgressCache> cache() { return cacheOn(backend_->url()); }

  std::optional<std::string> token = token_;
  bool mayObserve = true;
  static BackendProcess* backend_;
  static std::string token_;
};

BackendProcess* EgressLookup::backend_ = nullptr;
std::string EgressLookup::token_;

TEST_F(EgressLookup, the_backend_answer_is_cached_and_reused_without_a_token) {
  ASSERT_FALSE(token_.empty());
  auto lookup = cache();
  EXPECT_FALSE(lookup->current().has_value());
  const auto egress = await(lookup->refresh());
  ASSERT_TRUE(egress.has_value());
  EXPECT_EQ(egress->ip, "127.0.0.1");
  EXPECT_TRUE(egress->observedAt.has_value());
  EXPECT_EQ(lookup->current(), egress);

  // Without a token no lookup could be made, so this answer is the cache.
  token.reset();
  EXPECT_EQ(await(lookup->refresh()), egress);
}

TEST_F(EgressLookup, two_refreshes_started_together_share_one_lookup) {
  auto lookup = cache();
  const auto first = lookup->refresh();
  const auto second = lookup->refresh();
  EXPECT_TRUE(first == second);
  EXPECT_EQ(await(first)->ip, "127.0.0.1");
  EXPECT_EQ(await(second)->ip, "127.0.0.1");
  // Once finished it is no longer shared: a new generation starts a new one.
  lookup->invalidate();
  EXPECT_FALSE(lookup->refresh() == first);
}

TEST_F(EgressLookup, an_answer_that_arrives_after_a_network_change_is_dropped) {
  auto lookup = cache();
  const auto beforeChange = lookup->refresh();
  const auto generation = lookup->generation();
  lookup->invalidate();
  EXPECT_EQ(lookup->generation(), generation + 1);
  EXPECT_EQ(await(beforeChange), std::nullopt);
  EXPECT_FALSE(lookup->current().has_value());
  // The new network gets its own lookup.
  EXPECT_TRUE(await(lookup->refresh()).has_value());
}

TEST_F(EgressLookup, the_cache_lasts_under_ten_minutes_of_wall_clock_and_never_from_the_future) {
  auto lookup = cache();
  ASSERT_TRUE(await(lookup->refresh()).has_value());
  clock().shiftWallClock(seconds(599));
  EXPECT_TRUE(lookup->current().has_value());
  clock().shiftWallClock(seconds(1));
  EXPECT_FALSE(lookup->current().has_value());

  auto fresh = cache();
  ASSERT_TRUE(await(fresh->refresh()).has_value());
  clock().shiftWallClock(-seconds(1));
  EXPECT_FALSE(fresh->current().has_value());
}

TEST_F(EgressLookup, nothing_is_answered_when_observing_is_not_allowed_or_no_lookup_can_be_made) {
  {
    auto lookup = cache();
    ASSERT_TRUE(await(lookup->refresh()).has_value());
    mayObserve = false;
    EXPECT_FALSE(lookup->current().has_value());
    EXPECT_EQ(await(lookup->refresh()), std::nullopt);
    mayObserve = true;
    lookup->dispose();
    EXPECT_FALSE(lookup->current().has_value());
    EXPECT_EQ(await(lookup->refresh()), std::nullopt);
  }
  const struct {
    const char* name;
    std::optional<std::string> token;
    bool reachable;
  } cases[] = {
      {"no token", std::nullopt, true},
      {"empty token", std::string(), true},
      {"token the backend refuses", std::string("not-a-token"), true},
      {"backend down", token_, false},
  };
  for (const auto& c : cases) {
    token = c.token;
    auto lookup =
        c.reachable ? cache() : cacheOn("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()));
    EXPECT_EQ(await(lookup->refresh()), std::nullopt) << c.name;
    EXPECT_FALSE(lookup->current().has_value()) << c.name;
  }
}

// Answers every request with the status and body it holds.
struct CannedAnswer {
  unsigned status = 200;
  std::string body;
  std::string lastAuthorization;
};

void answerCanned(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto* canned = static_cast<CannedAnswer*>(data);
  const char* authorization =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "authorization");
  canned->lastAuthorization = authorization != nullptr ? authorization : "";
  if (canned->status == 302) {
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Location", "/elsewhere");
  }
  soup_server_message_set_status(message, canned->status, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, canned->body.data(),
                                   canned->body.size());
}

// A JSON object of exactly `size` bytes that names the address 192.0.2.1.
std::string objectOfSize(std::size_t size) {
  std::string object = R"({"ip":"192.0.2.1","pad":""})";
  object.insert(object.size() - 2, size - object.size(), 'x');
  return object;
}

TEST_F(EgressLookup, only_a_small_json_object_with_status_200_becomes_an_egress) {
  CannedAnswer canned;
  const auto server = test::listenOnLoopback(answerCanned, &canned, "egress answers");
  const struct {
    const char* name;
    unsigned status;
    std::string body;
    bool answered;
    std::optional<std::string> ip;
  } cases[] = {
      {"8192 bytes", 200, objectOfSize(8192), true, "192.0.2.1"},
      {"8193 bytes", 200, objectOfSize(8193), false, std::nullopt},
      {"status 500", 500, objectOfSize(100), false, std::nullopt},
      {"redirect", 302, objectOfSize(100), false, std::nullopt},
      {"a list", 200, R"([{"ip":"192.0.2.1"}])", false, std::nullopt},
      {"not JSON", 200, "192.0.2.1", false, std::nullopt},
      {"values that fail their checks", 200, R"({"ip":"fe80::1%eth0","country":"us"})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    canned.status = c.status;
    canned.body = c.body;
    auto lookup = cacheOn("http://127.0.0.1:" + std::to_string(server.port));
    const auto egress = await(lookup->refresh());
    ASSERT_EQ(egress.has_value(), c.answered) << c.name;
    if (egress) {
      EXPECT_EQ(egress->ip, c.ip) << c.name;
    }
    EXPECT_TRUE(lookup->current() == egress) << c.name;
    EXPECT_EQ(canned.lastAuthorization, "Bearer " + token_) << c.name;
  }
  test::closeLoopbackServer(server.soup);
}

}  // namespace
}  // namespace vessa
