/*
 * Tests the calls that need a code mailed to the account: logout_device, retire_host and
 * verify_reveal_code. Each test starts its own server, signs in one or two devices of an account,
 * has a code mailed at the request of one of them and sends it back with the guarded call. The
 * first two calls answer a bad code with status 200 and an error in the body, while the third
 * raises status 400, so they are checked by different helpers. Expiry is reached by moving the
 * server's clock forward. The order of steps matters, because a code works once and a signed-out
 * token stays dead.
 */
#include <gtest/gtest.h>

#include "backend/support/backend_server.h"
#include "core/base64.h"

namespace vessa::backend_test {
namespace {

// One computer of the account: its own sign-in, reported once.
struct Device {
  std::string installationId;
  // Access token of the sign-in made for this device. It stops working once the device is signed
  // out or retired, while the other device's token goes on working.
  std::string token;
};

// Returns the raw reply unchecked, because the tests expect different answers from it: 200 for a
// live session, 401 for a signed-out one and 400 for a retired installation.
HttpReply report(const BackendServer& server, const Device& device) {
  return server.rpc("report_device",
                    Json{{"device_installation_id", device.installationId},
                         {"device_name", "Build box"},
                         {"device_platform", "linux"},
                         {"device_can_host", true},
                         {"device_ssh_port", 22},
                         {"device_app_build", 264}},
                    device.token);
}

// Signs in anew on every call, so two devices of one address hold separate sessions and one can be
// ended without the other. The status is checked with EXPECT because the ASSERT macros return
// without a value and do not compile in a function that returns something.
Device reportedDevice(const BackendServer& server, const std::string& email, const std::string& installationId) {
  Device device{installationId, accessTokenOf(server.signIn(email))};
  const HttpReply reply = report(server, device);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return device;
}

// The code the account's address receives when the caller asks for one.
std::string mailedCode(const BackendServer& server, const std::string& email, const Device& caller) {
  // The request carries the caller's token but the code is looked up by address, so email must be
  // the address the caller signed in with.
  const HttpReply sent = server.call("GET", "/auth/v1/reauthenticate", std::nullopt, caller.token);
  EXPECT_EQ(sent.status, 200) << sent.body;
  return server.lastCode(email);
}

// Gives a code of the usual form that cannot equal the right one: "123456" yields "000000", and
// "000000" itself yields "111111".
std::string wrongCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }

Json devices(const BackendServer& server, const Device& caller) {
  const HttpReply reply = server.rpc("list_account_devices_downlink", Json{{"p_since", nullptr}}, caller.token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

Json recordOf(const Json& records, const std::string& installationId) {
  for (const auto& record : records) {
    if (record["installation_id"] == installationId) return record;
  }
  // An id that is not listed gives JSON null, not an error.
  return nullptr;
}

// Expects status 200 even for a refused code, since these functions report the refusal in the
// body. Callers compare the whole body with {"ok": true} or with kBadCode.
Json gated(const BackendServer& server, const char* function, const Device& caller, const std::string& target,
           const std::string& code) {
  const HttpReply reply = server.rpc(function, Json{{"target_installation_id", target}, {"code", code}}, caller.token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

// A wrong code, an expired one and a spent one get this same body, so the answer does not tell
// which it was.
const Json kBadCode = Json{{"ok", false}, {"error", "invalid_or_expired_code"}};

TEST(BackendDeviceCodes, logout_device_takes_a_live_code_and_signs_the_other_device_out) {
  BackendServer server;
  const std::string email = "logout@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  const Device desktop = reportedDevice(server, email, "install-b");

  const std::string expiring = mailedCode(server, email, laptop);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", wrongCode(expiring)), kBadCode);
  // 601 seconds, one past ten minutes: the right code must be refused by now.
  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", expiring), kBadCode);
  // Neither refused attempt may have touched the desktop's session.
  EXPECT_EQ(report(server, desktop).status, 200);

  const std::string code = mailedCode(server, email, laptop);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", code), (Json{{"ok", true}}));
  // Signed out, not removed: listed without a live session and not revoked.
  const Json signedOut = recordOf(devices(server, laptop), "install-b");
  // Read through the laptop, because the desktop's own token no longer gets an answer.
  EXPECT_EQ(signedOut["session_alive"], false);
  EXPECT_EQ(signedOut["revoked_at"], nullptr);
  // One call that writes and one that reads, to show that the dead session is refused for both.
  for (const HttpReply& next : {report(server, desktop), server.rpc("list_account_devices", Json::object(), desktop.token)}) {
    EXPECT_EQ(next.status, 401) << next.body;
    EXPECT_EQ(next.json()["message"], "session_revoked");
  }
  // The code was spent.
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", code), kBadCode);

  // After a logout the same installation id may sign in and report again; after retire_host it may
  // not.
  const Device back = reportedDevice(server, email, "install-b");
  EXPECT_EQ(recordOf(devices(server, laptop), "install-b")["session_alive"], true);
  EXPECT_EQ(recordOf(devices(server, back), "install-a")["session_alive"], true);
}

TEST(BackendDeviceCodes, retire_host_removes_the_computer_for_good) {
  BackendServer server;
  const std::string email = "retire@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  const Device desktop = reportedDevice(server, email, "install-b");
  for (const Device& device : {desktop, laptop}) {
    // Both computers register a 32-byte key made from the last letter of their id, so the keys
    // differ. The two registrations bring the recipient epoch to 2, which the check after the
    // retirement builds on.
    ASSERT_EQ(server.rpc("register_device_seal_recipient",
                         Json{{"device_installation_id", device.installationId},
                              {"seal_recipient_id", device.installationId},
                              {"seal_public_key_b64", base64Encode(std::string(32, device.installationId.back()))},
                              {"seal_persistence", "persistent"}},
                         device.token)
                  .status,
              200);
  }

  const std::string expiring = mailedCode(server, email, laptop);
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", wrongCode(expiring)), kBadCode);
  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", expiring), kBadCode);
  // Two refused attempts leave both computers listed.
  EXPECT_EQ(devices(server, laptop).size(), 2u);
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)), (Json{{"ok", true}}));

  const Json remaining = devices(server, laptop);
  ASSERT_EQ(remaining.size(), 1u) << remaining;
  EXPECT_EQ(remaining[0]["installation_id"], "install-a");
  // Both listing functions must agree once the computer is gone.
  EXPECT_EQ(server.rpc("list_account_devices", Json::object(), laptop.token).json(), remaining);
  const Json recipients = server.rpc("list_device_seal_recipients", Json::object(), laptop.token).json();
  ASSERT_EQ(recipients.size(), 1u) << recipients;
  EXPECT_EQ(recipients[0]["recipient_id"], "install-a");
  // Two registrations and then the removal of install-b's recipient: 1, 2, 3.
  EXPECT_EQ(recipients[0]["recipient_epoch"], 3);

  // Its session is over, and a new sign-in on it learns it was retired.
  EXPECT_EQ(report(server, desktop).json()["message"], "session_revoked");
  // Built by hand, since reportedDevice expects the report to succeed and here it must fail.
  const Device again{"install-b", accessTokenOf(server.signIn(email))};
  const HttpReply retired = report(server, again);
  EXPECT_EQ(retired.status, 400) << retired.body;
  EXPECT_EQ(retired.json()["message"], "device_retired");
  // 61 seconds pass before the account asks for its next code, as between the repeated requests in
  // the reveal test.
  server.advanceClock(61);
  // The code is good this time, so the answer is about the missing device and not about the code.
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)),
            (Json{{"ok", false}, {"error", "device_not_found"}}));
}

