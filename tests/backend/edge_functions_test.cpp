#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "backend/backend_time.h"
#include "backend/support/backend_server.h"
#include "core/text/base64.h"
#include "database/sql/sql_connection.h"

namespace vessa::backend_test {
namespace {

constexpr const char* kPairing = "/functions/v1/vessa_link-pairing";

// A POST whose connection leaves from another loopback address, so the
// server sees a second peer.
HttpReply postFrom(const std::string& sourceAddress, const BackendServer& server, const std::string& path,
                   const Json& body, const Headers& headers) {
  const std::string url = server.url();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  HttpReply reply;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ADD_FAILURE() << "cannot connect from " << sourceAddress;
    if (fd >= 0) ::close(fd);
    return reply;
  }
  const std::string text = toJsonText(body);
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + text;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  const auto headerEnd = answer.find("\r\n\r\n");
  if (answer.size() < 12 || headerEnd == std::string::npos) {
    ADD_FAILURE() << "no HTTP answer: " << answer;
    return reply;
  }
  reply.status = std::stoi(answer.substr(9, 3));
  reply.body = answer.substr(headerEnd + 4);
  return reply;
}

class EdgeFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    session = server.signIn("edge@example.com");
    token = accessTokenOf(session);
  }

  std::string issue(const std::string& carrier) {
    const HttpReply reply = server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", carrier}}, token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json()["code"].get<std::string>();
  }
  Headers publishableBearer() const {
    return {{"apikey", server.publishableKey()}, {"Authorization", "Bearer " + server.publishableKey()}};
  }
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
    const std::int64_t lifetime = *expiresAt / 1000000 - before;
    EXPECT_GE(lifetime, c.lifetimeSeconds - 60) << c.carrier;
    EXPECT_LE(lifetime, c.lifetimeSeconds + 1) << c.carrier;
  }
  const HttpReply unknown = server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "pigeon"}}, token);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.json()["error"].is_string());
  EXPECT_EQ(server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "screen"}}).status, 401);
}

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
  const std::string payload = accessToken.substr(accessToken.find('.') + 1, accessToken.rfind('.') - accessToken.find('.') - 1);
  const Json claims = parseJson(base64UrlDecode(payload).value_or("{}"));
  ASSERT_EQ(claims["amr"].size(), 1u);
  EXPECT_EQ(claims["amr"][0]["method"], "otp");

  EXPECT_EQ(server.call("POST", "/auth/v1/verify", verify).status, 403);
  EXPECT_EQ(consume("inst-new", code).status, 404);
}

TEST_F(EdgeFunctions, pairing_consume_answers_unknown_expired_and_malformed_codes_apart) {
  EXPECT_EQ(consume("inst-1", "123456").status, 404);
  const std::string screen = issue("screen");
  const std::string mailed = issue("email");
  EXPECT_EQ(consume("inst-1", otherCode(screen)).status, 404);
  server.advanceClock(601);
  const HttpReply expired = consume("inst-1", screen);
  EXPECT_EQ(expired.status, 410);
  EXPECT_TRUE(expired.json()["error"].is_string());
  // A mailed code lasts the day.
  EXPECT_EQ(consume("inst-1", mailed).status, 200);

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

  const std::string next = issue("email");
  server.advanceClock(9 * 60);
  EXPECT_EQ(consume("inst-guess", next, "127.0.0.9").status, 429);
  server.advanceClock(61);
  EXPECT_EQ(consume("inst-guess", next, "127.0.0.9").status, 200);
}

TEST_F(EdgeFunctions, failures_spread_over_more_than_ten_minutes_do_not_lock) {
  const std::string code = issue("email");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(consume("inst-slow", otherCode(code)).status, 404);
  server.advanceClock(601);
  EXPECT_EQ(consume("inst-slow", otherCode(code)).status, 404);
  EXPECT_EQ(consume("inst-slow", code).status, 200);
}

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
  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  const std::string code = server.lastCode("edge@example.com");
  const auto deletion = [&](const std::string& guess) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", guess}}, token);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(deletion(otherCode(code)).status, 400) << i;
  const HttpReply spent = deletion(code);
  EXPECT_EQ(spent.status, 400) << spent.body;
  EXPECT_EQ(spent.json()["error"], "That code is invalid or expired.");
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);
}

// Writes something into every kind of row an account owns.
void fillAccount(const BackendServer& server, const std::string& token) {
  const auto call = [&](const std::string& name, const Json& params) {
    const HttpReply reply = server.rpc(name, params, token);
    EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
  };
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
  EXPECT_EQ(server.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "email"}}, token).status, 200);
  const Json needsInput = {{"machineId", "inst-a"}, {"sessionId", "s1"}, {"event", "pending"}, {"projectId", "p1"},
                           {"menuSig", "AbCdEfGhIjKlMnOpQrStUv-_"}};
  EXPECT_EQ(server.call("POST", "/notify", needsInput, token).status, 204);
}

