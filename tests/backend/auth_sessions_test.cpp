#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backend/support/backend_server.h"
#include "core/text/base64.h"

namespace vessa::backend_test {
namespace {

HttpReply getUser(const BackendServer& server, const std::string& accessToken) {
  return server.call("GET", "/auth/v1/user", std::nullopt, accessToken);
}

HttpReply refresh(const BackendServer& server, const std::string& refreshToken) {
  return server.call("POST", "/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", refreshToken}});
}

std::string refreshTokenOf(const Json& session) { return session.value("refresh_token", ""); }

void expectAuthError(const HttpReply& reply, int status, const std::string& errorCode) {
  EXPECT_EQ(reply.status, status) << reply.body;
  const Json body = reply.json();
  EXPECT_EQ(body.value("code", 0), status) << reply.body;
  EXPECT_EQ(body.value("error_code", ""), errorCode) << reply.body;
}

void expectRevoked(const BackendServer& server, const Json& session) {
  const HttpReply user = getUser(server, accessTokenOf(session));
  expectAuthError(user, 401, "session_not_found");
  EXPECT_EQ(user.json().value("msg", ""), "session_revoked");
  EXPECT_EQ(refresh(server, refreshTokenOf(session)).status, 400);
}

void expectLive(const BackendServer& server, const Json& session) {
  EXPECT_EQ(getUser(server, accessTokenOf(session)).status, 200);
  EXPECT_EQ(refresh(server, refreshTokenOf(session)).status, 200);
}

// The session a refresh answers with; fails the test when it is refused.
Json refreshed(const BackendServer& server, const Json& session) {
  const HttpReply reply = refresh(server, refreshTokenOf(session));
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

TEST(BackendRefresh, rotates_the_refresh_token_and_keeps_the_session) {
  BackendServer server;
  const Json first = server.signIn("r@example.com");
  const Json second = refreshed(server, first);
  EXPECT_NE(refreshTokenOf(second), refreshTokenOf(first));
  EXPECT_EQ(second["user"]["id"], first["user"]["id"]);
  ASSERT_EQ(getUser(server, accessTokenOf(second)).status, 200);

  const Json third = refreshed(server, second);
  // The access tokens of the earlier rounds belong to the same live session.
  EXPECT_EQ(getUser(server, accessTokenOf(first)).status, 200);
  EXPECT_EQ(getUser(server, accessTokenOf(third)).status, 200);
}

TEST(BackendRefresh, a_spent_token_presented_again_ends_the_session_for_every_holder) {
  BackendServer server;
  const Json first = server.signIn("theft@example.com");
  const Json second = refreshed(server, first);

  const HttpReply reused = refresh(server, refreshTokenOf(first));
  expectAuthError(reused, 400, "refresh_token_already_used");
  EXPECT_TRUE(reused.json().value("msg", "").starts_with("Invalid Refresh Token: ")) << reused.body;
  // The failed request's revocation stays: the legitimate holder is out too.
  expectRevoked(server, second);

  // Another session of the same account is not touched.
  expectLive(server, server.signIn("theft@example.com"));
}

TEST(BackendRefresh, refuses_unknown_tokens_and_other_grants) {
  BackendServer server;
  server.signIn("u@example.com");
  struct Case {
    std::string path;
    Json body;
    std::string errorCode;
  };
  const Case cases[] = {
      {"/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", "not-a-token-of-ours"}}, "refresh_token_not_found"},
      {"/auth/v1/token?grant_type=refresh_token", Json::object(), "refresh_token_not_found"},
      {"/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", 42}}, "refresh_token_not_found"},
      {"/auth/v1/token?grant_type=pkce", Json{{"auth_code", "x"}}, "unsupported_grant_type"},
      {"/auth/v1/token", Json{{"refresh_token", "x"}}, "unsupported_grant_type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + toJsonText(c.body));
    const HttpReply reply = server.call("POST", c.path, c.body);
    expectAuthError(reply, 400, c.errorCode);
    if (c.errorCode == "refresh_token_not_found") {
      EXPECT_TRUE(reply.json().value("msg", "").starts_with("Invalid Refresh Token: ")) << reply.body;
    }
  }
}

TEST(BackendRefresh, outlives_the_access_token_which_expires_after_an_hour) {
  BackendServer server;
  const Json session = server.signIn("late@example.com");
  server.advanceClock(3590);
  EXPECT_EQ(getUser(server, accessTokenOf(session)).status, 200);
  server.advanceClock(11);
  const HttpReply expired = getUser(server, accessTokenOf(session));
  expectAuthError(expired, 401, "bad_jwt");

  EXPECT_EQ(getUser(server, accessTokenOf(refreshed(server, session))).status, 200);
}

