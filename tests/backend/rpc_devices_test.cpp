/*
 * Exercises the device side of the backend through HTTP calls: reporting an installation, listing
 * an account's devices, revoking, signing out and retiring them, and the mailed codes that guard
 * some of these actions. A test creates its own BackendServer, signs in to get a token, binds that
 * session to an installation with a report, performs the action, and then reads the result back
 * through the downlink list. State lives in the server and its clock, so the order of sign-ins,
 * reports, mailed codes and clock advances inside a test is part of what is tested. Updated_at
 * serves as both the row's version and the downlink cursor, which is why many tests read a record
 * before and after a change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "backend/backend_time.h"
#include "backend/support/backend_server.h"
#include "backend/support/client_requests.h"
#include "core/text/base64.h"
#include "database/sql/sql_connection.h"

namespace vessa::backend_test {
namespace {

// Returns the raw reply without checking the status, because several tests call this to provoke a
// refusal. The session behind the token becomes tied to the installation id on success.
HttpReply report(const BackendServer& server, const std::string& token, const std::string& installationId) {
  return server.rpc("report_device", deviceReportParams(installationId), token);
}

// A null cursor asks for the full list; a timestamp turns rows that have not changed since then
// into stubs. The status check is non-fatal, so after a failed call the test continues with
// whatever JSON the body holds.
Json downlink(const BackendServer& server, const std::string& token, const Json& since = nullptr) {
  const HttpReply reply = server.rpc("list_account_devices_downlink", Json{{"p_since", since}}, token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

// Gives JSON null when no record carries the id. Looking up by id keeps the tests independent of
// the order in which the server lists devices.
Json recordOf(const Json& records, const std::string& installationId) {
  for (const auto& record : records) {
    if (record["installation_id"] == installationId) return record;
  }
  return nullptr;
}

// Times are compared as integer microseconds, so one second is 1000000. Text that does not parse
// fails the test and yields 0, which lets the caller's comparison still run.
std::int64_t micros(const Json& time) {
  const auto parsed = backend::parseTimestamp(time.get<std::string>());
  EXPECT_TRUE(parsed) << time;
  return parsed.value_or(0);
}

// Collects the names into a sorted set, so two objects compare by which keys they have and not by
// the order the server wrote them in.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The reply body has to be a JSON object here, as error replies are; the list replies are arrays
// and are read directly instead.
std::string messageOf(const HttpReply& reply) { return reply.json().value("message", ""); }
// What the client tells the refusal by; the message stays for clients without codes.
Json refusalCodeOf(const HttpReply& reply) { return reply.json().value("error_code", Json()); }

// Signed in once per installation: what one computer of the account holds.
struct Device {
  std::string installationId;
  std::string token;
};

// Every call signs in afresh and so opens a new session. Calling it twice with the same email and
// installation id therefore makes the second device supersede the first, which the takeover tests
// use on purpose; two different ids give two devices side by side.
Device reportedDevice(const BackendServer& server, const std::string& email, const std::string& installationId) {
  Device device{installationId, accessTokenOf(server.signIn(email))};
  const HttpReply reply = report(server, device.token, installationId);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return device;
}

// Clients use the server time as a reference point against updated_at, so both must come from the
// same clock and be comparable as instants.
TEST(BackendDevices, server_time_is_an_instant_that_orders_before_later_writes) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("time@example.com"));
  // This has to be read before the report: the strict comparison below shows that a later write
  // gets a later stamp, not an equal one.
  const HttpReply before = server.rpc("get_server_time", Json::object(), token);
  ASSERT_EQ(before.status, 200) << before.body;
  ASSERT_EQ(report(server, token, "install-a").status, 200);
  const Json record = recordOf(downlink(server, token), "install-a");
  EXPECT_GT(micros(record["updated_at"]), micros(before.json()));

  server.advanceClock(600);
  const HttpReply after = server.rpc("get_server_time", Json::object(), token);
  ASSERT_EQ(after.status, 200) << after.body;
  // The server clock was moved 600 s, which is 600000000 microseconds. It is a lower bound because
  // the time between the report and the second reading may add to the gap.
  EXPECT_GE(micros(after.json()) - micros(record["updated_at"]), 600LL * 1000000);
}

// Walks one device through the cursor protocol: no cursor gives the full row, a cursor equal to
// updated_at gives a stub, an older cursor gives the full row again, and a change after the cursor
// does too.
TEST(BackendDevices, a_report_is_listed_in_full_then_as_a_stub_until_it_changes) {
  BackendServer server;
  const Json session = server.signIn("full@example.com");
  const std::string token = accessTokenOf(session);
  ASSERT_EQ(report(server, token, "install-a").status, 200);

  const Json first = downlink(server, token);
  ASSERT_EQ(first.size(), 1u) << first;
  const Json& record = first[0];
  // The exact key set is compared, so adding or dropping a field in the downlink breaks this test
  // even when the values checked below stay right.
  EXPECT_EQ(keysOf(record), (std::set<std::string>{"installation_id",
                                                   "user_id",
                                                   "name",
                                                   "platform",
                                                   "app_build",
                                                   "public_key",
                                                   "can_host",
                                                   "ssh_username",
                                                   "ssh_port",
                                                   "device_semantics_sealed",
                                                   "device_semantics_revision",
                                                   "last_seen_at",
                                                   "setup_state",
                                                   "screen_access_default",
                                                   "reachable_endpoints",
                                                   "session_id",
                                                   "created_at",
                                                   "data_route",
                                                   "data_route_min_build",
                                                   "revoked_at",
                                                   "session_alive",
                                                   "updated_at"}));
  EXPECT_EQ(record["installation_id"], "install-a");
  EXPECT_EQ(record["user_id"], session["user"]["id"]);
  EXPECT_EQ(record["name"], "Work laptop");
  EXPECT_EQ(record["platform"], "linux");
  EXPECT_EQ(record["app_build"], 264);
  EXPECT_EQ(record["can_host"], true);
  EXPECT_EQ(record["ssh_username"], "dev");
  EXPECT_EQ(record["ssh_port"], 22);
  EXPECT_EQ(record["setup_state"], (Json{{"tmux", "ready"}}));
  // The fields from here to the endpoints are not filled by a report; a fresh row has null for
  // them and revision 0.
  EXPECT_EQ(record["device_semantics_sealed"], nullptr);
  EXPECT_EQ(record["device_semantics_revision"], 0);
  EXPECT_EQ(record["screen_access_default"], nullptr);
  EXPECT_EQ(record["reachable_endpoints"], nullptr);
  EXPECT_TRUE(record["session_id"].is_string());
  EXPECT_EQ(record["data_route"], "legacy");
  EXPECT_EQ(record["data_route_min_build"], 261);
  EXPECT_EQ(record["revoked_at"], nullptr);
  EXPECT_EQ(record["session_alive"], true);
  // Equality is allowed in both comparisons, since a first report may stamp these times together.
  EXPECT_LE(micros(record["created_at"]), micros(record["updated_at"]));
  EXPECT_LE(micros(record["last_seen_at"]), micros(record["updated_at"]));

  // The cursor echoed back as the server wrote it compares equal to the row.
  const Json unchanged = downlink(server, token, record["updated_at"]);
  ASSERT_EQ(unchanged.size(), 1u);
  // Whole-object equality also proves that a stub carries nothing else: no name, no setup state.
  // The revocation and session flags are repeated in it, so a client can read them without the
  // full row.
  EXPECT_EQ(unchanged[0], (Json{{"installation_id", "install-a"},
                                {"downlink_stub", true},
                                {"revoked_at", nullptr},
                                {"session_alive", true},
                                {"updated_at", record["updated_at"]}}));
  // The client's own cursor form: ISO with "Z", 30 s back.
  const std::string earlier = backend::formatTimestamp(micros(record["updated_at"]) - 30000000);
  // The first 26 characters are the date, the T, the time and six fraction digits: 10 + 1 + 8 + 7.
  // Whatever zone suffix the formatter wrote after them is replaced by Z, so the server must
  // accept both spellings of the same instant.
  const Json reread = downlink(server, token, earlier.substr(0, 26) + "Z");
  ASSERT_EQ(reread.size(), 1u);
  // The row is 30 s newer than this cursor, so it comes in full although nothing was written in
  // between.
  EXPECT_FALSE(reread[0].contains("downlink_stub"));

  Json renamed = deviceReportParams("install-a");
  renamed["device_name"] = "Renamed laptop";
  ASSERT_EQ(server.rpc("report_device", renamed, token).status, 200);
  // The cursor is the stamp from before the rename. The renaming report moved updated_at past it,
  // so the row arrives in full with the new name.
  const Json changed = downlink(server, token, record["updated_at"]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["name"], "Renamed laptop");
  EXPECT_GT(micros(changed[0]["updated_at"]), micros(record["updated_at"]));
  // A cursor that is not a timestamp is refused with an error code and is not treated like a
  // missing one, which would return the full list.
  const HttpReply badCursor = server.rpc("list_account_devices_downlink", Json{{"p_since", "yesterday"}}, token);
  EXPECT_EQ(badCursor.json()["code"], "22023") << badCursor.body;
}

// Either device sees both, whichever token asks. The two list functions are called from different
// devices and must agree exactly, order included.
TEST(BackendDevices, every_device_of_the_account_is_listed_in_both_lists) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "two@example.com", "install-a");
  const Device desktop = reportedDevice(server, "two@example.com", "install-b");
  const Json downlinkRecords = downlink(server, laptop.token);
  const HttpReply full = server.rpc("list_account_devices", Json::object(), desktop.token);
  ASSERT_EQ(full.status, 200) << full.body;
  ASSERT_EQ(downlinkRecords.size(), 2u);
  EXPECT_EQ(full.json(), downlinkRecords);
  // The two sign-ins gave separate sessions, and each row points at its own.
  EXPECT_NE(downlinkRecords[0]["session_id"], downlinkRecords[1]["session_id"]);
}

// A row whose stored JSON cannot be parsed must not make the whole list fail; just the damaged
// columns turn null while the rest of the row stays readable.
TEST(BackendDevices, a_damaged_stored_json_column_lists_as_null) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "damaged@example.com", "install-a");
  // The server is stopped before its database file is opened from the test, and the inner scope
  // ends the test's connection before the restart. Keep this order, so that the two do not work on
  // the file at the same time.
  server.stop();
  {
    SqlConnection file;
    file.open(server.dataDir() / "backend.sqlite3");
    // The UPDATE has no WHERE clause, which is fine with a single device in the database. One
    // value is JSON cut off in the middle and the other is not JSON at all, so both kinds of
    // damage are covered.
    file.execute("UPDATE devices SET setup_state = '{\"tmux\":', reachable_endpoints = 'not json'", {});
  }
  server.restart();
  for (const char* list : {"list_account_devices", "list_account_devices_downlink"}) {
    SCOPED_TRACE(list);
    // The token was issued before the restart and is still accepted, so sessions outlive the
    // server process along with the data.
    const HttpReply reply = server.rpc(list, Json::object(), laptop.token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json record = recordOf(reply.json(), "install-a");
    EXPECT_TRUE(record["setup_state"].is_null()) << record;
    EXPECT_TRUE(record["reachable_endpoints"].is_null()) << record;
    EXPECT_EQ(record["name"], "Work laptop");
  }
}

// The answers that sign a client out, each with the situation that causes it.
// device_retired needs a retirement by code: see the retire_host tests below.
TEST(BackendDevices, terminal_session_errors_name_what_happened) {
  struct Case {
    const char* name;
    // Builds up the situation on a fresh server and returns the reply of the last, refused call;
    // the loop below checks that reply alone.
    std::function<HttpReply(const BackendServer&)> provoke;
    const char* message;
    const char* errorCode;
  };
  const std::vector<Case> cases = {
      {"one session reporting for a second installation",
       [](const BackendServer& server) {
         // The session was tied to install-a by its first report, so the same token cannot speak
         // for install-b. A second installation needs its own sign-in.
         const Device device = reportedDevice(server, "u@example.com", "install-a");
         return report(server, device.token, "install-b");
       },
       "session_installation_conflict", "session_installation_conflict"},
      {"an older sign-in after a newer one took the installation over",
       [](const BackendServer& server) {
         const Device older = reportedDevice(server, "u@example.com", "install-a");
         // The returned device is dropped on purpose: what matters is that this newer session now
         // owns install-a and the older token has lost it.
         reportedDevice(server, "u@example.com", "install-a");
         return report(server, older.token, "install-a");
       },
       "session superseded", "session_superseded"},
      {"an older sign-in listing devices after a newer one took over",
       [](const BackendServer& server) {
         const Device older = reportedDevice(server, "u@example.com", "install-a");
         reportedDevice(server, "u@example.com", "install-a");
         // Reading is refused as well as reporting, so a superseded client learns of the takeover
         // from whichever call it makes first.
         return server.rpc("list_account_devices_downlink", Json{{"p_since", nullptr}}, older.token);
       },
       "session superseded", "session_superseded"},
      {"the session that revoked its own device",
       [](const BackendServer& server) {
         const Device device = reportedDevice(server, "u@example.com", "install-a");
         EXPECT_EQ(
             server.rpc("revoke_current_device", Json{{"target_installation_id", "install-a"}}, device.token).status,
             200);
         return report(server, device.token, "install-a");
       },
       "session_revoked", "session_revoked"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A new server per case lets every case use the same email and installation ids without seeing
    // the sessions of the case before.
    BackendServer server;
    const HttpReply reply = testCase.provoke(server);
    // These refusals come with status 400. A session ended from another device through
    // logout_device gets 401 with the same session_revoked text, as checked further below, so the
    // status alone does not identify the reason.
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(messageOf(reply), testCase.message) << reply.body;
    EXPECT_EQ(refusalCodeOf(reply), testCase.errorCode) << reply.body;
  }
}

TEST(BackendDevices, a_newer_sign_in_takes_over_the_installation) {
  BackendServer server;
  const Device older = reportedDevice(server, "u@example.com", "install-a");
  const Device newer = reportedDevice(server, "u@example.com", "install-a");
  const Json record = recordOf(downlink(server, newer.token), "install-a");
  EXPECT_EQ(record["session_alive"], true);
  // The takeover reuses the existing row; a second row for the same installation would make this
  // 2.
  EXPECT_EQ(downlink(server, newer.token).size(), 1u);
  EXPECT_EQ(messageOf(report(server, older.token, "install-a")), "session superseded");
  // The newer session keeps reporting after the older one was refused.
  EXPECT_EQ(report(server, newer.token, "install-a").status, 200);
}

TEST(BackendDevices, report_refuses_bad_parameters) {
  struct Case {
    const char* name;
    // Changes one thing in an otherwise valid set of report parameters, so a refusal can be traced
    // to that one change.
    std::function<void(Json&)> change;
    const char* code;
  };
  // 17 KiB passes the 16 KiB limit for the whole setup state. The 9 KiB value below stays under
  // that limit and exceeds just the 8 KiB for connection health, which shows that the two limits
  // are checked separately.
  const std::string big(17 * 1024, 'x');
  const std::string overHealth(9 * 1024, 'h');
  const std::vector<Case> cases = {
      {"setup state over 16 KiB",
       [&](Json& p) {
         p["device_setup_state"] = Json{{"log", big}};
       },
       "23514"},
      {"connection health over 8 KiB",
       [&](Json& p) {
         p["device_setup_state"] = Json{{"connection_health", Json{{"probe", overHealth}}}};
       },
       "23514"},
      {"connection health not an object",
       [](Json& p) {
         p["device_setup_state"] = Json{{"connection_health", "fine"}};
       },
       "23514"},
      {"setup state not an object",
       [](Json& p) {
         p["device_setup_state"] = Json::array({1, 2});
       },
       "23514"},
      {"port as text", [](Json& p) { p["device_ssh_port"] = "22"; }, "22023"},
      {"port out of range", [](Json& p) { p["device_ssh_port"] = 70000; }, "22023"},
      {"no installation id", [](Json& p) { p.erase("device_installation_id"); }, "22023"},
      {"empty installation id", [](Json& p) { p["device_installation_id"] = ""; }, "22023"},
      {"can_host as text", [](Json& p) { p["device_can_host"] = "yes"; }, "22023"},
  };
  // All cases share one server and one session, so the check after the loop covers the rows of
  // every case. In this table the setup state rules answer with 23514, while wrong types, missing
  // ids and an impossible port answer with 22023.
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("params@example.com"));
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Json params = deviceReportParams("install-a");
    testCase.change(params);
    const HttpReply reply = server.rpc("report_device", params, token);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["code"], testCase.code) << reply.body;
  }
  // None of them wrote a row.
  EXPECT_TRUE(downlink(server, token).empty());
}

TEST(BackendDevices, setup_state_within_limits_is_stored_and_null_keeps_it) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("state@example.com"));
  Json params = deviceReportParams("install-a");
  // 15 KiB in all, 7 KiB of it connection health.
  const Json state =
      Json{{"log", std::string(8 * 1024, 'x')}, {"connection_health", Json{{"probe", std::string(7 * 1024, 'h')}}}};
  // 8 KiB of log and 7 KiB of probe make 15360 characters, which leaves room for the key names
  // below 16384. Both limits are approached from below in a single report.
  params["device_setup_state"] = state;
  ASSERT_EQ(server.rpc("report_device", params, token).status, 200);
  // A null setup state means no news and not an erasure, so a client may report without resending
  // it.
  params["device_setup_state"] = nullptr;
  ASSERT_EQ(server.rpc("report_device", params, token).status, 200);
  EXPECT_EQ(recordOf(downlink(server, token), "install-a")["setup_state"], state);
}

// A session can revoke the installation it is tied to and no other, not even one of the same
// account. Acting on another device goes through the functions that need a mailed code.
TEST(BackendDevices, revoke_current_device_only_for_the_callers_installation) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "rev@example.com", "install-a");
  const Device desktop = reportedDevice(server, "rev@example.com", "install-b");
  // A real device of the account and an id that does not exist get the same refusal, so the answer
  // does not tell them apart.
  for (const std::string target : {"install-b", "install-unknown"}) {
    const HttpReply refused =
        server.rpc("revoke_current_device", Json{{"target_installation_id", target}}, laptop.token);
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_EQ(messageOf(refused), "not eligible") << target;
    EXPECT_EQ(refusalCodeOf(refused), "not_eligible") << target;
  }
  EXPECT_EQ(recordOf(downlink(server, desktop.token), "install-b")["revoked_at"], nullptr);

  // Read through the desktop, because the laptop's session ends with the revocation and could not
  // list the devices afterwards.
  const Json before = recordOf(downlink(server, desktop.token), "install-a");
  ASSERT_EQ(server.rpc("revoke_current_device", Json{{"target_installation_id", "install-a"}}, laptop.token).status,
            200);
  const Json revoked = recordOf(downlink(server, desktop.token), "install-a");
  ASSERT_TRUE(revoked["revoked_at"].is_string()) << revoked;
  // The revocation has to move updated_at forward; otherwise other devices polling with their last
  // cursor would receive a stub in place of the changed row.
  EXPECT_GT(micros(revoked["updated_at"]), micros(before["updated_at"]));
  // Revoked devices stay listed so the others can show them as such.
  EXPECT_EQ(downlink(server, desktop.token).size(), 2u);

  // Signing in again on the same installation restores it.
  const Device again = reportedDevice(server, "rev@example.com", "install-a");
  const Json restored = recordOf(downlink(server, again.token), "install-a");
  EXPECT_EQ(restored["revoked_at"], nullptr);
  EXPECT_EQ(restored["session_alive"], true);
}

// One device sets the value on another of the same account, so no ownership of the installation is
// needed here, just of the account.
TEST(BackendDevices, screen_access_default_is_stored_on_a_device_of_the_account) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "screen@example.com", "install-a");
  const Device desktop = reportedDevice(server, "screen@example.com", "install-b");
  const Json before = recordOf(downlink(server, laptop.token), "install-b");
  const HttpReply set = server.rpc("set_screen_access_default",
                                   Json{{"p_machine_installation_id", "install-b"}, {"p_enabled", true}}, laptop.token);
  ASSERT_EQ(set.status, 200) << set.body;
  // Stamped, so the downlink from the last cursor brings it to every device.
  const Json after = downlink(server, desktop.token, before["updated_at"]);
  const Json changed = recordOf(after, "install-b");
  EXPECT_EQ(changed["screen_access_default"], true);
  // The cursor is install-b's stamp from before the change. Install-a was reported earlier than
  // that, so it is unchanged since the cursor and comes as a stub.
  EXPECT_TRUE(recordOf(after, "install-a")["downlink_stub"].get<bool>());

  const HttpReply unknown =
      server.rpc("set_screen_access_default", Json{{"p_machine_installation_id", "install-z"}, {"p_enabled", false}},
                 laptop.token);
  EXPECT_EQ(messageOf(unknown), "device_not_found") << unknown.body;
  EXPECT_EQ(refusalCodeOf(unknown), Json()) << "only the refusals clients act on carry a code";
  const HttpReply notBool =
      server.rpc("set_screen_access_default", Json{{"p_machine_installation_id", "install-b"}, {"p_enabled", "off"}},
                 laptop.token);
  EXPECT_EQ(notBool.json()["code"], "22023") << notBool.body;
}

// These functions answer a refusal with status 200 and an ok flag of false, unlike reporting,
// which answers with 400. Clients have to look at the body.
TEST(BackendDevices, code_gated_actions_refuse_the_callers_own_installation_and_unknown_devices) {
  struct Case {
    const char* function;
    const char* target;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"logout_device", "install-a", "cannot_logout_current_device"},
      {"retire_host", "install-a", "cannot_remove_current_device"},
      {"logout_device", "install-z", "device_not_found"},
      {"retire_host", "install-z", "device_not_found"},
  };
  BackendServer server;
  const Device laptop = reportedDevice(server, "gate@example.com", "install-a");
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.function) + " " + testCase.target);
    // No code was mailed in this test, yet the error speaks of the target and not of the code. The
    // target is therefore checked first, and a wrong target is reported as such even with a bad
    // code.
    const HttpReply reply = server.rpc(
        testCase.function, Json{{"target_installation_id", testCase.target}, {"code", "123456"}}, laptop.token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (Json{{"ok", false}, {"error", testCase.error}}));
  }
  // A refused sign-out or retirement of the own installation must leave the session and the row as
  // they were.
  const Json own = recordOf(downlink(server, laptop.token), "install-a");
  EXPECT_EQ(own["session_alive"], true);
  EXPECT_EQ(own["revoked_at"], nullptr);
}

TEST(BackendDevices, another_users_devices_are_invisible_and_unchanged) {
  BackendServer server;
  const Device alice = reportedDevice(server, "alice@example.com", "install-a");
  // The same installation id in another account is another device.
  const Device bob = reportedDevice(server, "bob@example.com", "install-b");
  // Bob signs in a second time because his first session is already tied to install-b. The report
  // succeeding shows that installation ids need to be unique within an account and not across
  // accounts.
  ASSERT_EQ(report(server, accessTokenOf(server.signIn("bob@example.com")), "install-a").status, 200);
  const Json aliceBefore = recordOf(downlink(server, alice.token), "install-a");

  const Json bobs = downlink(server, bob.token);
  ASSERT_EQ(bobs.size(), 2u);
  // Both accounts have an install-a, so the installation id could not reveal a leaked row; the
  // user id can.
  for (const auto& record : bobs) EXPECT_NE(record["user_id"], aliceBefore["user_id"]);
  const HttpReply full = server.rpc("list_account_devices", Json::object(), bob.token);
  EXPECT_EQ(full.json().size(), 2u);

  const Device aliceDesktop = reportedDevice(server, "alice@example.com", "install-c");
  // Install-c exists in Alice's account alone. Bob gets device_not_found from each function below,
  // the same answer as for an id that exists nowhere, so he cannot learn that it is taken.
  const HttpReply screen = server.rpc("set_screen_access_default",
                                      Json{{"p_machine_installation_id", "install-c"}, {"p_enabled", true}}, bob.token);
  EXPECT_EQ(messageOf(screen), "device_not_found");
  for (const char* function : {"logout_device", "retire_host"}) {
    const HttpReply reply =
        server.rpc(function, Json{{"target_installation_id", "install-c"}, {"code", "123456"}}, bob.token);
    EXPECT_EQ(reply.json(), (Json{{"ok", false}, {"error", "device_not_found"}})) << function;
  }
  const HttpReply endpoints =
      server.rpc("set_device_reachable_endpoints",
                 Json{{"p_installation_id", "install-c"}, {"p_endpoints", Json::array()}}, bob.token);
  EXPECT_EQ(messageOf(endpoints), "device_not_found");

  // The refusals alone would not prove that nothing was written, so the row is read back through
  // Alice's own session.
  const Json aliceDevice = recordOf(downlink(server, aliceDesktop.token), "install-c");
  EXPECT_EQ(aliceDevice["screen_access_default"], nullptr);
  EXPECT_EQ(aliceDevice["reachable_endpoints"], nullptr);
  EXPECT_EQ(aliceDevice["session_alive"], true);
}

TEST(BackendDevices, reachable_endpoints_accept_only_the_exact_endpoint_form) {
  const Json good =
      Json{{"host", "2001:db8::1"}, {"port", 50123}, {"transport", "quic"}, {"route_class", "public_direct"}};
  // Replaces one field in a copy of the valid endpoint and wraps it in a list, so a case fails for
  // that field and nothing else.
  const auto with = [&](const char* key, const Json& value) {
    Json endpoint = good;
    endpoint[key] = value;
    return Json::array({endpoint});
  };
  Json extraKey = Json::array({good});
  extraKey[0]["note"] = "x";
  Json missingKey = Json::array({good});
  missingKey[0].erase("transport");
  Json nine = Json::array();
  // Nine copies of a valid endpoint: each entry would pass by itself, so the refusal comes from
  // the count. Eight are accepted further down.
  for (int i = 0; i < 9; ++i) nine.push_back(good);
  struct Case {
    const char* name;
    Json endpoints;
  };
  const std::vector<Case> refused = {
      {"port below 1024", with("port", 22)},
      {"port above 65535", with("port", 70000)},
      {"port as text", with("port", "50123")},
      {"unknown route class", with("route_class", "lan")},
      {"empty host", with("host", "")},
      {"extra key", extraKey},
      {"missing key", missingKey},
      {"nine endpoints", nine},
      {"not a list", good},
      {"entry not an object", Json::array({"host:50123"})},
  };
  BackendServer server;
  const Device laptop = reportedDevice(server, "ends@example.com", "install-a");
  for (const auto& testCase : refused) {
    SCOPED_TRACE(testCase.name);
    const HttpReply reply =
        server.rpc("set_device_reachable_endpoints",
                   Json{{"p_installation_id", "install-a"}, {"p_endpoints", testCase.endpoints}}, laptop.token);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(messageOf(reply), "invalid reachable endpoints") << reply.body;
  }
  // Still null after every refused call, so a list is checked before it is stored and is not kept
  // in part.
  EXPECT_EQ(recordOf(downlink(server, laptop.token), "install-a")["reachable_endpoints"], nullptr);

  Json eight = Json::array();
  for (int i = 0; i < 8; ++i) {
    Json endpoint = good;
    // Ports run from 1024 to 1031, which puts the lowest allowed port in the list. The route class
    // alternates: entry 0 is public_direct on 1024, entry 1 is user_relay on 1025, so both
    // accepted classes are covered.
    endpoint["port"] = 1024 + i;
    endpoint["route_class"] = i % 2 ? "user_relay" : "public_direct";
    eight.push_back(endpoint);
  }
  ASSERT_EQ(server
                .rpc("set_device_reachable_endpoints", Json{{"p_installation_id", "install-a"}, {"p_endpoints", eight}},
                     laptop.token)
                .status,
            200);
  // Equality with the sent list covers order and values, so the server neither sorts nor rewrites
  // the entries.
  EXPECT_EQ(recordOf(downlink(server, laptop.token), "install-a")["reachable_endpoints"], eight);
  // A report does not touch what the endpoint editor wrote.
  ASSERT_EQ(report(server, laptop.token, "install-a").status, 200);
  EXPECT_EQ(recordOf(downlink(server, laptop.token), "install-a")["reachable_endpoints"], eight);
}

// The code the account's address receives when the caller asks for one.
std::string mailedCode(const BackendServer& server, const std::string& email, const Device& caller) {
  const HttpReply sent = server.call("GET", "/auth/v1/reauthenticate", std::nullopt, caller.token);
  EXPECT_EQ(sent.status, 200) << sent.body;
  return server.lastCode(email);
}

// Picks a second constant when the real code happens to equal the first, so the guess is wrong for
// every possible code.
std::string wrongCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }

// Runs a code-protected function and returns its body. Success and refusal both come with status
// 200, so the caller has to compare the JSON to know the outcome.
Json gated(const BackendServer& server, const char* function, const Device& caller, const std::string& target,
           const std::string& code) {
  const HttpReply reply = server.rpc(function, Json{{"target_installation_id", target}, {"code", code}}, caller.token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

// Wrong, expired and already used codes share this one answer, so the caller is not told which of
// them applied.
const Json kBadCode = Json{{"ok", false}, {"error", "invalid_or_expired_code"}};

// Goes through the ways a code can fail before using a valid one, and checks in between that the
// target device is still signed in.
TEST(BackendDeviceCodes, logout_device_takes_a_live_code_and_signs_the_other_device_out) {
  BackendServer server;
  const std::string email = "logout@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  const Device desktop = reportedDevice(server, email, "install-b");

  const std::string expiring = mailedCode(server, email, laptop);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", wrongCode(expiring)), kBadCode);
  // 601 s, one second past ten minutes. The code was right but too old, and the desktop's report
  // below shows that neither failed attempt signed it out.
  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", expiring), kBadCode);
  EXPECT_EQ(report(server, desktop.token, desktop.installationId).status, 200);

  const std::string code = mailedCode(server, email, laptop);
  EXPECT_EQ(gated(server, "logout_device", laptop, "install-b", code), (Json{{"ok", true}}));
  // Signed out, not removed: listed without a live session and not revoked.
  const Json signedOut = recordOf(downlink(server, laptop.token), "install-b");
  EXPECT_EQ(signedOut["session_alive"], false);
  EXPECT_EQ(signedOut["revoked_at"], nullptr);
  // Writing and reading are both refused. The status is 401 here, whereas a session that revoked
  // its own device gets 400 with the same code.
  for (const HttpReply& next : {report(server, desktop.token, desktop.installationId),
                                server.rpc("list_account_devices", Json::object(), desktop.token)}) {
    EXPECT_EQ(next.status, 401) << next.body;
    EXPECT_EQ(next.json()["message"], "session_revoked");
    EXPECT_EQ(refusalCodeOf(next), "session_revoked");
  }
  // The code was spent.
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", code), kBadCode);

  // Signing out leaves the installation usable: a new sign-in and report make it live again, and
  // the laptop's session has been unaffected throughout.
  const Device back = reportedDevice(server, email, "install-b");
  EXPECT_EQ(recordOf(downlink(server, laptop.token), "install-b")["session_alive"], true);
  EXPECT_EQ(recordOf(downlink(server, back.token), "install-a")["session_alive"], true);
}

// Retiring goes further than signing out: the row leaves both lists, its seal recipient goes too,
// and a later sign-in on the installation is refused.
TEST(BackendDeviceCodes, retire_host_removes_the_computer_for_good) {
  BackendServer server;
  const std::string email = "retire@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  const Device desktop = reportedDevice(server, email, "install-b");
  // Gives each device a distinct 32-byte key by repeating the last letter of its id, b for
  // install-b and a for install-a. Each registers with its own token, and both need to be present
  // so the removal of one can be told from an empty list.
  for (const Device& device : {desktop, laptop}) {
    ASSERT_EQ(server
                  .rpc("register_device_seal_recipient",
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
  // The wrong and the expired code have changed nothing, so both devices are still listed before
  // the valid attempt.
  EXPECT_EQ(downlink(server, laptop.token).size(), 2u);
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)), (Json{{"ok", true}}));

  const Json remaining = downlink(server, laptop.token);
  ASSERT_EQ(remaining.size(), 1u) << remaining;
  EXPECT_EQ(remaining[0]["installation_id"], "install-a");
  EXPECT_EQ(server.rpc("list_account_devices", Json::object(), laptop.token).json(), remaining);
  const Json recipients = server.rpc("list_device_seal_recipients", Json::object(), laptop.token).json();
  ASSERT_EQ(recipients.size(), 1u) << recipients;
  EXPECT_EQ(recipients[0]["recipient_id"], "install-a");
  // By this point two recipients have registered and one has been removed; the remaining one is
  // listed with epoch 3.
  EXPECT_EQ(recipients[0]["recipient_epoch"], 3);

  // Its session is over, and a new sign-in on it learns it was retired.
  EXPECT_EQ(report(server, desktop.token, desktop.installationId).json()["message"], "session_revoked");
  // Built by hand because reportedDevice expects the report to succeed. The sign-in itself works,
  // and the refusal comes when the session reports for the retired installation.
  const Device again{"install-b", accessTokenOf(server.signIn(email))};
  const HttpReply retired = report(server, again.token, again.installationId);
  EXPECT_EQ(retired.status, 400) << retired.body;
  EXPECT_EQ(retired.json()["message"], "device_retired");
  EXPECT_EQ(refusalCodeOf(retired), "device_retired");
  // Puts 61 s between two code requests for the same address; the previous code was requested
  // without any clock advance since.
  server.advanceClock(61);
  // The code is fresh and valid, so the refusal comes from the target: a retired device is treated
  // like one that does not exist.
  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)),
            (Json{{"ok", false}, {"error", "device_not_found"}}));
}

// Projects belong to a machine through machine_installation_id. Two are placed on the desktop and
// one on the laptop, so the test can tell deletion by machine from deletion for the whole account.
TEST(BackendDeviceCodes, retire_host_soft_deletes_the_machines_projects) {
  BackendServer server;
  const std::string email = "projects@example.com";
  // The session is kept here, and the laptop built by hand, because the project rows and the
  // filter below need the user id from the sign-in reply.
  const Json session = server.signIn(email);
  const std::string userId = session["user"]["id"];
  const Device laptop{"install-a", accessTokenOf(session)};
  ASSERT_EQ(report(server, laptop.token, laptop.installationId).status, 200);
  reportedDevice(server, email, "install-b");

  Json rows = Json::array();
  // The first entry spells out std::pair so the compiler can deduce the list's element type; the
  // bare braces after it then convert to that type.
  for (const auto& [id, machine] :
       {std::pair{"p-desk-1", "install-b"}, {"p-desk-2", "install-b"}, {"p-lap", "install-a"}}) {
    rows.push_back(Json{{"id", id},
                        {"user_id", userId},
                        {"machine_installation_id", machine},
                        {"version", 1},
                        {"deleted_at", nullptr},
                        {"pin_rank", 1.5},
                        {"sealed_meta", Json{{"n", "bm9uY2U="}, {"c", "Y2lwaGVy"}}},
                        {"sealed_key_version", 1}});
  }
  const HttpReply written = server.call("POST", "/rest/v1/projects?on_conflict=id", rows, laptop.token,
                                        {{"Prefer", "resolution=merge-duplicates"}});
  ASSERT_LT(written.status, 300) << written.body;
  // Sorting by id makes the positions fixed: p-desk-1 at 0, p-desk-2 at 1 and p-lap at 2. The
  // comparisons after the retirement rely on this.
  const std::string listing =
      "/rest/v1/projects?select=id,deleted_at,updated_at&user_id=eq." + userId + "&order=id.asc";
  const Json before = server.call("GET", listing, std::nullopt, laptop.token).json();
  ASSERT_EQ(before.size(), 3u) << before;

  EXPECT_EQ(gated(server, "retire_host", laptop, "install-b", mailedCode(server, email, laptop)), (Json{{"ok", true}}));
  // Soft deletion, stamped later: the other devices pull it as an orphan
  // deletion. The laptop's project is untouched.
  const Json after = server.call("GET", listing, std::nullopt, laptop.token).json();
  // Still three rows: the desktop's projects are marked as deleted and not removed, so a client
  // reading later can learn of the deletion.
  ASSERT_EQ(after.size(), 3u) << after;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(after[i]["deleted_at"].is_string()) << after[i];
    // The stamps are compared as text, which gives time order as long as the server writes them
    // all in the same fixed-width form and zone.
    EXPECT_GT(after[i]["updated_at"].get<std::string>(), before[i]["updated_at"].get<std::string>());
  }
  // Whole-row equality includes updated_at, so even a harmless restamp of the laptop's project
  // would fail here.
  EXPECT_EQ(after[2], before[2]);
}

// Covers the three ways a code ends: by being accepted, by too many wrong guesses and by age.
TEST(BackendDeviceCodes, reveal_code_is_true_once_and_spent_by_wrong_guesses_or_time) {
  BackendServer server;
  const std::string email = "reveal@example.com";
  const Device laptop = reportedDevice(server, email, "install-a");
  const auto verify = [&](const std::string& code) {
    return server.rpc("verify_reveal_code", Json{{"code", code}}, laptop.token);
  };
  // Unlike the device functions, this one refuses with status 400 and an error code, so kBadCode
  // does not fit here. The message has spaces and the code has underscores.
  const auto expectRejected = [](const HttpReply& reply) {
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["message"], "invalid or expired code");
    EXPECT_EQ(refusalCodeOf(reply), "invalid_or_expired_code");
  };

  const std::string code = mailedCode(server, email, laptop);
  const HttpReply accepted = verify(code);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.json(), true);
  // The same code a moment later is refused, because acceptance spends it.
  expectRejected(verify(code));

  server.advanceClock(61);
  const std::string guessed = mailedCode(server, email, laptop);
  // Five wrong guesses use the code up, so the correct value on the sixth try is refused as well.
  // No clock advance lies between them, which rules out expiry as the cause.
  for (int attempt = 0; attempt < 5; ++attempt) expectRejected(verify(wrongCode(guessed)));
  expectRejected(verify(guessed));

  server.advanceClock(61);
  const std::string late = mailedCode(server, email, laptop);
  // Nothing has been guessed against this code, so its age of 601 s is what gets it refused.
  server.advanceClock(10 * 60 + 1);
  expectRejected(verify(late));
}

}  // namespace
}  // namespace vessa::backend_test