// Rows left of the user in any table that names a user, read from the
// stopped server's file.
std::vector<std::string> tablesHolding(BackendServer& server, const std::string& userId) {
  server.stop();
  SqlConnection file;
  file.open(server.dataDir() / "backend.sqlite3");
  std::vector<std::string> holding;
  for (const auto& table : file.select("SELECT name FROM sqlite_master WHERE type = 'table'", {})) {
    const std::string name = std::get<std::string>(table.at("name"));
    for (const auto& column : file.select("SELECT name FROM pragma_table_info(?)", {name})) {
      const std::string columnName = std::get<std::string>(column.at("name"));
      const bool namesUser = columnName == "user_id" || (columnName == "id" && (name == "users" || name == "profiles"));
      if (!namesUser) continue;
      const auto rows = file.select("SELECT COUNT(*) AS n FROM \"" + name + "\" WHERE " + columnName + " = ?", {userId});
      if (std::get<std::int64_t>(rows.at(0).at("n")) > 0) holding.push_back(name);
    }
  }
  return holding;
}

TEST_F(EdgeFunctions, account_deletion_with_the_reauthentication_code_removes_everything_of_the_account) {
  const std::string userId = session["user"]["id"].get<std::string>();
  fillAccount(server, token);
  const Json otherSession = server.signIn("edge@example.com");
  const std::string bystander = accessTokenOf(server.signIn("bystander@example.com"));
  fillAccount(server, bystander);

  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, token).status, 200);
  const std::string code = server.lastCode("edge@example.com");
  const HttpReply wrong = server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", otherCode(code)}}, token);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json()["error"], "That code is invalid or expired.");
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
  EXPECT_EQ(server.rpc("upsert_idea", Json::object(), token).status, 401);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, bystander).status, 200);

  const std::string bystanderId = server.call("GET", "/auth/v1/user", std::nullopt, bystander).json()["id"];
  EXPECT_EQ(tablesHolding(server, userId), std::vector<std::string>{});
  const auto kept = tablesHolding(server, bystanderId);
  for (const char* table : {"users", "sessions", "devices", "ideas", "telemetry_reports", "pairing_codes"}) {
    EXPECT_NE(std::find(kept.begin(), kept.end(), table), kept.end()) << table;
  }
}

TEST(AccountDeletionByPassword, needs_the_accounts_password) {
  ::setenv("VESSA_BACKEND_PASSWORD_ACCOUNTS", "review@example.com=s3cret pass", 1);
  BackendServer server;
  ::unsetenv("VESSA_BACKEND_PASSWORD_ACCOUNTS");
  const HttpReply signedIn = server.call("POST", "/auth/v1/token?grant_type=password",
                                         Json{{"email", "review@example.com"}, {"password", "s3cret pass"}});
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = accessTokenOf(signedIn.json());
  const auto deletion = [&](const std::string& password) {
    return server.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"password", password}}, token);
  };
  for (const char* wrong : {"s3cret", "S3cret pass", " s3cret pass", ""}) {
    const HttpReply refused = deletion(wrong);
    EXPECT_EQ(refused.status, 400) << wrong;
    EXPECT_EQ(refused.json()["error"], "Incorrect password.") << wrong;
  }
  ASSERT_EQ(deletion("s3cret pass").status, 200);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 401);
  EXPECT_NE(server.call("POST", "/auth/v1/token?grant_type=password",
                        Json{{"email", "review@example.com"}, {"password", "s3cret pass"}})
                .status,
            200);
}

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

  const HttpReply lockedDeletion = deletion("s3cret");
  EXPECT_EQ(lockedDeletion.status, 429) << lockedDeletion.body;
  EXPECT_TRUE(lockedDeletion.json()["error"].is_string());
  EXPECT_EQ(signIn("s3cret").status, 429);
  EXPECT_EQ(server.call("GET", "/auth/v1/user", std::nullopt, token).status, 200);

  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(deletion("s3cret").status, 200);
}