TEST(BackendRefresh, a_refresh_token_not_traded_within_its_lifetime_is_refused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    double lifetimeSeconds;
  };
  const Case cases[] = {
      {"thirty days by default", {}, 30 * 24 * 3600},
      {"as configured", {"--refresh-token-lifetime", "7200"}, 7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendServer server(c.args);
    const Json kept = server.signIn("kept@example.com");
    const Json idle = server.signIn("idle@example.com");
    server.advanceClock(c.lifetimeSeconds - 60);
    const Json traded = refreshed(server, kept);
    server.advanceClock(61);

    const HttpReply expired = refresh(server, refreshTokenOf(idle));
    expectAuthError(expired, 400, "session_expired");
    EXPECT_TRUE(expired.json().value("msg", "").starts_with("Invalid Refresh Token: ")) << expired.body;
    // The lifetime runs from each trade, so a session in use lives on.
    refreshed(server, traded);
  }
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string hmacSha256(const std::string& key, const std::string& data) {
  std::string digest(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

// JSON text of the object grown by a filler member until its length leaves
// `remainder` modulo 3, so its base64 ends in a partial group.
std::string jsonTextWithTail(Json object, std::size_t remainder) {
  std::string text = toJsonText(object);
  while (text.size() % 3 != remainder) {
    object["fill"] = object.value("fill", "") + "x";
    text = toJsonText(object);
  }
  return text;
}

// The same bytes spelled with a set bit below the last whole byte.
std::string withUnusedBitSet(std::string encoded) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  encoded.back() = kAlphabet[kAlphabet.find(encoded.back()) + 1];
  return encoded;
}

TEST(BackendAuthCaller, bearer_tokens_are_refused_unless_every_part_is_canonical_unpadded_base64url) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("strict@example.com"));
  std::string secret = readFile(server.dataDir() / "jwt-secret");
  secret.resize(secret.find('\n'));
  const auto first = token.find('.');
  const auto second = token.rfind('.');
  const std::string header = token.substr(0, first);
  const std::string payload = token.substr(first + 1, second - first - 1);
  const Json claims = parseJson(base64UrlDecode(payload).value());
  // Signed with the server's own secret, so only the spelling can fail.
  const auto signedToken = [&](const std::string& headerPart, const std::string& payloadPart) {
    const std::string input = headerPart + "." + payloadPart;
    return input + "." + base64UrlEncode(hmacSha256(secret, input));
  };
  const std::string oddHeader = jsonTextWithTail(Json{{"alg", "HS256"}, {"typ", "JWT"}}, 1);
  const std::string oddPayload = jsonTextWithTail(claims, 1);

  struct Case {
    const char* name;
    std::string token;
    bool accepted;
  };
  const Case cases[] = {
      {"as issued", token, true},
      {"partial last groups, signed here", signedToken(base64UrlEncode(oddHeader), base64UrlEncode(oddPayload)), true},
      {"padded signature", token + "=", false},
      {"signature padded twice", token + "==", false},
      {"unused bits set in the signature", withUnusedBitSet(token), false},
      {"padded header, signed here", signedToken(base64UrlEncode(oddHeader, true), payload), false},
      {"padded payload, signed here", signedToken(header, base64UrlEncode(oddPayload, true)), false},
      {"unused bits set in the payload, signed here", signedToken(header, withUnusedBitSet(base64UrlEncode(oddPayload))),
       false},
      {"two parts", header + "." + payload, false},
      {"four parts", token + "." + token.substr(second + 1), false},
      {"space in the payload, signed here", signedToken(header, payload.substr(0, 8) + " " + payload.substr(8)), false},
      {"standard alphabet in the payload, signed here", signedToken(header, "+" + payload.substr(1)), false},
      {"empty header, signed here", signedToken("", payload), false},
      {"empty payload, signed here", signedToken(header, ""), false},
      {"empty signature", header + "." + payload + ".", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = getUser(server, c.token);
    if (c.accepted) {
      EXPECT_EQ(reply.status, 200) << reply.body;
    } else {
      expectAuthError(reply, 401, "bad_jwt");
    }
  }
}

TEST(BackendAuthCaller, token_failures_answer_in_the_auth_error_form) {
  BackendServer server;
  const Json session = server.signIn("form@example.com");
  const std::string token = accessTokenOf(session);
  struct Case {
    const char* name;
    Headers headers;
    std::string errorCode;
  };
  const Case cases[] = {
      {"no token", {{"apikey", server.publishableKey()}}, "no_authorization"},
      {"garbage token", {{"apikey", server.publishableKey()}, {"Authorization", "Bearer abc.def.ghi"}}, "bad_jwt"},
      {"tampered token", {{"apikey", server.publishableKey()}, {"Authorization", "Bearer " + token + "x"}}, "bad_jwt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/auth/v1/user", "/auth/v1/reauthenticate"}) {
      expectAuthError(httpRequest("GET", server.url() + path, c.headers), 401, c.errorCode);
    }
    expectAuthError(httpRequest("POST", server.url() + "/auth/v1/logout", c.headers), 401, c.errorCode);
  }
  // None of those failures touched the session.
  expectLive(server, session);
}

