#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/support/backend_server.h"
#include "backend/tokens.h"
#include "core/text/base64.h"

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

TEST(BackendSignIn, sends_at_most_five_codes_per_address_in_ten_minutes) {
  BackendServer server;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "busy@example.com"}}).status, 200) << i;
  }
  // The address counts however it is written.
  const HttpReply limited = server.call("POST", "/auth/v1/otp", Json{{"email", " BUSY@example.com"}});
  EXPECT_EQ(limited.status, 429) << limited.body;
  EXPECT_EQ(limited.json().value("error_code", ""), "over_email_send_rate_limit");
  EXPECT_EQ(server.outbox("busy@example.com").size(), 5u);
  EXPECT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "calm@example.com"}}).status, 200);

  server.advanceClock(10 * 60 + 1);
  ASSERT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "busy@example.com"}}).status, 200);
  // Only the newest code is live.
  const std::string code = server.lastCode("busy@example.com");
  EXPECT_EQ(
      server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", "busy@example.com"}, {"token", code}})
          .status,
      200);
}

TEST(BackendSignIn, an_unknown_token_hash_signs_nobody_in) {
  BackendServer server;
  server.signIn("d@example.com");
  for (const char* type : {"magiclink", "email"}) {
    const HttpReply reply =
        server.call("POST", "/auth/v1/verify", Json{{"type", type}, {"token_hash", "0123456789abcdef"}});
    EXPECT_EQ(reply.status, 403) << type << ": " << reply.body;
    EXPECT_EQ(reply.json().value("error_code", ""), "otp_expired") << type;
  }
}

// Password accounts come from the environment the program inherits.
class PasswordAccounts {
 public:
  explicit PasswordAccounts(const std::string& pairs) { ::setenv(kVariable, pairs.c_str(), 1); }
  ~PasswordAccounts() { ::unsetenv(kVariable); }

 private:
  static constexpr const char* kVariable = "VESSA_BACKEND_PASSWORD_ACCOUNTS";
};

// What an operator sets in a user's app metadata reaches the sessions
// issued after it, in the user object and the token's claims; the user
// cannot set it, and a null member removes it.
TEST(BackendSignIn, app_metadata_an_operator_sets_reaches_the_next_sessions) {
  BackendServer server;
  const Json before = server.signIn("tester@example.com");
  EXPECT_FALSE(before["user"]["app_metadata"].contains("beta_tester"));
  const auto setMetadata = [&](const Json& body) {
    return httpRequest("PATCH", server.url() + "/_test/user_app_metadata", {}, toJsonText(body)).status;
  };
  ASSERT_EQ(setMetadata(Json{{"email", "tester@example.com"}, {"app_metadata", Json{{"beta_tester", true}}}}), 204);
  const Json marked = server.signIn("tester@example.com");
  EXPECT_EQ(marked["user"]["app_metadata"]["beta_tester"], true);
  EXPECT_EQ(claimsOf(accessTokenOf(marked))["app_metadata"]["beta_tester"], true);
  EXPECT_EQ(marked["user"]["app_metadata"]["provider"], "email") << "the backend's own members stay";

  // The user's own profile update does not reach app metadata.
  const HttpReply own = server.call("PUT", "/auth/v1/user", Json{{"data", Json{{"beta_tester", false}}}},
                                    accessTokenOf(marked));
  EXPECT_LT(own.status, 500) << own.body;
  EXPECT_EQ(server.signIn("tester@example.com")["user"]["app_metadata"]["beta_tester"], true);

  ASSERT_EQ(setMetadata(Json{{"email", "tester@example.com"}, {"app_metadata", Json{{"beta_tester", nullptr}}}}), 204);
  EXPECT_FALSE(server.signIn("tester@example.com")["user"]["app_metadata"].contains("beta_tester"));

  struct Refused {
    const char* name;
    Json body;
    int status;
  };
  for (const auto& refused : {Refused{"an unknown address", Json{{"email", "nobody@example.com"}, {"app_metadata", Json::object()}}, 404},
                              Refused{"metadata that is no object", Json{{"email", "tester@example.com"}, {"app_metadata", true}}, 400},
                              Refused{"no address", Json{{"app_metadata", Json::object()}}, 400}}) {
    EXPECT_EQ(setMetadata(refused.body), refused.status) << refused.name;
  }
}