TEST(BackendDeviceCodes, retire_host_soft_deletes_the_machines_projects) {
  BackendServer server;
  const std::string email = "projects@example.com";
  // The whole sign-in answer is kept, because the project rows need the user id from it as well as
  // the token.
  const Json session = server.signIn(email);
  const std::string userId = session["user"]["id"];
  const Device laptop{"install-a", accessTokenOf(session)};
  ASSERT_EQ(report(server, laptop).status, 200);
  reportedDevice(server, email, "install-b");

  Json rows = Json::array();
  for (const auto& [id, machine] : {std::pair{"p-desk-1", "install-b"}, {"p-desk-2", "install-b"}, {"p-lap", "install-a"}}) {
    rows.push_back(Json{{"id", id},
                        {"user_id", userId},
                        {"machine_installation_id", machine},
                        {"version", 1},
                        {"deleted_at", nullptr},
                        {"pin_rank", 1.5},
                        {"sealed_meta", Json{{"n", "bm9uY2U="}, {"c", "Y2lwaGVy"}}},
                        {"sealed_key_version", 1}});
  }
  // An upsert: rows whose id exists already are merged, not refused.
  const HttpReply written = server.call("POST", "/rest/v1/projects?on_conflict=id", rows, laptop.token,
                                        {{"Prefer", "resolution=merge-duplicates"}});
  ASSERT_LT(written.status, 300) << written.body;
  // Ordering by id fixes the positions used below: p-desk-1 and p-desk-2 at 0 and 1, p-lap at 2.
  const std::string listing = "/rest/v1/projects?select=id,deleted_at,updated_at&user_id=eq." + userId + "&order=id.asc";
  const Json before = server.call("GET", listing, std::nullopt, laptop.token).json();
  ASSERT_EQ(before.size(), 3u) << before;

  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)), (Json{{"ok", true}}));
  // Soft deletion, stamped later: the other devices pull it as an orphan
  // deletion. The laptop's project is untouched.
  const Json after = server.call("GET", listing, std::nullopt, laptop.token).json();
  ASSERT_EQ(after.size(), 3u) << after;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(after[i]["deleted_at"].is_string()) << after[i];
    // Compares the timestamps as text, which orders them by time only while both have the same
    // format and offset.
    EXPECT_GT(after[i]["updated_at"].get<std::string>(), before[i]["updated_at"].get<std::string>());
  }
  // The whole row is compared, so even a changed updated_at on the laptop's project would fail.
  EXPECT_EQ(after[2], before[2]);
}

TEST(BackendDeviceCodes, reveal_code_is_true_once_and_spent_by_wrong_guesses_or_time) {
  BackendServer server;
  const std::string email = "reveal@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  // Returns the raw reply: success is a bare true in the body, and a refusal is a raised error
  // with status 400.
  const auto verify = [&](const std::string& code) {
    return server.rpc("verify_reveal_code", Json{{"code", code}}, laptop.token);
  };
  const auto expectRejected = [](const HttpReply& reply) {
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["message"], "invalid or expired code");
  };

  const std::string code = mailedCode(server, email, laptop);
  const HttpReply accepted = verify(code);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.json(), true);
  // The same code a second time, still well within its time.
  expectRejected(verify(code));

  server.advanceClock(61);
  const std::string guessed = mailedCode(server, email, laptop);
  // Five wrong guesses use the code up, so the right one sent sixth is refused too.
  for (int attempt = 0; attempt < 5; ++attempt) expectRejected(verify(wrongCode(guessed)));
  expectRejected(verify(guessed));

  server.advanceClock(61);
  const std::string late = mailedCode(server, email, laptop);
  server.advanceClock(10 * 60 + 1);
  expectRejected(verify(late));
}

}  // namespace
}  // namespace vessa::backend_test