TEST(BackendAuthCaller, expired_and_revoked_tokens_are_told_apart_in_both_forms) {
  BackendServer server;
  const Json expiring = server.signIn("old@example.com");
  server.advanceClock(3590);
  const Json live = server.signIn("live@example.com");
  const Json revoked = server.signIn("gone@example.com");
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, accessTokenOf(revoked)).status, 204);
  server.advanceClock(11);
  ASSERT_EQ(getUser(server, accessTokenOf(live)).status, 200);

  struct Case {
    const char* name;
    std::string token;
    std::string authCode;
    std::string authMessage;
    std::string restCode;
    std::string restMessage;
  };
  const Case cases[] = {
      {"expired", accessTokenOf(expiring), "bad_jwt", "invalid JWT: token is expired", "PGRST301", "JWT expired"},
      {"revoked", accessTokenOf(revoked), "session_not_found", "session_revoked", "P0001", "session_revoked"},
      {"not ours", "abc.def.ghi", "bad_jwt", "invalid JWT: unable to parse or verify signature", "PGRST301",
       "Invalid JWT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply user = getUser(server, c.token);
    expectAuthError(user, 401, c.authCode);
    EXPECT_EQ(user.json().value("msg", ""), c.authMessage) << user.body;

    const HttpReply rest = server.rpc("get_server_time", Json::object(), c.token);
    EXPECT_EQ(rest.status, 401) << rest.body;
    EXPECT_EQ(rest.json().value("code", ""), c.restCode) << rest.body;
    EXPECT_EQ(rest.json().value("message", ""), c.restMessage) << rest.body;
  }
}

TEST(BackendAuthCaller, bearer_scheme_is_read_in_any_ascii_case_and_no_other_bytes_match_it) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("scheme@example.com"));
  struct Case {
    const char* name;
    std::string authorization;
    bool accepted;
  };
  const Case cases[] = {
      {"small letters", "bearer " + token, true},
      {"capitals", "BEARER " + token, true},
      {"utf8 letter in the scheme", "B\xC3\x89" "arer " + token, false},
      {"latin1 letter in the scheme", "B\xC9" "arer " + token, false},
      {"no-break space after the scheme", "Bearer\xC2\xA0" + token, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = httpRequest("GET", server.url() + "/auth/v1/user",
                                        {{"apikey", server.publishableKey()}, {"Authorization", c.authorization}});
    if (c.accepted) {
      EXPECT_EQ(reply.status, 200) << reply.body;
    } else {
      expectAuthError(reply, 401, "no_authorization");
    }
  }
}

struct LogoutCase {
  const char* scope;  // empty: the default
  bool callerLive;
  bool otherLive;
};

class BackendLogout : public ::testing::TestWithParam<LogoutCase> {};

TEST_P(BackendLogout, ends_the_sessions_of_its_scope_and_no_others) {
  const LogoutCase& c = GetParam();
  BackendServer server;
  const Json caller = server.signIn("out@example.com");
  const Json sameUser = server.signIn("out@example.com");
  const Json otherUser = server.signIn("stay@example.com");

  const std::string path = std::string("/auth/v1/logout") + (*c.scope ? std::string("?scope=") + c.scope : "");
  const HttpReply reply = server.call("POST", path, std::nullopt, accessTokenOf(caller));
  ASSERT_EQ(reply.status, 204) << reply.body;

  {
    SCOPED_TRACE("caller");
    c.callerLive ? expectLive(server, caller) : expectRevoked(server, caller);
  }
  {
    SCOPED_TRACE("other session of the user");
    c.otherLive ? expectLive(server, sameUser) : expectRevoked(server, sameUser);
  }
  {
    SCOPED_TRACE("other user");
    expectLive(server, otherUser);
  }
}

INSTANTIATE_TEST_SUITE_P(Scopes, BackendLogout,
                         ::testing::Values(LogoutCase{"", false, true}, LogoutCase{"local", false, true},
                                           LogoutCase{"global", false, false}, LogoutCase{"others", true, false}),
                         [](const auto& info) { return *info.param.scope ? std::string(info.param.scope) : "default"; });

TEST(BackendLogoutScope, an_unknown_scope_ends_nothing) {
  BackendServer server;
  const Json caller = server.signIn("odd@example.com");
  const Json sameUser = server.signIn("odd@example.com");
  expectAuthError(server.call("POST", "/auth/v1/logout?scope=everyone", std::nullopt, accessTokenOf(caller)), 400,
                  "validation_failed");
  expectLive(server, caller);
  expectLive(server, sameUser);
}