TEST_F(EdgeFunctions, install_link_mail_names_the_download_page_and_the_code) {
  const auto mail = [&](const Json& body) { return server.call("POST", "/functions/v1/vessa_link-mail", body, token); };
  const HttpReply sent = mail(Json{{"action", "install_link"}, {"code", "123456789"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.json(), (Json{{"status", "sent"}}));
  const HttpReply plain = mail(Json{{"action", "install_link"}});
  ASSERT_EQ(plain.status, 200) << plain.body;

  const Json mails = server.outbox("edge@example.com");
  ASSERT_EQ(mails.size(), 3u);  // the sign-in code, then the two links
  const std::string withCode = mails[1]["body"].get<std::string>();
  EXPECT_NE(withCode.find("https://vessa.link/download"), std::string::npos) << withCode;
  EXPECT_NE(withCode.find("123456789"), std::string::npos) << withCode;
  const std::string withoutCode = mails[2]["body"].get<std::string>();
  EXPECT_NE(withoutCode.find("https://vessa.link/download"), std::string::npos) << withoutCode;
  EXPECT_EQ(withoutCode.find("code"), std::string::npos) << withoutCode;

  EXPECT_EQ(mail(Json{{"action", "newsletter"}}).status, 400);
  EXPECT_EQ(mail(Json{{"action", "install_link"}, {"code", "12 34"}}).status, 400);
}

TEST_F(EdgeFunctions, whoami_answers_the_callers_address) {
  const HttpReply reply = server.call("GET", "/whoami", std::nullopt, token);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = reply.json();
  EXPECT_EQ(answer["ip"], "127.0.0.1");
  for (const char* unknown : {"country", "asn", "asOrganization", "colo"}) EXPECT_TRUE(answer[unknown].is_null()) << unknown;
  EXPECT_TRUE(backend::parseTimestamp(answer["observedAt"].get<std::string>()));
  EXPECT_EQ(server.call("GET", "/whoami").status, 401);
}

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

TEST_F(EdgeFunctions, probe_tries_only_global_ipv6_addresses_on_high_ports) {
  const struct {
    const char* host;
    std::int64_t port;
  } refused[] = {
      {"127.0.0.1", 50000},       {"::ffff:127.0.0.1", 50000}, {"fe80::1", 50000},     {"fc00::1", 50000},
      {"2001:db8::1", 50000},     {"2002:7f00:1::1", 50000},    {"2001:0:4136::1", 50000}, {"localhost", 50000},
      {"2a01:4f8::1", 22},        {"2a01:4f8::1", 49151},      {"2a01:4f8::1", 65536},
  };
  // Each probe counts against the limit of ten a minute.
  for (const auto& c : refused) {
    server.advanceClock(61);
    const HttpReply reply = server.call("POST", "/reachable-probe", probe(c.host, c.port), token);
    EXPECT_EQ(reply.status, 400) << c.host << " " << c.port << " " << reply.body;
  }
  // A global address, and loopback in test mode, pass to the machine check:
  // this account has no machine-1.
  for (const char* host : {"2a01:4f8::1", "::1"}) {
    server.advanceClock(61);
    const HttpReply reply = server.call("POST", "/reachable-probe", probe(host, 50000), token);
    EXPECT_EQ(reply.status, 403) << host << " " << reply.body;
  }
}

TEST_F(EdgeFunctions, probe_refuses_requests_of_another_shape) {
  const auto changed = [](const char* key, const Json& value) {
    Json body = probe("2a01:4f8::1", 50000);
    if (value.is_null()) {
      body.erase(key);
    } else {
      body[key] = value;
    }
    return body;
  };
  const auto changedDescriptor = [](const char* key, const Json& value) {
    Json body = probe("2a01:4f8::1", 50000);
    body["descriptor"][key] = value;
    return body;
  };
  const struct {
    const char* name;
    Json body;
  } cases[] = {
      {"not authorized", changed("authorized", false)},
      {"authorized as text", changed("authorized", "yes")},
      {"no machine", changed("machine_id", nullptr)},
      {"no descriptor", changed("descriptor", nullptr)},
      {"descriptor as text", changed("descriptor", "{}")},
      {"another transport", changedDescriptor("transport", "ssh")},
      {"transport as a number", changedDescriptor("transport", 5)},
      {"relayed route", changedDescriptor("route_class", "user_relay")},
      {"port as text", changedDescriptor("port", "50000")},
  };
  for (const auto& c : cases) {
    const HttpReply reply = server.call("POST", "/reachable-probe", c.body, token);
    EXPECT_EQ(reply.status, 400) << c.name << " " << reply.body;
  }
}

TEST_F(EdgeFunctions, probes_are_limited_to_ten_a_minute_per_user) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 400);
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 429);
  const std::string other = accessTokenOf(server.signIn("other@example.com"));
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), other).status, 400);
  server.advanceClock(61);
  EXPECT_EQ(server.call("POST", "/reachable-probe", probe("fe80::1", 50000), token).status, 400);
}

// A machine's Ed25519 key, registered as its device key, that signs
// descriptors the way the machine does.
class SigningKey {
 public:
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey_, secretKey_);
  }
  std::string sshLine() const {
    const std::string blob = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) +
                             std::string(reinterpret_cast<const char*>(publicKey_), sizeof publicKey_);
    return "ssh-ed25519 " + base64Encode(blob) + " machine-1";
  }
  std::string sign(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secretKey_);
    return base64Encode(std::string(reinterpret_cast<const char*>(signature), sizeof signature));
  }

 private:
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

