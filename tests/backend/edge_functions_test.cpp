/*
 * Runs a real backend server and checks over HTTP how its function routes answer: pairing codes,
 * account deletion, install mail, the caller's address and the reachability probe. Fixtures start
 * a server, sign a user in and keep the access token, which the tests then send as bearer; time
 * limits are tested by advancing the server's clock instead of waiting. Requests that need another
 * source address or an exact set of headers bypass the server helper. The probe tests build on two
 * fixtures: one registers a machine's key and signs descriptors with it, and the one derived from
 * it first moves the thread into a private network, so the server must start after that move.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "backend/backend_time.h"
#include "backend/support/backend_server.h"
#include "core/text/base64.h"
#include "database/sql/sql_connection.h"
#include "domain/devices/device_keys.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "test_paths.h"

namespace vessa::backend_test {
namespace {

// Issuing and consuming share this route; the "action" member of the body tells them apart.
constexpr const char* kPairing = "/functions/v1/vessa_link-pairing";

// A POST whose connection leaves from another loopback address, so the
// server sees a second peer.
HttpReply postFrom(const std::string& sourceAddress, const BackendServer& server, const std::string& path,
                   const Json& body, const Headers& headers) {
  const std::string url = server.url();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The source port stays 0 from the value initialisation, which leaves the choice to the kernel;
  // only the address is fixed.
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  // The port is chosen at connect, knowing the destination, so a pair still
  // in TIME_WAIT from an earlier request is never picked.
  const int deferPort = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferPort, sizeof deferPort);
  // Handed back as it stands on both failure paths. ADD_FAILURE records the failure without
  // leaving the function, so the caller still receives a reply and its own status check runs.
  HttpReply reply;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ADD_FAILURE() << "cannot connect from " << sourceAddress;
    if (fd >= 0) ::close(fd);
    return reply;
  }
  const std::string text = toJsonText(body);
  // "Connection: close" makes the server end the stream after its answer, which is what ends the
  // receive loop below. Content-Length is the byte count of the serialised body, not a count of
  // characters.
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + text;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // A return of 0 is the server's close and a negative one an error; both end the loop, and what
  // has arrived so far is judged below.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  const auto headerEnd = answer.find("\r\n\r\n");
  // Twelve bytes are the shortest usable status line: "HTTP/1.1 200" has nine characters up to and
  // including the blank, then the three digits read at offset 9. The check keeps substr and stoi
  // from running on a shorter answer.
  if (answer.size() < 12 || headerEnd == std::string::npos) {
    ADD_FAILURE() << "no HTTP answer: " << answer;
    return reply;
  }
  reply.status = std::stoi(answer.substr(9, 3));
  // The four skipped characters are the blank line that ends the headers; the rest is taken
  // exactly as received.
  reply.body = answer.substr(headerEnd + 4);
  return reply;
}

// GoogleTest builds a new fixture object for each test, so every test here has its own server, and
// no lock, clock shift or mail carries over from one test to the next.
class EdgeFunctions : public ::testing::Test {
 protected:
  // Signing in leaves one mail, the sign-in code, in the outbox; tests that count mails have to
  // include it.
  void SetUp() override {
    session = server.signIn("edge@example.com");
    token = accessTokenOf(session);
  }

  std::string issue(const std::string& carrier) {
    const HttpReply reply = server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", carrier}}, token);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json()["code"].get<std::string>();
  }
  // The device that consumes a code has no user session yet, so it presents the publishable key in
  // both headers. A user's token in the bearer place is expected to give 401.
  Headers publishableBearer() const {
    return {{"apikey", server.publishableKey()}, {"Authorization", "Bearer " + server.publishableKey()}};
  }
  // Goes through postFrom even for the default address, so a test can vary the address and the
  // installation independently and show which of them a limit is tied to.
  HttpReply consume(const std::string& installation, const std::string& code, const std::string& from = "127.0.0.1") {
    return postFrom(from, server, kPairing, Json{{"action", "consume"}, {"installation_id", installation}, {"code", code}},
                    publishableBearer());
  }

  BackendServer server;
  Json session;
  std::string token;
};

// A code of the same length that is not the issued one.
std::string otherCode(const std::string& code) {
  std::string other = code;
  // Changes the last digit only: "123450" becomes "123451" and "123457" becomes "123450". The
  // result still has the form of a valid code, so a refusal is about an unknown code (404) and not
  // a malformed one (400). The code must not be empty.
  other.back() = code.back() == '0' ? '1' : '0';
  return other;
}

TEST_F(EdgeFunctions, pairing_codes_are_short_for_screens_and_long_for_mail) {
  struct Case {
    const char* carrier;
    std::size_t digits;
    std::int64_t lifetimeSeconds;
  };
  const Case cases[] = {{"screen", 6, 600}, {"qr", 6, 600}, {"email", 9, 86400}, {"agent", 9, 86400}};
  for (const Case& c : cases) {
    // Taken before the request and cut down to whole seconds, so the measured lifetime can come
    // out slightly long but not short because of rounding.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const HttpReply reply = server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", c.carrier}}, token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json issued = reply.json();
    EXPECT_EQ(issued["carrier"], c.carrier);
    const std::string code = issued["code"].get<std::string>();
    EXPECT_EQ(code.size(), c.digits) << c.carrier;
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    const auto expiresAt = backend::parseTimestamp(issued["expires_at"].get<std::string>());
    ASSERT_TRUE(expiresAt) << issued;
    // Parsed timestamps are in microseconds, hence the division. With the clock at 1000.9 s,
    // `before` is 1000; a code issued at 1001.0 s for 600 s expires at 1601, giving 601. That is
    // why the upper bound allows one second more, while the lower one leaves a minute of slack.
    const std::int64_t lifetime = *expiresAt / 1000000 - before;
    EXPECT_GE(lifetime, c.lifetimeSeconds - 60) << c.carrier;
    EXPECT_LE(lifetime, c.lifetimeSeconds + 1) << c.carrier;
  }
  const HttpReply unknown = server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "pigeon"}}, token);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.json()["error"].is_string());
  // The same request without a token: issuing needs a signed-in user, whereas consuming does not.
  EXPECT_EQ(server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "screen"}}).status, 401);
}

// Follows a code through the whole sign-in: consuming it yields a token hash, and verifying that
// hash yields a session of the user who issued the code. Both steps work once, which the two
// repeats at the end check separately.
TEST_F(EdgeFunctions, consumed_pairing_code_signs_the_issuing_user_in_once) {
  const std::string code = issue("screen");
  const HttpReply consumed = consume("inst-new", code);
  ASSERT_EQ(consumed.status, 200) << consumed.body;
  const Json tokenHash = consumed.json()["token_hash"];
  ASSERT_TRUE(tokenHash.is_string());

  const Json verify = {{"type", "magiclink"}, {"token_hash", tokenHash}};
  const HttpReply signedIn = server.call("POST", "/auth/v1/verify", verify);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  EXPECT_EQ(signedIn.json()["user"]["id"], session["user"]["id"]);
  const std::string accessToken = accessTokenOf(signedIn.json());
  // The claims are the middle part of the token, between its first and last dot. In "aa.bbbb.cc"
  // the dots are at 2 and 7, so the part starts at 3 and has 7 - 2 - 1 = 4 characters.
  const std::string payload = accessToken.substr(accessToken.find('.') + 1, accessToken.rfind('.') - accessToken.find('.') - 1);
  const Json claims = parseJson(base64UrlDecode(payload).value_or("{}"));
  ASSERT_EQ(claims["amr"].size(), 1u);
  EXPECT_EQ(claims["amr"][0]["method"], "otp");

  // The spent hash is refused with 403, the spent code with 404, the same status as a code that
  // was never issued.
  EXPECT_EQ(server.call("POST", "/auth/v1/verify", verify).status, 403);
  EXPECT_EQ(consume("inst-new", code).status, 404);
}

TEST_F(EdgeFunctions, pairing_consume_answers_unknown_expired_and_malformed_codes_apart) {
  // No code has been issued on this fresh server yet, so any well-formed one is unknown.
  EXPECT_EQ(consume("inst-1", "123456").status, 404);
  const std::string screen = issue("screen");
  const std::string mailed = issue("email");
  EXPECT_EQ(consume("inst-1", otherCode(screen)).status, 404);
  // One second past the 600 a screen code lives. The code then answers 410 rather than 404, so a
  // client can tell an expired code from a mistyped one. Only three refusals come before the
  // successful consume below, fewer than the five that lock an installation.
  server.advanceClock(601);
  const HttpReply expired = consume("inst-1", screen);
  EXPECT_EQ(expired.status, 410);
  EXPECT_TRUE(expired.json()["error"].is_string());
  // A mailed code lasts the day.
  EXPECT_EQ(consume("inst-1", mailed).status, 200);

  // One digit too few, then the right length with a letter in it: both are refused for their form,
  // before being unknown could matter.
  EXPECT_EQ(consume("inst-1", "12345").status, 400);
  EXPECT_EQ(consume("inst-1", "12345a").status, 400);
  const HttpReply userBearer = postFrom(
      "127.0.0.1", server, kPairing, Json{{"action", "consume"}, {"installation_id", "inst-1"}, {"code", issue("qr")}},
      {{"apikey", server.publishableKey()}, {"Authorization", "Bearer " + token}});
  EXPECT_EQ(userBearer.status, 401);
}

TEST_F(EdgeFunctions, five_failures_lock_an_installation_for_ten_minutes_from_any_address) {
  const std::string code = issue("email");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(consume("inst-guess", otherCode(code), "127.0.0." + std::to_string(2 + i)).status, 404) << i;
  }
  const HttpReply locked = consume("inst-guess", code, "127.0.0.9");
  EXPECT_EQ(locked.status, 429);
  EXPECT_TRUE(locked.json()["error"].is_string());
  // Neither the address nor the code is spent by the refusal.
  EXPECT_EQ(consume("inst-other", code, "127.0.0.9").status, 200);

  // The first code was spent by the other installation, so the rest of the test needs a live one.
  // A mailed code outlasts the ten minutes advanced below.
  const std::string next = issue("email");
  server.advanceClock(9 * 60);
  EXPECT_EQ(consume("inst-guess", next, "127.0.0.9").status, 429);
  // 540 + 61 = 601 seconds since the lock. The refused attempt after nine minutes must not have
  // restarted the period, or this consume would still answer 429.
  server.advanceClock(61);
  EXPECT_EQ(consume("inst-guess", next, "127.0.0.9").status, 200);
}

// Four failures, then a fifth 601 seconds later: five in total, but not within ten minutes. A
// mailed code is used because a screen code would have expired by the time it is finally consumed.
TEST_F(EdgeFunctions, failures_spread_over_more_than_ten_minutes_do_not_lock) {
  const std::string code = issue("email");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(consume("inst-slow", otherCode(code)).status, 404);
  server.advanceClock(601);
  EXPECT_EQ(consume("inst-slow", otherCode(code)).status, 404);
  EXPECT_EQ(consume("inst-slow", code).status, 200);
}

// Covers the refusals that need no prior step. The texts are compared in full because they are
// meant to be shown to a person, and the last request shows that the account outlived all of them.
TEST_F(EdgeFunctions, account_deletion_refuses_a_wrong_code_or_password_readably) {
  const auto deletion = [&](const Json& body) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", body, token);
  };
  const struct {
    const char* name;
    Json body;
    const char* error;
  } cases[] = {
      {"no live code", Json{{"code", "123456"}}, "That code is invalid or expired."},
      {"no password on the account", Json{{"password", "hunter2"}}, "Incorrect password."},
      {"both", Json{{"code", "123456"}, {"password", "hunter2"}}, "Send either a code or a password."},
      {"neither", Json::object(), "Send either a code or a password."},
  };
  for (const auto& c : cases) {
    const HttpReply refused = deletion(c.body);
    EXPECT_EQ(refused.status, 400) << c.name;
    EXPECT_EQ(refused.json()["error"], c.error) << c.name;
  }
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);
}

TEST_F(EdgeFunctions, five_wrong_deletion_codes_spend_the_code) {
  // Asking for reauthentication sends a code to the account's address; it has to happen before
  // lastCode, which would otherwise return the sign-in code.
  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  const std::string code = server.lastCode("edge@example.com");
  const auto deletion = [&](const std::string& guess) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", guess}}, token);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(deletion(otherCode(code)).status, 400) << i;
  // The right code now gets the same status and text as a wrong one, so the answer does not reveal
  // that it had been right.
  const HttpReply spent = deletion(code);
  EXPECT_EQ(spent.status, 400) << spent.body;
  EXPECT_EQ(spent.json()["error"], "That code is invalid or expired.");
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);
}

// Writes something into every kind of row an account owns.
void fillAccount(const BackendServer& server, const std::string& token) {
  // A call that fails is reported by name but does not stop the rest. Each must succeed, because a
  // table left empty here would make the later check that deletion emptied it meaningless.
  const auto call = [&](const std::string& name, const Json& params) {
    const HttpReply reply = server.rpc(name, params, token);
    EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
  };
  // The device comes first; the calls after it refer to the same installation, "inst-a".
  call("report_device", Json{{"device_installation_id", "inst-a"}, {"device_name", "Desk"},
                             {"device_platform", "linux"},
                             {"device_public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDesk desk"},
                             {"device_can_host", true}, {"device_ssh_username", nullptr}, {"device_ssh_port", nullptr},
                             {"device_setup_state", nullptr}, {"device_app_build", 264}});
  call("upsert_idea", Json{{"p_id", "idea-1"}, {"p_project_id", "project-a"}, {"p_key_machine_id", "inst-a"},
                           {"p_content_sealed", Json{{"n", "n"}}}, {"p_sealed_key_version", 1},
                           {"p_origin_installation_id", "inst-a"}, {"p_expected_version", 0},
                           {"p_created_at", "2026-12-01T10:00:00Z"}, {"p_deleted_at", nullptr}});
  call("put_composer_draft", Json{{"p_machine_id", "inst-a"}, {"p_draft_key", "k"}, {"p_content_sealed", nullptr},
                                  {"p_sealed_key_version", nullptr}, {"p_origin_installation_id", "inst-a"},
                                  {"p_expected_version", 0}, {"p_mutation_id", "m1"}});
  call("delete_pinned_link", Json{{"p_id", "link-1"}, {"p_expected_version", 0}, {"p_recipient_epoch", 0},
                                  {"p_origin_installation_id", "inst-a"}});
  call("upsert_starred_session", Json{{"p_project_id", "project-a"}, {"p_session_kind", "agent"}, {"p_session_id", "s1"},
                                      {"p_host_id", "inst-a"}, {"p_agent", nullptr}, {"p_starred", true},
                                      {"p_list_role", "starred"}, {"p_done", false}, {"p_hidden", false},
                                      {"p_starred_at", "2026-12-01T10:00:00Z"}});
  call("record_connection_telemetry_choice",
       Json{{"p_installation_id", "inst-a"}, {"p_app_build", 264}, {"p_platform", "linux"}, {"p_choice", "allow"},
            {"p_occurred_at", "2026-12-01T10:00:00Z"}, {"p_schema_version", 1}});
  call("submit_connection_telemetry_reports",
       Json{{"p_reports", Json::array({Json{{"attempt_id", "a1"}, {"installation_id", "inst-a"}, {"app_build", 264},
                                            {"occurred_at", "2026-12-01T10:00:00Z"}}})}});
  call("log_client_events", Json{{"events", Json::array({Json{{"name", "opened"}}})}});
  call("report_install_blocker", Json{{"blocker", "other"}, {"note", nullptr}});
  call("schedule_install_reminder", Json{{"remind_at", "2026-12-18T10:00:00Z"}});
  // The code is left unconsumed, so the account has a pairing code row for the deletion to remove.
  EXPECT_EQ(server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "email"}}, token).status, 200);
  const Json needsInput = {{"machineId", "inst-a"}, {"sessionId", "s1"}, {"event", "pending"}, {"projectId", "p1"},
                           {"menuSig", "AbCdEfGhIjKlMnOpQrStUv-_"}};
  EXPECT_EQ(server.call("POST", "/notify", needsInput, token).status, 204);
}

// Rows left of the user in any table that names a user, read from the
// stopped server's file.
std::vector<std::string> tablesHolding(BackendServer& server, const std::string& userId) {
  // Stopping first means the file is read with no server writing to it. After this call no request
  // can be answered, so anything a test needs over HTTP must be fetched earlier. The function is
  // called twice in one test, so stopping a stopped server has to be harmless.
  server.stop();
  SqlConnection file;
  file.open(server.dataDir() / "backend.sqlite3");
  std::vector<std::string> holding;
  for (const auto& table : file.select("SELECT name FROM sqlite_master WHERE type = 'table'", {})) {
    const std::string name = std::get<std::string>(table.at("name"));
    // The columns come from the schema itself, so a table added later with a user_id column is
    // covered without a change here. One that names its user by another column needs to be added
    // to the test below.
    for (const auto& column : file.select("SELECT name FROM pragma_table_info(?)", {name})) {
      const std::string columnName = std::get<std::string>(column.at("name"));
      // In other tables "id" is the row's own key, which says nothing about the owner; only in
      // these two is it compared with the user's id.
      const bool namesUser = columnName == "user_id" || (columnName == "id" && (name == "users" || name == "profiles"));
      if (!namesUser) continue;
      // SQL parameters can stand for values but not for table or column names, so the names are
      // joined into the text and only the id is bound.
      const auto rows = file.select("SELECT COUNT(*) AS n FROM \"" + name + "\" WHERE " + columnName + " = ?", {userId});
      if (std::get<std::int64_t>(rows.at(0).at("n")) > 0) holding.push_back(name);
    }
  }
  return holding;
}

// The deletion must be complete for one user and leave the other alone. Both accounts are filled
// with identical ids, such as "inst-a" and "idea-1", so a deletion that went by those ids instead
// of the user would also remove the bystander's rows. A second session of the first user shows
// that more than the calling session ends.
TEST_F(EdgeFunctions, account_deletion_with_the_reauthentication_code_removes_everything_of_the_account) {
  const std::string userId = session["user"]["id"].get<std::string>();
  fillAccount(server, token);
  const Json otherSession = server.signIn("edge@example.com");
  const std::string bystander = accessTokenOf(server.signIn("bystander@example.com"));
  fillAccount(server, bystander);

  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  const std::string code = server.lastCode("edge@example.com");
  // One wrong guess before the right code shows that a single mistake does not spend it.
  const HttpReply wrong = server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", otherCode(code)}}, token);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json()["error"], "That code is invalid or expired.");
  // The code is sent with a blank on either side, as a pasted one might be, and is still accepted.
  const HttpReply deleted =
      server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", " " + code + " "}}, token);
  ASSERT_EQ(deleted.status, 200) << deleted.body;

  // Every session of the account ended, refresh included.
  for (const std::string& ended : {token, accessTokenOf(otherSession)}) {
    EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, ended).status, 401);
  }
  EXPECT_NE(server.call("POST", "/auth/v1/token?grant_type=refresh_token",
                        Json{{"refresh_token", otherSession["refresh_token"]}})
                .status,
            200);
  // The empty parameters would not do for this call, yet 401 is expected: the dead session is
  // refused before the parameters matter.
  EXPECT_EQ(server.rpc("upsert_idea", Json::object(), token).status, 401);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, bystander).status, 200);

  // Has to be read now, because tablesHolding stops the server.
  const std::string bystanderId = server.call("GET", "/auth/v1/user", std::nullopt, bystander).json()["id"];
  EXPECT_EQ(tablesHolding(server, userId), std::vector<std::string>{});
  // The control for the empty list above: the same search does find the bystander's rows, so
  // finding none for the deleted user is not the result of a search that finds nothing.
  const auto kept = tablesHolding(server, bystanderId);
  for (const char* table : {"users", "sessions", "devices", "ideas", "telemetry_reports", "pairing_codes"}) {
    EXPECT_NE(std::find(kept.begin(), kept.end(), table), kept.end()) << table;
  }
}

TEST(AccountDeletionByPassword, needs_the_accounts_password) {
  ::setenv("VESSA_BACKEND_PASSWORD_ACCOUNTS", "review@example.com=s3cret pass", 1);
  // The variable must be set before the server starts, as the server takes it from its
  // environment, and is removed right after so that servers started by later tests do not get the
  // account.
  BackendServer server;
  ::unsetenv("VESSA_BACKEND_PASSWORD_ACCOUNTS");
  const HttpReply signedIn = server.call("POST", "/auth/v1/token?grant_type=password",
                                         Json{{"email", "review@example.com"}, {"password", "s3cret pass"}});
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = accessTokenOf(signedIn.json());
  const auto deletion = [&](const std::string& password) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"password", password}}, token);
  };
  // Near misses: cut short, one letter in another case, a leading blank, and empty. The password
  // is thus compared exactly, with no trimming as there is for codes. Four wrong guesses stay one
  // below the five that would lock the account and turn the right password into a 429.
  for (const char* wrong : {"s3cret", "S3cret pass", " s3cret pass", ""}) {
    const HttpReply refused = deletion(wrong);
    EXPECT_EQ(refused.status, 400) << wrong;
    EXPECT_EQ(refused.json()["error"], "Incorrect password.") << wrong;
  }
  ASSERT_EQ(deletion("s3cret pass").status, 200);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 401);
  // The configured account must not come back at the next sign-in after its deletion.
  EXPECT_NE(server.call("POST", "/auth/v1/token?grant_type=password",
                        Json{{"email", "review@example.com"}, {"password", "s3cret pass"}})
                .status,
            200);
}

// If deletion kept a count of its own, a guesser would get twice the attempts by alternating
// between the routes. With i from 0 to 4, deletion takes three of the guesses and sign-in two, so
// neither route alone reaches five.
TEST(AccountDeletionByPassword, shares_the_guess_limit_of_password_sign_in) {
  ::setenv("VESSA_BACKEND_PASSWORD_ACCOUNTS", "review@example.com=s3cret", 1);
  BackendServer server;
  ::unsetenv("VESSA_BACKEND_PASSWORD_ACCOUNTS");
  const auto signIn = [&](const char* password) {
    return server.call("POST", "/auth/v1/token?grant_type=password",
                       Json{{"email", "review@example.com"}, {"password", password}});
  };
  const HttpReply signedIn = signIn("s3cret");
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = accessTokenOf(signedIn.json());
  const auto deletion = [&](const char* password) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"password", password}}, token);
  };
  // Wrong guesses on either route count towards one lock.
  for (int i = 0; i < 5; ++i) EXPECT_EQ((i % 2 == 0 ? deletion("guess") : signIn("guess")).status, 400) << i;

  // The right password is refused on both routes while the lock holds. The existing session is not
  // touched by it, as the user request below shows.
  const HttpReply lockedDeletion = deletion("s3cret");
  EXPECT_EQ(lockedDeletion.status, 429) << lockedDeletion.body;
  EXPECT_TRUE(lockedDeletion.json()["error"].is_string());
  EXPECT_EQ(signIn("s3cret").status, 429);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);

  // 601 seconds, one past the lock's ten minutes.
  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(deletion("s3cret").status, 200);
}

TEST_F(EdgeFunctions, install_link_mail_names_the_download_page_and_the_code) {
  const auto mail = [&](const Json& body) { return server.call("POST", "/functions/v1/vessa_link-mail", body, token); };
  const HttpReply sent = mail(Json{{"action", "install_link"}, {"code", "123456789"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma in the initialiser would split the macro's arguments.
  EXPECT_EQ(sent.json(), (Json{{"status", "sent"}}));
  const HttpReply plain = mail(Json{{"action", "install_link"}});
  ASSERT_EQ(plain.status, 200) << plain.body;

  const Json mails = server.outbox("edge@example.com");
  ASSERT_EQ(mails.size(), 3u);  // the sign-in code, then the two links
  const std::string withCode = mails[1]["body"].get<std::string>();
  EXPECT_NE(withCode.find("https://vessalink.app/about"), std::string::npos) << withCode;
  EXPECT_NE(withCode.find("123456789"), std::string::npos) << withCode;
  const std::string withoutCode = mails[2]["body"].get<std::string>();
  EXPECT_NE(withoutCode.find("https://vessalink.app/about"), std::string::npos) << withoutCode;
  // Without a code the mail must not mention one at all, so the word itself is searched for, not
  // just the digits.
  EXPECT_EQ(withoutCode.find("code"), std::string::npos) << withoutCode;

  // An unknown action and a code that is not all digits are both refused as bad requests.
  EXPECT_EQ(mail(Json{{"action", "newsletter"}}).status, 400);
  EXPECT_EQ(mail(Json{{"action", "install_link"}, {"code", "12 34"}}).status, 400);
}

// A deployment without mail says so, and nothing reaches the outbox.
TEST(EdgeFunctionsWithoutMail, the_install_link_answers_that_mail_is_not_configured) {
  // The second argument holds environment entries for the server, in the form NAME=value.
  BackendServer server({}, {"VESSA_BACKEND_INSTALL_MAIL=off"});
  const std::string token = accessTokenOf(server.signIn("nomail@example.com"));
  const HttpReply reply =
      server.call("POST", "/functions/v1/vessa_link-mail", Json{{"action", "install_link"}, {"code", "123456789"}}, token);
  // Missing mail is not reported as an error: the status is 200 and the body carries the reason,
  // so callers must read "status" rather than rely on the HTTP code.
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json(), (Json{{"status", "mail_unconfigured"}}));
  EXPECT_EQ(server.outbox("nomail@example.com").size(), 1u) << "only the sign-in code";
}

TEST_F(EdgeFunctions, whoami_answers_the_callers_address) {
  const HttpReply reply = server.call("GET", "/whoami", std::nullopt, token);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = reply.json();
  EXPECT_EQ(answer["ip"], "127.0.0.1");
  // These members are present but null when the server does not know them.
  for (const char* unknown : {"country", "asn", "asOrganization", "colo"}) EXPECT_TRUE(answer[unknown].is_null()) << unknown;
  EXPECT_TRUE(backend::parseTimestamp(answer["observedAt"].get<std::string>()));
  EXPECT_EQ(server.call("GET", "/whoami").status, 401);
}

// A probe request whose descriptor no machine could have signed.
Json probe(const std::string& host, std::int64_t port, const std::string& signature = "c2lnbmF0dXJl") {
  return Json{{"machine_id", "machine-1"},
              {"authorized", true},
              {"share_anonymous_result", false},
              {"descriptor", Json{{"host", host},
                                  {"port", port},
                                  {"transport", "app_auth_tcp_v1"},
                                  {"route_class", "public_direct"},
                                  {"listener_epoch", 1},
                                  {"observed_at_ms", 1765962000000},
                                  {"signature", signature}}}};
}

// The descriptor is refused with 400 each time, yet the eleventh request gives 429, so refused
// probes use up the limit too. A second user is unaffected at that same moment, and 61 seconds
// later the first may ask again.
TEST_F(EdgeFunctions, probes_are_limited_to_ten_a_minute_per_user) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 400);
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 429);
  const std::string other = accessTokenOf(server.signIn("other@example.com"));
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), other).status, 400);
  server.advanceClock(61);
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 400);
}

// Two prefixes, spaced as people write them; the machine's address is in
// the second, the outside one in neither.
constexpr const char* kProbePrefixes = "VESSA_BACKEND_PROBE_PREFIXES=2a01:4f8::/32, 3fff::/20";
// A /20 fixes the first 20 bits, so 3fff::/20 runs from 3fff:0000 to 3fff:0fff in the first two
// groups and contains this address. The outside address starts with 2a00, which differs from 2a01
// in the first group already.
constexpr const char* kMachineAddress = "3fff:0:0:1::1";
constexpr const char* kOutsideAddress = "2a00::1";
constexpr const char* kNotSigned = "The descriptor is not signed by that machine.";
constexpr const char* kUnreachable = "The probe service cannot reach that address.";

// The machine named in the request is given separately from the one inside the signature, so a
// test can make the two disagree. The default is the machine that the fixture registers.
Json probeRequest(const Json& descriptor, const std::string& machine = "machine-1") {
  return Json{{"machine_id", machine}, {"authorized", true}, {"share_anonymous_result", false}, {"descriptor", descriptor}};
}

// A TCP listener in the port range the probe accepts. A backlog of 0 holds
// one connection that nobody accepts; the kernel then drops further
// connection attempts, which wait until their timeout.
class HighPortListener {
 public:
  explicit HighPortListener(const std::string& host, int backlog = 4) {
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::inet_pton(AF_INET6, host.c_str(), &address_.sin6_addr);
    address_.sin6_family = AF_INET6;
    // Starting at a point taken from the process id keeps test programs running side by side from
    // trying the same ports. Process 12345 starts at 49152 + 4345 = 53497 and goes on to 53504 if
    // that is taken. 49152 is the lowest port a descriptor may be signed for.
    for (int candidate = 49152 + static_cast<int>(::getpid() % 8000); port_ == 0 && candidate < 65536; candidate += 7) {
      address_.sin6_port = htons(static_cast<std::uint16_t>(candidate));
      // A failed bind leaves the socket unbound, so the same descriptor can be tried with the next
      // port. The loop stops at the first success, which leaves address_ holding the port actually
      // bound.
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0 && ::listen(fd_, backlog) == 0) {
        port_ = candidate;
      }
    }
    EXPECT_NE(port_, 0) << "no free port on " << host;
  }
  ~HighPortListener() { close(); }
  // Keeps its value after close(), so a test can probe a port that was just free and now has no
  // listener.
  int port() const { return port_; }
  const sockaddr_in6& address() const { return address_; }
  // Whether a connection waits to be accepted, without waiting for one.
  bool hasConnection() const {
    // A listening socket polls as readable once a finished connection is queued. After close() the
    // descriptor is negative, which poll ignores, and the answer is false.
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }
  // May be called early by a test and again by the destructor; the -1 makes the second call do
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  sockaddr_in6 address_{};
};

// The backend, with the probe's prefixes configured, and one machine of the
// account whose device key signs descriptors as the app does.
class ProbeOfAMachine : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // Can be called again within a test: emplace destroys the running server and starts another, so
  // the sign-in and the device report are repeated for the new one. The environment replaces the
  // default prefixes rather than adding to them.
  void start(const std::vector<std::string>& environment = {kProbePrefixes}) {
    server.emplace(std::vector<std::string>{}, environment);
    token = accessTokenOf(server->signIn("probe@example.com"));
    const HttpReply reported = server->rpc("report_device",
                                           Json{{"device_installation_id", "machine-1"},
                                                {"device_name", "Desk"},
                                                {"device_platform", "linux"},
                                                {"device_public_key", key.publicKey},
                                                {"device_can_host", true},
                                                {"device_ssh_username", nullptr},
                                                {"device_ssh_port", nullptr},
                                                {"device_setup_state", nullptr},
                                                {"device_app_build", 264}},
                                           token);
    ASSERT_EQ(reported.status, 200) << reported.body;
  }
  std::int64_t serverNowMs() const {
    // The server is asked because its clock may have been advanced, and a descriptor stamped with
    // the test's own time would then look too old. Timestamps are in microseconds and descriptors
    // use milliseconds, hence the division below.
    const auto now = backend::parseTimestamp(server->rpcOk("get_server_time", Json::object(), token).get<std::string>());
    EXPECT_TRUE(now);
    return now.value_or(0) / 1000;
  }
  // Observed now by the server's clock unless `agoMs` says otherwise.
  Json signedDescriptor(const std::string& host, int port, const DeviceKeyPair& signer, std::int64_t agoMs = 0,
                        const std::string& machine = "machine-1") const {
    // A negative agoMs puts the observation in the future: -5 * 60000 stamps it 300000 ms ahead.
    return buildSignedReachableDescriptor(host, machine, base64UrlEncode("listener-epoch-1"), serverNowMs() - agoMs,
                                          port, signer.privatePem);
  }
  // As the app's probe client asks: the bearer token alone.
  HttpReply probeWith(const Json& body) const {
    return httpRequest("POST", server->url() + "/reachable-probe",
                       {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, toJsonText(body));
  }

  // Made with the fixture, not in start(), so a restarted server is told the same key.
  DeviceKeyPair key = generateEd25519KeyPair();
  // Optional so that the server starts in start() and not with the fixture object; the derived
  // fixture has to change networks before that.
  std::optional<BackendServer> server;
  std::string token;
};

// Each case takes a properly signed request, alters one thing and expects 400. The change is made
// after signing, so most changed descriptors no longer match their signature either; 400 instead
// of 403 shows that the form is checked before the signature.
TEST_F(ProbeOfAMachine, descriptors_are_read_as_the_app_reads_them) {
  using Change = std::function<void(Json&)>;
  const auto descriptorWith = [](const char* member, const Json& value) -> Change {
    // Captured by value, because the returned function runs long after these parameters are gone.
    return [member, value](Json& body) { body["descriptor"][member] = value; };
  };
  // Removes a member of the request itself, whereas descriptorWith reaches into the descriptor.
  const auto without = [](const char* member) -> Change { return [member](Json& body) { body.erase(member); }; };
  struct Case {
    std::string name;
    Change change;
  };
  std::vector<Case> cases;
  // Hosts that are not public addresses: loopback in three spellings, link-local, unique local,
  // the documentation range, and a name where an address is required.
  for (const char* host : {"127.0.0.1", "::1", "::ffff:127.0.0.1", "fe80::1", "fc00::1", "2001:db8::1", "localhost"}) {
    cases.push_back({host, descriptorWith("host", host)});
  }
  const Case more[] = {
      {"port 0", descriptorWith("port", 0)},
      {"port 65536", descriptorWith("port", 65536)},
      {"port as text", descriptorWith("port", "50000")},
      {"another transport", descriptorWith("transport", "ssh")},
      {"relayed route", descriptorWith("route_class", "user_relay")},
      {"epoch not base64url", descriptorWith("listener_epoch", "not an epoch!")},
      {"signature not base64", descriptorWith("signature", "c2lnbmF0dXJl")},
      {"one key more", descriptorWith("comment", "hello")},
      {"one key less", [](Json& body) { body["descriptor"].erase("observed_at_ms"); }},
      {"descriptor as text", [](Json& body) { body["descriptor"] = "{}"; }},
      {"not authorized", [](Json& body) { body["authorized"] = false; }},
      {"authorized as text", [](Json& body) { body["authorized"] = "yes"; }},
      {"no machine", without("machine_id")},
      {"no descriptor", without("descriptor")},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case& c : cases) {
    // Every probe counts against the limit of ten a minute.
    server->advanceClock(61);
    // Outside the prefixes, the unchanged request is answered 503 without a
    // connection, so only the change can make a 400.
    Json body = probeRequest(signedDescriptor(kOutsideAddress, 50000, key));
    // Sent first to prove that the request is otherwise acceptable. With this, a case costs two
    // probes, well within the limit after the clock step.
    const HttpReply unchanged = probeWith(body);
    EXPECT_EQ(unchanged.status, 503) << c.name << " " << unchanged.body;
    c.change(body);
    const HttpReply reply = probeWith(body);
    EXPECT_EQ(reply.status, 400) << c.name << " " << reply.body;
    EXPECT_TRUE(reply.json()["error"].is_string()) << c.name;
  }
}

TEST_F(ProbeOfAMachine, descriptor_not_signed_by_the_machine_is_refused) {
  const DeviceKeyPair stranger = generateEd25519KeyPair();
  Json otherPort = signedDescriptor(kMachineAddress, 50000, key);
  // The descriptor names port 50000 but carries the signature made for 50001; both halves are
  // genuine and only their combination is not.
  otherPort["signature"] = signedDescriptor(kMachineAddress, 50001, key)["signature"];
  // A low port parses, but no signer could have signed it.
  Json lowPort = signedDescriptor(kMachineAddress, 50000, key);
  lowPort["port"] = 49151;
  struct Case {
    const char* name;
    Json body;
    const char* error;
  };
  // Every descriptor is well formed, so the expected status is 403 and the text tells which check
  // refused it. The two with a bad time are signed with the right key, leaving the time as the
  // only reason. The last names machine-2 in both places, so it is the account's list of machines
  // that refuses it.
  const Case cases[] = {
      {"another key", probeRequest(signedDescriptor(kMachineAddress, 50000, stranger)), kNotSigned},
      {"signed for another port", probeRequest(otherPort), kNotSigned},
      {"signed for another machine", probeRequest(signedDescriptor(kMachineAddress, 50000, key, 0, "machine-2")),
       kNotSigned},
      {"a port below 49152", probeRequest(lowPort), kNotSigned},
      {"observed eleven minutes ago", probeRequest(signedDescriptor(kMachineAddress, 50000, key, 11 * 60000)),
       "The descriptor is too old, or from the future."},
      {"observed five minutes ahead", probeRequest(signedDescriptor(kMachineAddress, 50000, key, -5 * 60000)),
       "The descriptor is too old, or from the future."},
      {"a machine of no account", probeRequest(signedDescriptor(kMachineAddress, 50000, key, 0, "machine-2"), "machine-2"),
       "That machine is not in your account."},
  };
  // Seven probes in all, below the ten a minute, so the clock need not be advanced.
  for (const Case& c : cases) {
    const HttpReply reply = probeWith(c.body);
    EXPECT_EQ(reply.status, 403) << c.name << " " << reply.body;
    EXPECT_EQ(reply.json()["error"], c.error) << c.name;
  }
}

TEST(ProbeConfiguration, malformed_prefixes_stop_the_backend_at_start) {
  // A missing length, one above 128, text after the length, an IPv4 range, an empty entry at the
  // end and in the middle, no address, and a negative length. One bad entry is enough to refuse
  // the whole list, even beside good ones.
  for (const char* prefixes : {"3fff::", "3fff::/129", "3fff::/20x", "10.0.0.0/8", "3fff::/20,", "3fff::/20,,2a00::/12",
                               "/20", "3fff::/-1"}) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal. The array is renewed for each round.
    char pattern[] = "/tmp/vessa-probe-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The quotes hand the value to the shell unchanged, commas and blanks included; none of the
    // values contains a quote. Errors are merged into the output so that the message can be
    // searched for.
    const std::string command = std::string("VESSA_BACKEND_PROBE_PREFIXES='") + prefixes + "' " +
                                VESSA_BACKEND_BINARY + " --port 0 --data-dir " + pattern + " 2>&1";
    FILE* program = ::popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[512];
    // Reads until the program closes its output, before pclose waits for it; the other way round,
    // a program with a full pipe could not finish.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, program)) > 0;) output.append(buffer, got);
    const int status = ::pclose(program);
    std::filesystem::remove_all(pattern);
    // WEXITSTATUS has a meaning only after a normal exit, so that is tested first. Asking for
    // exactly 2 also tells the refusal apart from a shell that could not run the program, which
    // exits with 126 or 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << prefixes << " " << output;
    EXPECT_NE(output.find("VESSA_BACKEND_PROBE_PREFIXES must"), std::string::npos) << prefixes << " " << output;
  }
}

// This thread, and the processes and threads it starts, in a network of
// their own: loopback, and a veth pair (containers often lack the dummy
// driver) holding the machine's address and the outside one. The network
// goes away with its last member.
class PrivateNetwork {
 public:
  PrivateNetwork() = default;
  // Not copyable: a copy would hold the same descriptor, and both destructors would switch
  // networks and close it.
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;
  ~PrivateNetwork() { leave(); }

  // Why it cannot be made, or empty text once inside.
  std::string enter() {
    if (::geteuid() != 0) return "a network namespace needs root";
    // Opened before unshare, because afterwards this path leads to the new network and the way
    // back would be lost. It is thread-self and not self since network namespaces belong to
    // threads, and self stands for the main thread.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) return "this thread's network namespace cannot be opened";
    if (::unshare(CLONE_NEWNET) != 0) {
      // The error text is taken before leave(), whose own system calls may overwrite errno.
      const std::string why = std::string("no network namespace: ") + std::strerror(errno);
      leave();
      return why;
    }
    const std::string setup = std::string("ip link set lo up && ip link add probe0 type veth peer name probe1 && ") +
                              "ip -6 address add " + kMachineAddress + "/64 dev probe0 nodad && " +
                              "ip -6 address add " + kOutsideAddress + "/64 dev probe0 nodad && " +
                              "ip link set probe1 up && ip link set probe0 up";
    // The shell is started by this thread and therefore works inside the new network. The commands
    // are joined with &&, so the first failure decides the status.
    if (std::system(("{ " + setup + "; } >/dev/null 2>&1").c_str()) != 0) {
      leave();
      return "the private network's links cannot be made (ip, veth)";
    }
    return "";
  }
  // Has to run on the thread that called enter(), as setns moves only the calling thread. It does
  // nothing when no network was entered or it has been left already, so TearDown and the
  // destructor may both call it.
  void leave() {
    if (original_ < 0) return;
    EXPECT_EQ(::setns(original_, CLONE_NEWNET), 0) << std::strerror(errno);
    ::close(original_);
    original_ = -1;
  }

 private:
  int original_ = -1;
};

// The backend program runs in the private network, where the machine's
// address answers as the test's listeners do.
class ProbeInPrivateNetwork : public ProbeOfAMachine {
 protected:
  // Does not call the base SetUp, which would start the server in the ordinary network. On a skip
  // the function returns here with no server started.
  void SetUp() override {
    const std::string why = network.enter();
    if (!why.empty()) GTEST_SKIP() << why;
    start();
  }
  void TearDown() override {
    // The server goes first, while this thread still shares its network. After a skipped SetUp
    // there is no server and no network to leave, and both calls do nothing.
    server.reset();
    network.leave();
  }

  PrivateNetwork network;
};

TEST_F(ProbeInPrivateNetwork, signed_descriptor_is_probed_as_its_port_answers) {
  const struct {
    const char* name;
    bool listening;
    const char* result;
  } cases[] = {{"listening", true, "reachable"}, {"closed", false, "refused"}};
  for (const auto& c : cases) {
    // No one accepts the connection: the kernel completes the handshake and queues it, which is
    // enough for the probe to find the port open.
    HighPortListener listener(kMachineAddress);
    // Closing after the port was found gives a number that is in range and was free a moment ago,
    // so the connection attempt is refused.
    if (!c.listening) listener.close();
    const HttpReply reply = probeWith(probeRequest(signedDescriptor(kMachineAddress, listener.port(), key)));
    ASSERT_EQ(reply.status, 200) << c.name << " " << reply.body;
    EXPECT_EQ(reply.json(), (Json{{"result", c.result}})) << c.name;
  }
}

// A listener really waits at the address in both cases, so a connection attempt would succeed and
// be seen. The 503 alone would not prove that none was made; the listener's empty queue does. An
// empty configuration allows no address at all, not every address.
TEST_F(ProbeInPrivateNetwork, address_outside_the_configured_prefixes_is_never_connected_to) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    const char* host;
  } cases[] = {
      {"outside every prefix", {kProbePrefixes}, kOutsideAddress},
      {"no prefix configured", {}, kMachineAddress},
  };
  for (const auto& c : cases) {
    start(c.environment);
    HighPortListener listener(c.host);
    const HttpReply reply = probeWith(probeRequest(signedDescriptor(c.host, listener.port(), key)));
    EXPECT_EQ(reply.status, 503) << c.name << " " << reply.body;
    EXPECT_EQ(reply.json()["error"], kUnreachable) << c.name;
    EXPECT_FALSE(listener.hasConnection()) << c.name;
  }
}

TEST_F(ProbeInPrivateNetwork, a_probe_waiting_on_its_connect_holds_up_no_other_request) {
  HighPortListener listener(kMachineAddress, 0);
  // Takes the one place in the listener's queue, so the probe's own attempt gets no answer and
  // stays pending. It must be connected before the probe starts, and is held open until the probe
  // is over.
  const int filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&listener.address()), sizeof listener.address()), 0);
  // Built before the probe starts, because signing asks the server for its time.
  const Json body = probeRequest(signedDescriptor(kMachineAddress, listener.port(), key));

  // The async policy forces a thread of its own; a deferred call would not run until get(). The
  // new thread inherits this thread's private network and so reaches the server.
  auto probing = std::async(std::launch::async, [&] { return probeWith(body); });
  // Give the probe time to reach the server and start its connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(httpRequest("GET", server->url() + "/auth/v1/health").status, 200);
  EXPECT_EQ(server->rpc("get_server_time", Json::object(), token).status, 200);
  // A wait of zero seconds only asks for the state: timeout means that the probe is still running.
  // Without this check the two requests above could have succeeded after the probe ended, proving
  // nothing.
  EXPECT_EQ(probing.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the other requests waited for the probe";

  // Waits for the server to give up on the connection, which it reports as a result with status
  // 200 and not as an error.
  const HttpReply probed = probing.get();
  ::close(filler);
  ASSERT_EQ(probed.status, 200) << probed.body;
  EXPECT_EQ(probed.json(), (Json{{"result", "timeout"}}));
}

}  // namespace
}  // namespace vessa::backend_test