Json mailsOfKind(const BackendServer& server, const std::string& email, const std::string& kind) {
  Json mails = Json::array();
  for (const Json& mail : server.outbox(email)) {
    if (mail.value("kind", "") == kind) mails.push_back(mail);
  }
  return mails;
}

TEST(BackendReauthenticate, mails_a_code_to_the_account_at_most_once_a_minute) {
  BackendServer server;
  const Json session = server.signIn("re@example.com");
  const std::string token = accessTokenOf(session);

  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  ASSERT_EQ(mailsOfKind(server, "re@example.com", "reauth").size(), 1u);
  const std::string first = server.lastCode("re@example.com");
  EXPECT_EQ(first.size(), 6u);

  server.advanceClock(59);
  const HttpReply tooSoon = server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token);
  expectAuthError(tooSoon, 429, "over_request_rate_limit");
  EXPECT_EQ(tooSoon.json().value("msg", ""), "For security purposes, you can only request this after 60 seconds.");
  EXPECT_EQ(mailsOfKind(server, "re@example.com", "reauth").size(), 1u);

  // The limit is the account's, not the session's.
  const Json otherSession = server.signIn("re@example.com");
  EXPECT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, accessTokenOf(otherSession)).status, 429);

  server.advanceClock(2);
  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  EXPECT_EQ(mailsOfKind(server, "re@example.com", "reauth").size(), 2u);
  // Another account is not held back by this one's request.
  EXPECT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, accessTokenOf(server.signIn("x@example.com")))
                .status,
            200);
}

TEST(BackendReauthenticate, is_refused_to_a_signed_out_session) {
  BackendServer server;
  const Json session = server.signIn("gone@example.com");
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, accessTokenOf(session)).status, 204);
  expectAuthError(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, accessTokenOf(session)), 401,
                  "session_not_found");
  EXPECT_TRUE(mailsOfKind(server, "gone@example.com", "reauth").empty());
}

TEST(BackendAuthLog, secrets_and_codes_stay_out_of_the_log) {
  char pattern[] = "/tmp/vessa-auth-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string logFile = std::string(pattern) + "/server.log";
  const std::string password = "correct horse battery staple";
  ::setenv("VESSA_BACKEND_PASSWORD_ACCOUNTS", ("review@example.com=" + password).c_str(), 1);
  CapturedLog log(logFile);
  auto server = std::make_unique<BackendServer>();
  log.restore();
  ::unsetenv("VESSA_BACKEND_PASSWORD_ACCOUNTS");

  std::vector<std::string> codes;
  std::vector<std::string> tokens;
  const Json session = server->signIn("secret@example.com");
  codes.push_back(server->lastCode("secret@example.com"));
  ASSERT_EQ(server->call("GET", "/auth/v1/reauthenticate", std::nullopt, accessTokenOf(session)).status, 200);
  codes.push_back(server->lastCode("secret@example.com"));
  const Json rotated = refreshed(*server, session);
  EXPECT_EQ(refresh(*server, refreshTokenOf(session)).status, 400);
  const HttpReply byPassword = server->call("POST", "/auth/v1/token?grant_type=password",
                                            Json{{"email", "review@example.com"}, {"password", password}});
  ASSERT_EQ(byPassword.status, 200);
  EXPECT_EQ(server->call("POST", "/auth/v1/token?grant_type=password",
                         Json{{"email", "review@example.com"}, {"password", "wrong " + password}})
                .status,
            400);
  for (const Json& s : {session, rotated, byPassword.json()}) {
    tokens.push_back(accessTokenOf(s));
    tokens.push_back(refreshTokenOf(s));
  }
  server->stop();

  const std::string text = log.text();
  std::filesystem::remove_all(pattern);
  // Proves the capture saw the server at all; the mail is named, its code
  // is left to the owner-only outbox file.
  ASSERT_NE(text.find("outbox: mail to secret@example.com: Your Vessa Link sign-in code"), std::string::npos) << text;
  EXPECT_EQ(text.find(password), std::string::npos);
  for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << token;
  for (const auto& code : codes) EXPECT_EQ(text.find(code), std::string::npos) << code << " in " << text;
}

TEST(BackendFiles, ready_file_and_outbox_are_readable_by_the_owner_only) {
  // A permissive umask, so only the program's own choice of mode can pass.
  const mode_t saved = ::umask(022);
  BackendServer server;
  ::umask(saved);
  server.signIn("files@example.com");
  for (const char* name : {"ready", "outbox.txt", "jwt-secret"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::stat((server.dataDir() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

}  // namespace
}  // namespace vessa::backend_test