// What the machine signs: a context line, then the descriptor without its
// signature as JSON with sorted keys and no spaces.
std::string descriptorMessage(int port) {
  return "vessalink-reachable-descriptor-v1\n{\"host\":\"::1\",\"listener_epoch\":1,\"observed_at_ms\":1765962000000,"
         "\"port\":" + std::to_string(port) + ",\"route_class\":\"public_direct\",\"transport\":\"app_auth_tcp_v1\"}";
}

// A TCP listener on ::1 in the port range the probe accepts. A backlog of 0
// holds one connection that nobody accepts; the kernel then drops further
// connection attempts, which wait until their timeout.
class HighPortListener {
 public:
  explicit HighPortListener(int backlog = 4) {
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int candidate = 49152 + static_cast<int>(::getpid() % 8000); port_ == 0 && candidate < 65536; candidate += 7) {
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      address.sin6_port = htons(static_cast<std::uint16_t>(candidate));
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, backlog) == 0) {
        port_ = candidate;
      }
    }
    EXPECT_NE(port_, 0) << "no free port on ::1";
  }
  ~HighPortListener() { close(); }
  int port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ProbeOfAMachine : public EdgeFunctions {
 protected:
  void SetUp() override {
    EdgeFunctions::SetUp();
    const HttpReply reported = server.rpc("report_device",
                                          Json{{"device_installation_id", "machine-1"},
                                               {"device_name", "Desk"},
                                               {"device_platform", "linux"},
                                               {"device_public_key", key.sshLine()},
                                               {"device_can_host", true},
                                               {"device_ssh_username", nullptr},
                                               {"device_ssh_port", nullptr},
                                               {"device_setup_state", nullptr},
                                               {"device_app_build", 264}},
                                          token);
    ASSERT_EQ(reported.status, 200) << reported.body;
  }
  HttpReply probeWith(int port, const std::string& signature) {
    return server.call("POST", "/reachable-probe", probe("::1", port, signature), token);
  }

  SigningKey key;
};

TEST_F(ProbeOfAMachine, signed_descriptor_is_probed_reachable_then_refused) {
  HighPortListener listener;
  const std::string signature = key.sign(descriptorMessage(listener.port()));
  const HttpReply open = probeWith(listener.port(), signature);
  ASSERT_EQ(open.status, 200) << open.body;
  EXPECT_EQ(open.json(), (Json{{"result", "reachable"}}));

  listener.close();
  const HttpReply closed = probeWith(listener.port(), signature);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.json(), (Json{{"result", "refused"}}));
}

TEST_F(ProbeOfAMachine, descriptor_not_signed_by_the_machine_is_refused) {
  HighPortListener listener;
  const int port = listener.port();
  const std::string withoutContext = descriptorMessage(port).substr(descriptorMessage(port).find('{'));
  const struct {
    const char* name;
    int port;
    std::string signature;
  } cases[] = {
      {"another key", port, SigningKey().sign(descriptorMessage(port))},
      {"signed for another port", port, key.sign(descriptorMessage(port == 65535 ? 65534 : port + 1))},
      {"signed without the context line", port, key.sign(withoutContext)},
      {"not a signature", port, "c2lnbmF0dXJl"},
  };
  for (const auto& c : cases) {
    const HttpReply reply = probeWith(c.port, c.signature);
    EXPECT_EQ(reply.status, 403) << c.name << " " << reply.body;
    EXPECT_TRUE(reply.json()["error"].is_string()) << c.name;
  }
  EXPECT_EQ(probeWith(port, key.sign(descriptorMessage(port))).status, 200);
}

TEST_F(ProbeOfAMachine, a_probe_waiting_on_its_connect_holds_up_no_other_request) {
  HighPortListener listener(0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<std::uint16_t>(listener.port()));
  const int filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string signature = key.sign(descriptorMessage(listener.port()));

  auto probing = std::async(std::launch::async, [&] { return probeWith(listener.port(), signature); });
  // Give the probe time to reach the server and start its connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(httpRequest("GET", server.url() + "/auth/v1/health").status, 200);
  EXPECT_EQ(server.rpc("get_server_time", Json::object(), token).status, 200);
  EXPECT_EQ(probing.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the other requests waited for the probe";

  const HttpReply probed = probing.get();
  ::close(filler);
  ASSERT_EQ(probed.status, 200) << probed.body;
  EXPECT_EQ(probed.json(), (Json{{"result", "timeout"}}));
}

}  // namespace
}  // namespace vessa::backend_test
