/*
 * Tests the RPCs by which a client reports things to the backend: client events, keyring
 * diagnostics, telemetry choices, connection telemetry and install hand-off. The fixture starts a
 * server and signs in one account for each test; ok and failure then call an RPC with that
 * account's token and return the result or the raised error. The telemetry tests build on each
 * other's rules: an installation must be reported as a device, then record its consent, and only
 * then are its reports accepted. Most refusal cases take a valid payload and change one thing, so
 * that the message can be traced to that change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/backend_time.h"
#include "backend/support/backend_server.h"
#include "backend/support/client_requests.h"

namespace vessa::backend_test {
namespace {

// gtest builds a new fixture for each test, so devices, consents and stored reports do not carry
// over from one test to the next.
class ReportRpcs : public ::testing::Test {
 protected:
  void SetUp() override {
    session = server.signIn("reports@example.com");
    token = accessTokenOf(session);
  }

  // Sends the fixture's current token, so a test that assigns a new one to token changes the
  // session for all later calls of ok and failure.
  Json ok(const std::string& name, const Json& params) { return server.rpcOk(name, params, token); }
  Json failure(const std::string& name, const Json& params) { return server.rpcRaised(name, params, token); }
  std::string userId() const { return session["user"]["id"].get<std::string>(); }
  // The installation reports itself as a device of the account from a
  // session of its own; the token of that session.
  std::string reportDevice(const std::string& installationId) {
    // Uses the same address as SetUp, so the device belongs to the fixture's account although it
    // reports from another session. The reports themselves are then sent with the fixture's token,
    // which shows that they need a device of the account and not the device's own session.
    const std::string deviceToken = accessTokenOf(server.signIn("reports@example.com"));
    const HttpReply reply = server.rpc("report_device",
                                       Json{{"device_installation_id", installationId},
                                            {"device_name", "Desk"},
                                            {"device_platform", "linux"},
                                            {"device_public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDesk desk"},
                                            {"device_can_host", true},
                                            {"device_ssh_username", nullptr},
                                            {"device_ssh_port", nullptr},
                                            {"device_setup_state", nullptr},
                                            {"device_app_build", 264}},
                                       deviceToken);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return deviceToken;
  }

  BackendServer server;
  Json session;
  std::string token;
};

// Events with the same index and padding are identical, client_ts included, which is what a resent
// batch looks like. The padding is there to make an event heavy without adding to their number.
Json event(int index, const std::string& padding = {}) {
  return Json{{"installation_id", "inst-a"}, {"flow_id", "flow-1"},
              {"name", "step_" + std::to_string(index)},
              {"props", Json{{"padding", padding}}},
              {"platform", "linux"}, {"app_build", 264}, {"client_ts", "2026-12-17T10:00:00.000Z"}};
}

TEST_F(ReportRpcs, client_events_come_in_batches_of_at_most_fifty_and_256_kib) {
  Json fifty = Json::array();
  // Exactly the limit: fifty pass, and one more below does not.
  for (int i = 0; i < 50; ++i) fifty.push_back(event(i));
  EXPECT_TRUE(ok("log_client_events", Json{{"events", fifty}}).is_null());
  // An event may arrive twice after a lost answer.
  EXPECT_TRUE(ok("log_client_events", Json{{"events", fifty}}).is_null());

  Json fiftyOne = fifty;
  fiftyOne.push_back(event(50));
  EXPECT_EQ(failure("log_client_events", Json{{"events", fiftyOne}})["message"], "too_many_events");
  // Just two events, so the count is fine, but 200 KiB and 60 KiB of padding make 266240 bytes,
  // over the 262144 of 256 KiB.
  const Json heavy = Json::array({event(0, std::string(200 * 1024, 'x')), event(1, std::string(60 * 1024, 'x'))});
  EXPECT_EQ(failure("log_client_events", Json{{"events", heavy}})["message"], "events_too_large");
  // 22023 is PostgreSQL's code for an invalid parameter value. Here the list itself has the wrong
  // type, and in the next call one element of it does.
  EXPECT_EQ(failure("log_client_events", Json{{"events", "step_1"}})["code"], "22023");
  EXPECT_EQ(failure("log_client_events", Json{{"events", Json::array({event(0), 7})}})["code"], "22023");
}

TEST_F(ReportRpcs, keyring_diagnostic_belongs_to_the_caller_and_is_bounded_in_characters) {
  // 1024 two-byte characters are within the limit on characters.
  std::string accented;
  // Each round adds one character of two bytes, so the text ends at 1024 characters and 2048
  // bytes. A limit counted in bytes would refuse it.
  for (int i = 0; i < 1024; ++i) accented += "\xC3\xA9";
  EXPECT_TRUE(ok("submit_keyring_diagnostic", keyringPayload(userId(), "no_secret_service", accented)).is_null());

  const Json mismatch = failure("submit_keyring_diagnostic", keyringPayload("someone-else", "c", "d"));
  EXPECT_EQ(mismatch["message"], "user_mismatch");
  // 42501 is PostgreSQL's code for insufficient privilege, which sets this refusal apart from the
  // malformed payloads below.
  EXPECT_EQ(mismatch["code"], "42501");
  // A missing user id counts as a mismatch; it is not filled in from the session.
  EXPECT_EQ(failure("submit_keyring_diagnostic", keyringPayload(nullptr, "c", "d"))["message"], "user_mismatch");
  EXPECT_EQ(failure("submit_keyring_diagnostic", keyringPayload(userId(), std::string(129, 'c'), "d"))["code"], "22023");
  // One more character makes 1025, just over the limit, though the added one is a single byte.
  EXPECT_EQ(failure("submit_keyring_diagnostic", keyringPayload(userId(), "c", accented + "e"))["code"], "22023");
}

// Leaves out the route and the forwarder, which makes it a choice sent directly by the
// installation. The build is 264 and the time is fixed, so two choices built here for one
// installation differ in nothing but the value.
Json choice(const std::string& installation, const std::string& value = "allow") {
  return Json{{"p_installation_id", installation}, {"p_app_build", 264},
              {"p_platform", "linux"},             {"p_choice", value},
              {"p_occurred_at", "2026-12-17T09:00:00.123Z"}, {"p_schema_version", 1}};
}

TEST_F(ReportRpcs, telemetry_choice_needs_a_device_of_the_account_and_a_device_forwarding_it) {
  EXPECT_EQ(failure("record_connection_telemetry_choice", choice("not-a-device"))["message"], "device_not_authorized");
  // The device is as unknown as before, but an unknown word for the choice is reported as an
  // invalid parameter.
  EXPECT_EQ(failure("record_connection_telemetry_choice", choice("not-a-device", "maybe"))["code"], "22023");

  struct Case {
    const char* name;
    // Route and forwarder are Json so that a case can leave either of them null. They only make
    // sense together: a route of "host" needs an id, and an id needs a route.
    Json via;
    Json forwarder;
    const char* message;
  };
  // The installation is not a device in any of these cases, yet the answer is about the forwarder,
  // so the forwarder has to be judged before the installation. Changing that order in the backend
  // would turn these messages into device_not_authorized.
  const Case cases[] = {
      {"unknown route", "relay", "host-1", "invalid_forwarder"},
      {"host without its id", "host", nullptr, "invalid_forwarder"},
      {"id without a route", nullptr, "host-1", "invalid_forwarder"},
      {"host not of the account", "host", "host-1", "forwarder_not_authorized"},
  };
  for (const Case& c : cases) {
    Json params = choice("not-a-device");
    params["p_upload_via"] = c.via;
    params["p_forwarder_installation_id"] = c.forwarder;
    EXPECT_EQ(failure("record_connection_telemetry_choice", params)["message"], c.message) << c.name;
  }
}

TEST_F(ReportRpcs, telemetry_choice_answers_what_was_recorded_and_who_forwarded_it) {
  // Both must be devices of the account: inst-a because the choice is its own, host-1 because it
  // forwards the second one.
  reportDevice("inst-a");
  reportDevice("host-1");
  Json direct = choice("inst-a", "decline");
  direct["p_client_country"] = "DE";
  const Json recorded = ok("record_connection_telemetry_choice", direct);
  EXPECT_EQ(recorded["choice"], "decline");
  // Both sides are parsed, so the answer may write the same instant in another format.
  EXPECT_EQ(backend::parseTimestamp(recorded["occurred_at"].get<std::string>()),
            backend::parseTimestamp("2026-12-17T09:00:00.123Z"));
  // The time of receipt is the server's, so it is only checked to be readable.
  EXPECT_TRUE(backend::parseTimestamp(recorded["received_at"].get<std::string>()));
  // The test calls the server over the loopback interface, and this is the address it sees for a
  // direct choice.
  EXPECT_EQ(recorded["server_observed_ip"], "127.0.0.1");
  EXPECT_EQ(recorded["client_country"], "DE");
  // A direct choice has no route in its answer at all, not a null one.
  EXPECT_FALSE(recorded.contains("upload_via"));

  Json forwarded = choice("inst-a");
  forwarded["p_upload_via"] = "host";
  forwarded["p_forwarder_installation_id"] = "host-1";
  const Json viaHost = ok("record_connection_telemetry_choice", forwarded);
  EXPECT_EQ(viaHost["choice"], "allow");
  EXPECT_EQ(viaHost["upload_via"], "host");
  EXPECT_EQ(viaHost["forwarder_installation_id"], "host-1");
  // The address seen is the host's, not the client's.
  EXPECT_TRUE(viaHost["server_observed_ip"].is_null());
  // The forwarded choice was sent without a country, and none is filled in.
  EXPECT_TRUE(viaHost["client_country"].is_null());
}

TEST_F(ReportRpcs, telemetry_reports_are_refused_one_malformed_report_at_a_time) {
  // Each variant starts from a valid report and breaks one field, so the expected message can have
  // only that cause.
  Json noAttempt = connectionReport("a");
  noAttempt.erase("attempt_id");
  Json longAttempt = connectionReport(std::string(129, 'a'));
  Json fractionalBuild = connectionReport("a");
  fractionalBuild["app_build"] = 264.5;
  Json badTime = connectionReport("a");
  badTime["occurred_at"] = "soon";
  Json otherUser = connectionReport("a");
  otherUser["user_id"] = "someone-else";

  // The test reports no device, and still the first seven cases are answered for their shape or
  // their user. Those checks therefore come before the one for the device, which is left to the
  // last case. In the case with the unreadable time, the sound report in front does not save the
  // batch.
  const struct {
    const char* name;
    Json reports;
    const char* message;
  } cases[] = {
      {"not a list", Json{{"attempt_id", "a"}}, "invalid_reports"},
      {"not an object", Json::array({"a"}), "invalid_report"},
      {"no attempt id", Json::array({noAttempt}), "invalid_report"},
      {"attempt id too long", Json::array({longAttempt}), "invalid_report"},
      {"build not whole", Json::array({fractionalBuild}), "invalid_report"},
      {"time unreadable", Json::array({connectionReport("ok"), badTime}), "invalid_occurred_at"},
      {"another user", Json::array({otherUser}), "user_mismatch"},
      {"not a device of the account", Json::array({connectionReport("a", "not-a-device")}), "device_not_authorized"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("submit_connection_telemetry_reports", Json{{"p_reports", c.reports}})["message"], c.message)
        << c.name;
  }
}

TEST_F(ReportRpcs, telemetry_report_outside_the_device_rules_is_refused_with_its_batch) {
  // Device and consent are in place, so the report alone decides.
  reportDevice("inst-a");
  reportDevice("host-1");
  ok("record_connection_telemetry_choice", choice("inst-a", "allow"));
  // Builds a fresh report and applies one change to it. Every case has an attempt id of its own,
  // so that the id in the error's details shows which report was meant.
  const auto changed = [](const std::string& attemptId, const std::function<void(Json&)>& change) {
    Json changedReport = connectionReport(attemptId);
    change(changedReport);
    return changedReport;
  };
  // The limits are tried just past their edge: 600001 ms is one over ten minutes, and 3600001 ms
  // one over an hour. Reports that break these rules share one message, so the case name is what
  // tells them apart when a check fails.
  const struct {
    const char* name;
    Json report;
  } cases[] = {
      {"a key no device sends", changed("bad-1", [](Json& r) { r["hostname"] = "desk.local"; })},
      {"the caller's own user id", changed("bad-2", [this](Json& r) { r["user_id"] = userId(); })},
      {"more attempts than tries", changed("bad-3", [](Json& r) { r["represented_attempts"] = 2; })},
      {"a series without its id", changed("bad-4", [](Json& r) { r.erase("attempt_series_id"); })},
      {"a delay over ten minutes", changed("bad-5", [](Json& r) { r["retry_delay_ms"] = 600001; })},
      {"an unknown retry source", changed("bad-6", [](Json& r) { r["retry_source"] = "manual"; })},
      {"a key match out of its words", changed("bad-7", [](Json& r) { r["registered_key_match"] = "maybe"; })},
      {"a long key fingerprint", changed("bad-8", [](Json& r) { r["client_key_fp8"] = "5e4d3c2b1a"; })},
      {"health with a foreign key", changed("bad-9", [](Json& r) { r["host_health_snapshot"]["user"] = "me"; })},
      {"an unknown stage", changed("bad-10", [](Json& r) { r["events"][0]["stage"] = "connect"; })},
      {"a duration over an hour", changed("bad-11", [](Json& r) { r["events"][1]["duration_ms"] = 3600001; })},
      {"an address in the details", changed("bad-12", [](Json& r) { r["events"][1]["ip"] = "192.168.1.20"; })},
      {"free error text", changed("bad-13", [](Json& r) { r["events"][1]["error_detail"] = "no route to desk"; })},
      {"129 event rows", changed("bad-14", [](Json& r) {
         const Json miss = {{"at_ms", 1}, {"stage", "probe"}, {"result", "miss"}};
         // The cases above change events 0 and 1 of the report; with those two, 127 more rows make
         // the 129 in the case's name.
         for (int i = 0; i < 127; ++i) r["events"].push_back(miss);
       })},
  };
  for (const auto& c : cases) {
    const std::string attemptId = c.report["attempt_id"].get<std::string>();
    // A good report beside a bad one is not stored either.
    const Json refused =
        failure("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({connectionReport("good"), c.report})}});
    EXPECT_EQ(refused["message"], "invalid_report") << c.name;
    EXPECT_EQ(refused["code"], "22023") << c.name;
    // The details carry the attempt id of the bad report, not that of the good one in front of it,
    // so a client can tell which to drop.
    EXPECT_EQ(refused["details"], attemptId) << c.name;
    // The same report alone and through a host must be refused too, so the forwarded route applies
    // the same rules. host-1 was reported above, or the forwarder would be refused first.
    const Json forwarded = {{"p_reports", Json::array({c.report})},
                            {"p_upload_via", "host"},
                            {"p_forwarder_installation_id", "host-1"}};
    const Json viaHost = failure("submit_connection_telemetry_reports", forwarded);
    EXPECT_EQ(viaHost["message"], "invalid_report") << c.name;
  }
  // Nothing of the refused batches was kept: the good report, changed,
  // is still new rather than a conflict.
  Json good = connectionReport("good");
  // With this change, a stored copy of "good" would answer attempt_conflict. Success proves that
  // none of the refused batches left one behind.
  good["elapsed_ms"] = 999;
  EXPECT_EQ(ok("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({good})}})["attempt_ids"],
            Json::array({"good"}));
}

TEST_F(ReportRpcs, telemetry_batches_from_a_host_are_smaller_than_direct_ones) {
  // Neither inst-a nor host-1 is reported in this test, so the answer shows that the size of the
  // batch is checked before any device.
  Json eleven = Json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back(connectionReport("attempt-" + std::to_string(i)));
  const Json forwarded = {{"p_reports", eleven}, {"p_upload_via", "host"}, {"p_forwarder_installation_id", "host-1"}};
  EXPECT_EQ(failure("submit_connection_telemetry_reports", forwarded)["message"], "invalid_reports");

  Json large = Json::array();
  for (int i = 0; i < 3; ++i) {
    Json padded = connectionReport("attempt-" + std::to_string(i));
    // Three reports with 85000 bytes of padding each make 255000 bytes before their own content,
    // sent directly and not through a host. The answer is invalid_reports, about the batch, and
    // not invalid_report, about the unknown padding key, so the weight is judged first.
    padded["padding"] = std::string(85000, 'x');
    large.push_back(padded);
  }
  EXPECT_EQ(failure("submit_connection_telemetry_reports", Json{{"p_reports", large}})["message"], "invalid_reports");
}

TEST_F(ReportRpcs, telemetry_reports_need_the_installations_consent_for_its_build) {
  reportDevice("inst-a");
  // Sent unchanged three times. The first two are refused and must store nothing, or the third
  // would not be a first acceptance.
  const Json batch = {{"p_reports", Json::array({connectionReport("attempt-1")})}};
  EXPECT_EQ(failure("submit_connection_telemetry_reports", batch)["message"], "consent_required");
  ok("record_connection_telemetry_choice", choice("inst-a", "decline"));
  // Declining is answered like having made no choice at all.
  EXPECT_EQ(failure("submit_connection_telemetry_reports", batch)["message"], "consent_required");
  // Both choices carry the same p_occurred_at, so it is the one recorded later that counts.
  ok("record_connection_telemetry_choice", choice("inst-a", "allow"));
  EXPECT_EQ(ok("submit_connection_telemetry_reports", batch)["attempt_ids"], Json::array({"attempt-1"}));

  Json nextBuild = connectionReport("attempt-2");
  // The consent was given for build 264 and does not cover a report from 265.
  nextBuild["app_build"] = 265;
  EXPECT_EQ(failure("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({nextBuild})}})["message"],
            "consent_required");

  // A consent lapses after 90 days.
  server.advanceClock(91.0 * 24 * 3600);
  // A fresh session, so that the refusal below is about the lapsed consent and not about an old
  // token. Assigning the member is enough, since failure reads it on every call.
  token = accessTokenOf(server.signIn("reports@example.com"));
  EXPECT_EQ(failure("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({connectionReport("attempt-3")})}})["message"],
            "consent_required");
}

TEST_F(ReportRpcs, telemetry_report_resent_is_acknowledged_again_but_not_with_other_content) {
  reportDevice("inst-a");
  reportDevice("host-1");
  ok("record_connection_telemetry_choice", choice("inst-a", "allow"));
  const Json batch = {{"p_reports", Json::array({connectionReport("attempt-1"), connectionReport("attempt-2")})}};
  const Json acknowledged = ok("submit_connection_telemetry_reports", batch);
  // The ids come back in the order the reports were sent.
  EXPECT_EQ(acknowledged["attempt_ids"], Json::array({"attempt-1", "attempt-2"}));
  // For direct reports each entry holds the attempt id and nothing else; the route shows up only
  // for forwarded ones, as the last check shows.
  EXPECT_EQ(acknowledged["reports"], Json::array({Json{{"attempt_id", "attempt-1"}}, Json{{"attempt_id", "attempt-2"}}}));
  // Key order is not content.
  Json reordered = Json::object();
  // Builds the first report a second time. This relies on connectionReport giving the same content
  // for the same id, because any difference would be a conflict.
  const Json original = connectionReport("attempt-1");
  for (auto item = original.rbegin(); item != original.rend(); ++item) reordered[item.key()] = item.value();
  EXPECT_EQ(ok("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({reordered})}})["attempt_ids"],
            Json::array({"attempt-1"}));

  Json changed = connectionReport("attempt-2");
  // The id is already stored with another outcome. The backend must neither overwrite the stored
  // report nor acknowledge the new one.
  changed["outcome"] = "refused";
  const Json conflict = failure("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({changed})}});
  EXPECT_EQ(conflict["message"], "attempt_conflict");
  EXPECT_EQ(conflict["details"], "attempt-2");

  // A new attempt id, so this checks a first submission through a host. Every entry then names the
  // route and the forwarder.
  const Json viaHost = ok("submit_connection_telemetry_reports", Json{{"p_reports", Json::array({connectionReport("attempt-3")})},
                                                                      {"p_upload_via", "host"},
                                                                      {"p_forwarder_installation_id", "host-1"}});
  EXPECT_EQ(viaHost["reports"], Json::array({Json{{"attempt_id", "attempt-3"},
                                                  {"upload_via", "host"},
                                                  {"forwarder_installation_id", "host-1"}}}));
}

TEST_F(ReportRpcs, install_hand_off_stores_a_blocker_and_a_reminder) {
  // A null note is accepted like an absent one, and a number as note is refused below.
  EXPECT_TRUE(ok("report_install_blocker", Json{{"blocker", "noMacNearby"}, {"note", nullptr}}).is_null());
  EXPECT_TRUE(ok("report_install_blocker", Json{{"blocker", "other"}, {"note", "only a tablet"}}).is_null());
  EXPECT_TRUE(ok("schedule_install_reminder", Json{{"remind_at", "2026-12-18T09:00:00.000Z"}}).is_null());

  // The note does not make up for the missing blocker.
  EXPECT_EQ(failure("report_install_blocker", Json{{"note", "no blocker"}})["code"], "22023");
  EXPECT_EQ(failure("report_install_blocker", Json{{"blocker", "other"}, {"note", 5}})["code"], "22023");
  // A time must be a readable timestamp; a word for a day is an invalid parameter, too.
  EXPECT_EQ(failure("schedule_install_reminder", Json{{"remind_at", "tomorrow"}})["code"], "22023");
}

}  // namespace
}  // namespace vessa::backend_test
