#include <gtest/gtest.h>

#include "backend/support/backend_server.h"
#include "backend/tokens.h"
#include "core/base64.h"

namespace vessa::backend_test {
namespace {

Json claimsOf(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  const auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
  return payload ? parseJson(*payload) : Json();
}

TEST(BackendSignIn, email_code_signs_in_on_both_routes_and_the_code_works_once) {
  BackendServer server;
  EXPECT_EQ(httpRequest("GET", server.url() + "/auth/v1/health").status, 200);
  EXPECT_EQ(httpRequest("GET", server.proxyUrl() + "/auth/v1/health").status, 200);

  ASSERT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", " Dev@Example.COM "}}).status, 200);
  const std::string code = server.lastCode("dev@example.com");
  ASSERT_EQ(code.size(), 6u);
  // The proxy route answers the same API.
  const HttpReply verified = httpRequest(
      "POST", server.proxyUrl() + "/auth/v1/verify", {{"apikey", server.publishableKey()}},
      toJsonText(Json{{"type", "email"}, {"email", "dev@example.com"}, {"token", code}}));
  ASSERT_EQ(verified.status, 200) << verified.body;
  const Json session = verified.json();
  const Json claims = claimsOf(accessTokenOf(session));
  EXPECT_EQ(claims["sub"], session["user"]["id"]);
  EXPECT_EQ(claims["email"], "dev@example.com");
  EXPECT_EQ(claims["role"], "authenticated");
  ASSERT_TRUE(claims["session_id"].is_string());
  ASSERT_EQ(claims["amr"].size(), 1u);
  EXPECT_EQ(claims["amr"][0]["method"], "otp");
  EXPECT_FALSE(session["refresh_token"].get<std::string>().empty());

  const HttpReply user = server.call("GET", "/auth/v1/user", std::nullopt, accessTokenOf(session));
  ASSERT_EQ(user.status, 200) << user.body;
  EXPECT_EQ(user.json()["email"], "dev@example.com");

  const HttpReply again =
      server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", "dev@example.com"}, {"token", code}});
  EXPECT_EQ(again.status, 403);
}

TEST(BackendSignIn, refuses_requests_without_the_key_or_with_a_forged_token) {
  BackendServer server;
  const Json session = server.signIn("a@example.com");
  const std::string token = accessTokenOf(session);

  const HttpReply noKey = httpRequest("GET", server.url() + "/auth/v1/user", {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(noKey.status, 401);
  // Same claims, signed with another secret.
  const Json claims = claimsOf(token);
  const std::string forged = backend::signJwt(claims, "not the server's secret");
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, forged).status, 401);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token + "x").status, 401);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);
}

TEST(BackendSignIn, wrong_codes_count_and_spend_the_code) {
  BackendServer server;
  ASSERT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "b@example.com"}}).status, 200);
  const std::string code = server.lastCode("b@example.com");
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", "b@example.com"}, {"token", wrong}})
                  .status,
              403);
  }
  EXPECT_EQ(
      server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", "b@example.com"}, {"token", code}}).status,
      403);
}

TEST(BackendSignIn, codes_expire_after_ten_minutes) {
  BackendServer server;
  ASSERT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "c@example.com"}}).status, 200);
  const std::string code = server.lastCode("c@example.com");
  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(
      server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", "c@example.com"}, {"token", code}}).status,
      403);
}

}  // namespace
}  // namespace vessa::backend_test
