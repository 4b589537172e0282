/*
 * Posts needs-input reports to the /notify endpoint of a running backend and reads back what it
 * kept through the /_test/notify endpoint. The fixture signs one user in before each test, and its
 * token and user id tie the two calls together: the token says whose report it is, the id selects
 * the rows to read. Refused reports are checked twice, by their status and by the store staying
 * empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/support/backend_server.h"

namespace vessa::backend_test {
namespace {

// 24 characters that use both '-' and '_', the two signs in which base64url differs from plain
// base64. The refusal cases below shorten it to 23 or end it in padding.
constexpr char kMenuSig[] = "AbCdEfGhIjKlMnOpQrStUv-_";

Json report(const std::string& event = "pending", const std::string& session = "s1") {
  return Json{{"machineId", "inst-a"}, {"sessionId", session}, {"event", event}, {"projectId", "p1"},
              {"menuSig", kMenuSig}};
}

// Takes the body by value, so the caller's report stays as it was. An existing key is replaced and
// a new one is added.
Json with(Json body, const std::string& key, const Json& value) {
  body[key] = value;
  return body;
}

class RelayNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    const Json session = server.signIn("relay@example.com");
    token = accessTokenOf(session);
    userId = session["user"]["id"].get<std::string>();
  }

  // As the needs-input reporter sends it: the bearer token, no API key.
  HttpReply notify(const std::string& body, const std::optional<std::string>& bearer) {
    Headers headers = {{"Content-Type", "application/json"}};
    // Without a bearer the header is left out altogether, which is not the same as sending an
    // empty one.
    if (bearer) headers.emplace_back("Authorization", "Bearer " + *bearer);
    return httpRequest("POST", server.url() + "/notify", headers, body);
  }
  HttpReply notify(const Json& body) { return notify(toJsonText(body), token); }

  Json stored() {
    const HttpReply reply = httpRequest("GET", server.url() + "/_test/notify?user_id=" + userId);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }

  BackendServer server;
  std::string token;
  std::string userId;
};

TEST_F(RelayNotify, keeps_the_latest_report_of_each_session) {
  EXPECT_EQ(notify(report("pending")).status, 204);
  EXPECT_EQ(notify(report("pending", "s2")).status, 204);
  EXPECT_EQ(notify(report("resolved")).status, 204);
  const Json rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  // A repeated session replaces its row and moves to the end: s1, s2, s1 again leaves s2 first and
  // the resolved s1 last.
  EXPECT_EQ(rows[0]["sessionId"], "s2");
  EXPECT_EQ(rows[1], report("resolved"));
}

TEST_F(RelayNotify, refuses_whatever_is_not_exactly_a_report) {
  Json missing = report();
  missing.erase("projectId");
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  // Only the size case expects 413; its 4200-character project id alone exceeds 4096 bytes. The
  // others are small enough to be judged on their content and get 400.
  const std::vector<Case> cases = {
      {"an extra key", toJsonText(with(report(), "promptSig", "digest")), 400},
      {"a missing key", toJsonText(missing), 400},
      {"a number", toJsonText(with(report(), "sessionId", 7)), 400},
      {"an empty id", toJsonText(with(report(), "machineId", "")), 400},
      {"another event", toJsonText(report("answered")), 400},
      {"a short menu signature", toJsonText(with(report(), "menuSig", "AbCdEfGhIjKlMnOpQrStUv-")), 400},
      {"padding in the signature", toJsonText(with(report(), "menuSig", "AbCdEfGhIjKlMnOpQrStUv==")), 400},
      {"not JSON", "{", 400},
      {"a list", "[]", 400},
      {"past 4 KiB", toJsonText(with(report(), "projectId", std::string(4200, 'p'))), 413},
  };
  for (const Case& test : cases) EXPECT_EQ(notify(test.body, token).status, test.status) << test.name;
  EXPECT_TRUE(stored().empty());
}

TEST_F(RelayNotify, checks_the_token_as_every_signed_in_call_does) {
  std::string forged = token;
  // Picks a replacement that differs from the present last character, so the text is changed
  // whatever the token ends in.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(notify(toJsonText(report()), std::nullopt).status, 401);
  EXPECT_EQ(notify(toJsonText(report()), forged).status, 401);
  // A second session of the same account is signed out, which leaves the fixture's own token for
  // the expiry check. The clock moves last, since an aged token would blur the reason for the
  // earlier refusals.
  const Json other = server.signIn("relay@example.com");
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, accessTokenOf(other)).status, 204);
  EXPECT_EQ(notify(toJsonText(report()), accessTokenOf(other)).status, 401);
  server.advanceClock(3601);
  EXPECT_EQ(notify(toJsonText(report()), token).status, 401);
  EXPECT_TRUE(stored().empty());
}

TEST_F(RelayNotify, a_test_can_make_it_answer_a_status_of_its_choice) {
  ASSERT_EQ(httpRequest("POST", server.url() + "/_test/notify-status", {}, R"({"status":503})").status, 200);
  EXPECT_EQ(notify(report()).status, 503);
  // A null status lifts the override, and the next report is answered normally again.
  ASSERT_EQ(httpRequest("POST", server.url() + "/_test/notify-status", {}, R"({"status":null})").status, 200);
  EXPECT_EQ(notify(report()).status, 204);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(RelayNotify, keeps_at_most_a_thousand_sessions_per_user_dropping_the_oldest) {
  // The bound is inclusive, so 1001 sessions are reported, s0 to s1000. One more than fits pushes
  // out s0 and leaves s1 at the front.
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(notify(report("pending", "s" + std::to_string(i))).status, 204);
  const Json rows = stored();
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.front()["sessionId"], "s1");
  EXPECT_EQ(rows.back()["sessionId"], "s1000");
}

}  // namespace
}  // namespace vessa::backend_test
