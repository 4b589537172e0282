/*
 * Checks how connection reports are stored, folded and pruned, and how the user's telemetry choice
 * governs them. A report object becomes a table row either directly or through the queue call,
 * which first compares the attempt's choice stamp with the acknowledged choice and keeps a retry
 * series per host. A choice is stored per user and installation, and its time doubles as the stamp
 * that ties later attempts to it. The series and the prompt claims live as JSON text in the device
 * preferences row. Acknowledgements and uploads are imitated with plain SQL updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

// A complete report. Its retry_index of 2 and represented_attempts of 3 are stored as given when
// rows are built directly, but the queue call replaces them with its own counts. Its
// installation_id is wrong on purpose, so a row that copied it would be noticed.
Json reportObject(const std::string& attemptId, const std::string& occurredAt, const std::string& host = "host-a") {
  return Json{{"attempt_id", attemptId},
              {"attempt_series_id", "series-1"},
              {"retry_index", 2},
              {"represented_attempts", 3},
              {"retry_source", "backoff"},
              {"retry_delay_ms", 4000},
              {"client_key_fp8", "ab12cd34"},
              {"registered_key_match", "yes"},
              {"host_health_snapshot", Json{{"sshd_config", "ok"}}},
              {"installation_id", "ignored: the row takes this device's"},
              {"previous_attempt_id", nullptr},
              {"host_installation_id", host},
              {"host_app_build", 263},
              {"trigger", "auto"},
              {"outcome", "failed"},
              {"network_type", "unknown"},
              {"same_network", "unknown"},
              {"winner", nullptr},
              {"route_class", nullptr},
              {"elapsed_ms", 1200},
              {"events", Json::array({Json{{"stage", "start"}, {"at_ms", 0}}})},
              {"occurred_at", occurredAt},
              {"schema_version", 1},
              {"client_asn", 64500},
              {"client_country", "NL"},
              {"client_ipv6_gua", false},
              {"proxy_suspected", nullptr}};
}

class ConnectionTelemetryQueriesTest : public test::DatabaseTest {
 protected:
  // Stores rows directly, with no check of the user's choice and no retry series. A failed
  // assertion ends this helper but not the test that called it.
  void queue(const std::vector<Json>& reports, const std::string& user = "user-1") {
    std::vector<ConnectionTelemetryReportsCompanion> rows;
    for (const auto& report : reports) {
      auto row = telemetryReportRow(report, user, "install-1");
      ASSERT_TRUE(row) << toJsonText(report);
      rows.push_back(std::move(*row));
    }
    run(database().storeTelemetryReports(std::move(rows)));
  }
  // The list runs from the newest occurred_at to the oldest, so expected ids are written in that
  // order.
  std::vector<std::string> attemptsOf(const std::string& user) {
    std::vector<std::string> ids;
    for (const auto& row : run(database().telemetryReportsOf(user))) ids.push_back(row.attemptId);
    return ids;
  }
};

TEST_F(ConnectionTelemetryQueriesTest, a_report_is_queued_with_its_fields_and_this_devices_identity) {
  queue({reportObject("a1", "2027-01-02T10:00:00.250Z")});
  const auto rows = run(database().telemetryReportsOf("user-1"));
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.installationId, "install-1");
  // This device's own build, as opposed to the host's 263 below.
  EXPECT_EQ(row.appBuild, 264);
  EXPECT_EQ(row.platform, "linux");
  EXPECT_EQ(row.attemptSeriesId, "series-1");
  EXPECT_EQ(row.retryIndex, 2);
  EXPECT_EQ(row.representedAttempts, 3);
  EXPECT_EQ(row.hostAppBuild, 263);
  EXPECT_EQ(row.elapsedMs, 1200);
  EXPECT_EQ(row.clientAsn, 64500);
  // False and null are kept apart: this one was reported as false, proxy_suspected as null.
  EXPECT_EQ(row.clientIpv6Gua, false);
  EXPECT_EQ(row.proxySuspected, std::nullopt);
  EXPECT_EQ(row.winner, std::nullopt);
  EXPECT_EQ(row.hostHealthSnapshot, R"({"sshd_config":"ok"})");
  // Parsed before comparing, so the spacing of the stored text does not matter.
  EXPECT_EQ(parseJson(row.events), Json::array({Json{{"stage", "start"}, {"at_ms", 0}}}));
  // Time columns hold whole seconds.
  EXPECT_EQ(row.occurredAt.secondsSinceEpoch(), Instant::parseIso8601("2027-01-02T10:00:00Z")->secondsSinceEpoch());
  EXPECT_EQ(row.uploadVia, "client") << "the upload columns keep their defaults";
  EXPECT_EQ(row.localUploadedAt, std::nullopt);
  EXPECT_EQ(row.localAttempts, 0);
}

TEST_F(ConnectionTelemetryQueriesTest, a_report_offered_again_is_stored_once_and_a_broken_one_not_at_all) {
  queue({reportObject("a1", "2027-01-02T10:00:00Z")});
  // Same attempt id with a later time and another outcome. Had it replaced the first row, a1 at
  // 11:00 would be listed before a2 at 10:05; it stays second, at its original 10:00.
  Json again = reportObject("a1", "2027-01-02T11:00:00Z");
  again["outcome"] = "connected";
  queue({again, reportObject("a2", "2027-01-02T10:05:00Z")});
  const auto rows = run(database().telemetryReportsOf("user-1"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].attemptId, "a1");
  EXPECT_EQ(rows[1].outcome, "failed") << "the queued row is left as it was";

  struct Broken {
    const char* name;
    Json report;
  };
  Json noHost = reportObject("b1", "2027-01-02T10:00:00Z");
  noHost.erase("host_installation_id");
  Json badTime = reportObject("b2", "yesterday");
  Json numericOutcome = reportObject("b3", "2027-01-02T10:00:00Z");
  numericOutcome["outcome"] = 1;
  for (const auto& broken : {Broken{"no host", noHost}, Broken{"a time that does not parse", badTime},
                             Broken{"an outcome that is no text", numericOutcome}, Broken{"no object", Json::array()}}) {
    // A report that cannot be stored gives an empty result instead of an exception, so the caller
    // has to test it before use.
    EXPECT_FALSE(telemetryReportRow(broken.report, "user-1", "install-1")) << broken.name;
  }
}

TEST_F(ConnectionTelemetryQueriesTest, retention_keeps_each_users_newest_reports) {
  std::vector<Json> reports;
  for (int i = 0; i < 5; ++i) {
    // Times run backwards: a0 gets 10:04 and a4 gets 10:00. Pruning to 3 by insertion order would
    // keep a2 to a4, so the expected a0 to a2 shows that the time decides.
    reports.push_back(reportObject("a" + std::to_string(i), "2027-01-02T10:0" + std::to_string(4 - i) + ":00Z"));
  }
  queue(reports);
  // Older than everything of user-1, so a limit applied across users would drop it first.
  queue({reportObject("other", "2027-01-01T00:00:00Z")}, "user-2");
  run(database().pruneTelemetryReports("user-1", 3));
  EXPECT_EQ(attemptsOf("user-1"), (std::vector<std::string>{"a0", "a1", "a2"})) << "the two oldest went";
  EXPECT_EQ(attemptsOf("user-2"), std::vector<std::string>{"other"}) << "another user's reports stay";
}


// The fraction is there to show that choices are cut to whole seconds: the stored time is
// 12:00:00.
const Instant kNoon = *Instant::parseIso8601("2027-01-02T12:00:00.700Z");

TEST_F(ConnectionTelemetryQueriesTest, each_choice_starts_a_period_stamped_after_the_one_it_replaces) {
  EXPECT_EQ(run(database().telemetryChoiceOf("user-1", "install-1")), std::nullopt);
  const auto first = run(database().recordTelemetryChoice("user-1", "install-1", "allow", kNoon));
  EXPECT_EQ(first.occurredAt.secondsSinceEpoch(), kNoon.secondsSinceEpoch()) << "whole seconds";
  // The backend acknowledged it.
  run(store().customStatement("UPDATE connection_telemetry_choices SET received_at = 1798891200, "
                              "local_uploaded_at = 1798891200, local_attempts = 2",
                              {}, {"connection_telemetry_choices"}));
  // Made with the same time and the same answer. Since 12:00:00 is taken, the new period gets
  // 12:00:01, which keeps stamps distinct. The update above filled the upload columns first, so
  // finding them empty again proves a reset and not just untouched defaults.
  const auto second = run(database().recordTelemetryChoice("user-1", "install-1", "allow", kNoon));
  EXPECT_EQ(second.occurredAt.secondsSinceEpoch(), kNoon.secondsSinceEpoch() + 1) << "in the same second";
  EXPECT_EQ(second.receivedAt, std::nullopt) << "a new period waits for the backend";
  EXPECT_EQ(second.localUploadedAt, std::nullopt);
  EXPECT_EQ(second.localAttempts, 0);
  EXPECT_EQ(second.appBuild, 264);
  EXPECT_EQ(second.platform, "linux");
  EXPECT_EQ(run(database().telemetryChoiceOf("user-1", "install-1")), second);
  EXPECT_EQ(run(database().telemetryChoiceOf("user-1", "install-2")), std::nullopt) << "per installation";
  // An unknown answer is refused with an exception; the tests here use allow, decline and
  // dismissed.
  EXPECT_THROW(run(database().recordTelemetryChoice("user-1", "install-1", "maybe", kNoon)), ArgumentError);
}

TEST_F(ConnectionTelemetryQueriesTest, a_new_choice_drops_the_unsent_reports_and_the_series_and_keeps_the_sent) {
  // One report will be marked as uploaded and one not. The new choice may drop the second alone.
  queue({reportObject("sent", "2027-01-02T10:00:00Z"), reportObject("unsent", "2027-01-02T10:01:00Z")});
  queue({reportObject("theirs", "2027-01-02T10:02:00Z")}, "user-2");
  run(store().customStatement("UPDATE connection_telemetry_reports SET local_uploaded_at = 1798891200 "
                              "WHERE attempt_id = 'sent'",
                              {}, {"connection_telemetry_reports"}));
  // Written as an upsert, so it works whether or not the preferences row already exists. The
  // series text needs no real content, as the test checks that it is gone afterwards.
  run(store().customStatement("INSERT INTO device_preferences (id, local_connection_telemetry_series) "
                              "VALUES (1, '{\"scope\":\"x\",\"hosts\":{}}') ON CONFLICT(id) DO UPDATE SET "
                              "local_connection_telemetry_series = excluded.local_connection_telemetry_series",
                              {}, {"device_preferences"}));
  run(database().recordTelemetryChoice("user-1", "install-1", "decline", kNoon));
  // The uploaded report survives the decline, and user-2's unsent one does too, because the
  // deletion is limited to the user who chose.
  EXPECT_EQ(attemptsOf("user-1"), std::vector<std::string>{"sent"});
  EXPECT_EQ(attemptsOf("user-2"), std::vector<std::string>{"theirs"});
  EXPECT_EQ(run(database().devicePreferencesRow())->localConnectionTelemetrySeries, std::nullopt);
}

TEST_F(ConnectionTelemetryQueriesTest, the_prompt_is_claimed_once_per_key_and_never_over_a_choice) {
  // The first claim returns true and records the key, so the same call again returns false. The
  // caller may show the prompt on true alone.
  EXPECT_TRUE(run(database().claimTelemetryPrompt("user-1", "install-1", "user-1/install-1/264/linux")));
  EXPECT_FALSE(run(database().claimTelemetryPrompt("user-1", "install-1", "user-1/install-1/264/linux")));
  EXPECT_TRUE(run(database().claimTelemetryPrompt("user-2", "install-1", "user-2/install-1/264/linux")))
      << "another key";
  // Claims add up in one JSON object, so a second user's claim must not overwrite the first.
  EXPECT_EQ(parseJson(*run(database().devicePreferencesRow())->connectionTelemetryPromptStateJson),
            (Json{{"user-1/install-1/264/linux", true}, {"user-2/install-1/264/linux", true}}));

  // Dismissing the prompt counts as a choice, so a key that was never claimed is still refused.
  run(database().recordTelemetryChoice("user-3", "install-1", "dismissed", kNoon));
  EXPECT_FALSE(run(database().claimTelemetryPrompt("user-3", "install-1", "user-3/install-1/264/linux")))
      << "a choice exists";

  // Neither text is the expected JSON object. User-4 has no choice, so the false below comes from
  // the stored text: unreadable state is taken as claimed, and the prompt is not shown again.
  for (const char* stored : {"[\"user-4/install-1/264/linux\"]", "not json"}) {
    run(store().customStatement("UPDATE device_preferences SET connection_telemetry_prompt_state_json = ?",
                                {std::string(stored)}, {"device_preferences"}));
    EXPECT_FALSE(run(database().claimTelemetryPrompt("user-4", "install-1", "user-4/install-1/264/linux")))
        << stored << " counts as claimed";
  }
}

// The retry facts an attempt ran with.
struct Retry {
  // Empty means that the attempt came without retry facts; a manual attempt is then stored with
  // the source "user".
  std::optional<std::string> source;
  std::int64_t delayMs = 0;
};

// Queueing through the retry series under an acknowledged "allow".
class TelemetryQueueTest : public ConnectionTelemetryQueriesTest {
 protected:
  // Records a new allow, marks it acknowledged, and returns its time, which attempts must present
  // as their stamp. If an earlier choice exists at the same second, the stamp is one second later.
  Instant allowAcknowledged() {
    const auto choice = run(database().recordTelemetryChoice("user-1", "install-1", "allow", kNoon));
    run(store().customStatement("UPDATE connection_telemetry_choices SET received_at = occurred_at, "
                                "local_uploaded_at = occurred_at",
                                {}, {"connection_telemetry_choices"}));
    return choice.occurredAt;
  }
  // Returns true when a row was stored. False covers both a refusal and a failure folded into the
  // series, so a test has to look at the rows to tell which it was.
  bool queueReport(Json report, Instant stamp, std::int64_t secondsLater = 0, Retry retry = {}, bool allowed = true,
                   std::set<std::string> machines = {"host-a"}) {
    TelemetryQueueRequest request;
    request.userId = "user-1";
    request.installationId = "install-1";
    request.report = std::move(report);
    request.choiceStamp = stamp;
    request.retrySource = std::move(retry.source);
    request.retryDelayMs = retry.delayMs;
    request.accountMachines = std::move(machines);
    // Passed as a function, so the answer counts at the moment the queue asks, not when the
    // request was built.
    request.allowed = [allowed] { return allowed; };
    // The clock for the call: noon plus one minute plus the offset, so an offset of 10 matches a
    // report that occurred at 12:01:10.
    request.now = Instant::fromSecondsSinceEpoch(kNoon.secondsSinceEpoch() + 60 + secondsLater, true);
    return run(database().queueTelemetryReport(std::move(request)));
  }
  std::vector<ConnectionTelemetryReport> reports() { return run(database().telemetryReportsOf("user-1")); }
};

TEST_F(TelemetryQueueTest, nothing_is_queued_unless_the_attempts_choice_is_the_acknowledged_allow) {
  const auto waiting = run(database().recordTelemetryChoice("user-1", "install-1", "allow", kNoon));
  EXPECT_FALSE(queueReport(reportObject("a0", "2027-01-02T12:01:00Z"), waiting.occurredAt)) << "not acknowledged";
  // Recorded in the same second as the waiting choice, so it is stamped 12:00:01 and the 12:00:00
  // held in waiting is now out of date.
  const Instant stamp = allowAcknowledged();
  EXPECT_FALSE(queueReport(reportObject("a1", "2027-01-02T12:01:00Z"), waiting.occurredAt)) << "an older choice";
  EXPECT_FALSE(queueReport(reportObject("a2", "2027-01-02T12:01:00Z"), stamp, 0, {}, false))
      << "withdrawn meanwhile";
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(queueReport(reportObject("a3", "2027-01-02T12:01:00Z"), stamp));
  ASSERT_EQ(reports().size(), 1u);
  // The series counts from 0 and the report stands for itself alone, although the report object
  // says 2 and 3.
  EXPECT_EQ(reports()[0].retryIndex, 0);
  EXPECT_EQ(reports()[0].representedAttempts, 1);
}

TEST_F(TelemetryQueueTest, identical_failures_fold_across_calls_and_a_machine_that_left_starts_afresh) {
  const Instant stamp = allowAcknowledged();
  Json manual = reportObject("a0", "2027-01-02T12:01:00Z");
  // Differs from the next attempt in its trigger, and the two failures are still folded: the
  // trigger does not make them different.
  manual["trigger"] = "manual";
  ASSERT_TRUE(queueReport(manual, stamp));
  EXPECT_EQ(reports()[0].retrySource, "user") << "a manual attempt without retry facts";
  // Counted in the series but not stored as a row, hence the false.
  EXPECT_FALSE(queueReport(reportObject("a1", "2027-01-02T12:01:10Z"), stamp, 10)) << "folded";
  Json success = reportObject("a2", "2027-01-02T12:01:20Z");
  success["outcome"] = "connected";
  ASSERT_TRUE(queueReport(success, stamp, 20, Retry{.source = "network", .delayMs = 2000}))
      << "a success is not folded";
  auto latest = reports()[0];
  EXPECT_EQ(latest.attemptId, "a2") << "the latest attempt's data";
  // Stands for the folded a1 and for a2 itself. The index is 2 because a0 was 0 and a1 used 1
  // without leaving a row.
  EXPECT_EQ(latest.representedAttempts, 2);
  EXPECT_EQ(latest.retryIndex, 2);
  EXPECT_EQ(latest.retrySource, "network");
  EXPECT_EQ(latest.retryDelayMs, 2000);
  const auto series = parseJson(*run(database().devicePreferencesRow())->localConnectionTelemetrySeries);
  // The scope includes the choice's stamp, so a series begun under one choice does not match the
  // scope of the next.
  EXPECT_EQ(series["scope"], "user-1/install-1/264/" + stamp.toUtc().toIso8601());
  ASSERT_TRUE(series["hosts"].contains("host-a"));

  // host-a left the account: its series is dropped, the next attempt starts one.
  ASSERT_TRUE(queueReport(reportObject("b0", "2027-01-02T12:02:00Z", "host-b"), stamp, 30, {}, true,
                          {"host-b"}));
  // The call above listed host-b as the account's sole machine, which removes host-a's entry even
  // though the report was about another host.
  const auto after = parseJson(*run(database().devicePreferencesRow())->localConnectionTelemetrySeries);
  EXPECT_FALSE(after["hosts"].contains("host-a"));
  ASSERT_TRUE(queueReport(reportObject("a3", "2027-01-02T12:02:10Z"), stamp, 40));
  // The newest row is a3. Its index is 0, where a continued series would have given 3.
  EXPECT_EQ(reports()[0].retryIndex, 0);
}

TEST_F(TelemetryQueueTest, the_201st_report_of_a_user_replaces_the_oldest) {
  const Instant stamp = allowAcknowledged();
  std::vector<Json> old;
  for (int i = 0; i < 200; ++i) {
    // Spaced one second apart, so old-0 is the oldest and old-199 the newest, all of them before
    // noon and thus older than the new report.
    const auto occurred = Instant::fromSecondsSinceEpoch(kNoon.secondsSinceEpoch() - 1000 + i, true);
    old.push_back(reportObject("old-" + std::to_string(i), occurred.toIso8601()));
  }
  // Fills the table directly to exactly the limit. The series is not involved, so none of these
  // 200 failures is folded.
  queue(old);
  ASSERT_TRUE(queueReport(reportObject("new", "2027-01-02T12:05:00Z"), stamp));
  const auto ids = attemptsOf("user-1");
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_EQ(ids.front(), "new");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "old-0"), 0) << "the oldest went";
  // Still there, which shows that one report made room for the new one and not more.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "old-1"), 1);
}

}  // namespace
}  // namespace vessa