TEST(BackendPasswordSignIn, configured_accounts_sign_in_with_their_password) {
  std::unique_ptr<BackendServer> server;
  {
    PasswordAccounts accounts("Review@Example.com=s3cret pass;second@example.com=other=with=equals;broken");
    server = std::make_unique<BackendServer>();
  }
  struct Case {
    const char* email;
    const char* password;
  };
  for (const Case& c : {Case{"review@example.com", "s3cret pass"}, Case{" REVIEW@example.com ", "s3cret pass"},
                        Case{"second@example.com", "other=with=equals"}}) {
    SCOPED_TRACE(c.email);
    const HttpReply reply =
        server->call("POST", "/auth/v1/token?grant_type=password", Json{{"email", c.email}, {"password", c.password}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json session = reply.json();
    const Json claims = claimsOf(accessTokenOf(session));
    ASSERT_EQ(claims["amr"].size(), 1u);
    EXPECT_EQ(claims["amr"][0]["method"], "password");
    EXPECT_EQ(server->call("GET", "/auth/v1/user", std::nullopt, accessTokenOf(session)).json()["id"], claims["sub"]);
  }
  // The account is the one e-mail codes sign in to as well.
  const Json byCode = server->signIn("review@example.com");
  const HttpReply byPassword = server->call("POST", "/auth/v1/token?grant_type=password",
                                            Json{{"email", "review@example.com"}, {"password", "s3cret pass"}});
  EXPECT_EQ(byPassword.json()["user"]["id"], byCode["user"]["id"]);
}

TEST(BackendPasswordSignIn, refuses_wrong_or_missing_passwords_alike) {
  std::unique_ptr<BackendServer> server;
  {
    PasswordAccounts accounts("review@example.com=s3cret");
    server = std::make_unique<BackendServer>();
  }
  server->signIn("codeonly@example.com");
  struct Case {
    const char* name;
    Json body;
  };
  const Case cases[] = {
      {"wrong password", Json{{"email", "review@example.com"}, {"password", "s3cre"}}},
      {"password with a different case", Json{{"email", "review@example.com"}, {"password", "S3cret"}}},
      {"empty password", Json{{"email", "review@example.com"}, {"password", ""}}},
      {"no password", Json{{"email", "review@example.com"}}},
      {"password not text", Json{{"email", "review@example.com"}, {"password", 123}}},
      {"account without a password", Json{{"email", "codeonly@example.com"}, {"password", "s3cret"}}},
      {"unknown account", Json{{"email", "nobody@example.com"}, {"password", "s3cret"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = server->call("POST", "/auth/v1/token?grant_type=password", c.body);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json().value("error_code", ""), "invalid_credentials");
    EXPECT_EQ(reply.json().value("msg", ""), "Invalid login credentials");
  }
}

TEST(BackendPasswordSignIn, five_failures_lock_the_address_for_ten_minutes) {
  std::unique_ptr<BackendServer> server;
  {
    PasswordAccounts accounts("review@example.com=s3cret;other@example.com=pw");
    server = std::make_unique<BackendServer>();
  }
  const auto attempt = [&](const char* email, const char* password) {
    return server->call("POST", "/auth/v1/token?grant_type=password", Json{{"email", email}, {"password", password}});
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("review@example.com", "guess").status, 400);
  // Locked even for the right password, and only this address.
  const HttpReply locked = attempt("Review@Example.com", "s3cret");
  EXPECT_EQ(locked.status, 429) << locked.body;
  EXPECT_EQ(locked.json().value("error_code", ""), "over_request_rate_limit");
  EXPECT_EQ(attempt("other@example.com", "pw").status, 200);

  server->advanceClock(10 * 60 + 1);
  EXPECT_EQ(attempt("review@example.com", "s3cret").status, 200);
}

TEST(BackendPasswordSignIn, a_restart_takes_the_configured_password_and_keeps_the_account) {
  std::unique_ptr<BackendServer> server;
  {
    PasswordAccounts accounts("review@example.com=first");
    server = std::make_unique<BackendServer>();
  }
  const auto signInWith = [&](const char* password) {
    return server->call("POST", "/auth/v1/token?grant_type=password",
                        Json{{"email", "review@example.com"}, {"password", password}});
  };
  const HttpReply before = signInWith("first");
  ASSERT_EQ(before.status, 200) << before.body;
  {
    PasswordAccounts accounts("review@example.com=second");
    server->restart();
  }
  EXPECT_EQ(signInWith("first").status, 400);
  const HttpReply after = signInWith("second");
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(after.json()["user"]["id"], before.json()["user"]["id"]);
}

}  // namespace
}  // namespace vessa::backend_test
