/*
 * Drives the telemetry uploader over a real database file, with its consent and route operations
 * answered by the test and time kept by a test clock. A test queues report rows, asks for a flush
 * and runs the loop until the uploader rests. It then compares the calls recorded by a scripted
 * route with the marks, tries and rows left in the database. In the first tests that route
 * acknowledges calls itself; the later fixture passes them on to a local backend process, so its
 * tests also see what the backend stores and refuses.
 */
#include "state/connection/telemetry_upload.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/future.h"
#include "core/base/errors.h"
#include "database/app_database.h"
#include "domain/diagnostics/connection_telemetry_report.h"
#include "state/connection/telemetry_forwarding.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Batches = std::vector<std::vector<std::string>>;

// Coroutines that finish without waiting, in the shapes that the uploader's operations must
// return.
Task<bool> answerNow(bool value) { co_return value; }
Task<void> doneNow() { co_return; }
Task<std::optional<std::string>> countryNow(std::optional<std::string> country) { co_return country; }
Task<std::optional<TelemetryUploadRoute>> routeNow(std::optional<TelemetryUploadRoute> route) { co_return route; }

// A report as an attempt leaves it, valid for the backend; `padding`
// characters in its first event make it as large as a test needs.
Json reportObject(const std::string& attemptId, const Instant& occurredAt, std::size_t padding = 0) {
  Json event = {{"at_ms", 0}, {"stage", "start"}, {"result", "succeeded"}};
  if (padding > 0) event["padding"] = std::string(padding, 'x');
  // Only what an attempt supplies. The installation, this app's own build and the platform are
  // absent here and yet present in what is sent.
  return Json{{"attempt_id", attemptId},
              {"host_installation_id", "host-a"},
              {"host_app_build", 264},
              {"trigger", "manual"},
              {"outcome", "winner"},
              {"network_type", "unknown"},
              {"same_network", "likely"},
              {"winner", "p0"},
              {"route_class", "p0"},
              {"elapsed_ms", 420},
              {"events", Json::array({event})},
              {"occurred_at", occurredAt.toUtc().toIso8601()},
              {"schema_version", 1},
              {"client_country", "NL"},
              {"client_ipv6_gua", false}};
}

// A report whose JSON text is `bytes` long.
Json reportOfSize(const std::string& attemptId, const Instant& occurredAt, std::size_t bytes) {
  // Measured with one padding character because the `padding` key exists only when there is
  // padding. The + 1 gives that character back: asking for exactly `bare` bytes yields a padding
  // of 1. One byte less would drop the key, and anything smaller would wrap the unsigned
  // subtraction.
  const std::size_t bare = toJsonText(reportObject(attemptId, occurredAt, 1)).size();
  return reportObject(attemptId, occurredAt, bytes - bare + 1);
}

// nlohmann::json sorts object keys by name while Json keeps insertion order. The trip through text
// makes two objects comparable whatever order their keys were written in.
nlohmann::json withSortedKeys(const Json& value) { return nlohmann::json::parse(toJsonText(value)); }

std::vector<std::string> attemptIdsOf(const Json& params) {
  std::vector<std::string> ids;
  // Kept in the order of the batch, so tests can compare batches as lists and see which report
  // went first.
  for (const auto& report : params["p_reports"]) ids.push_back(report["attempt_id"].get<std::string>());
  return ids;
}

// A route the test decides over. Every call is recorded with its virtual
// time; with `inner` it goes on to that route (the real backend), otherwise
// it is acknowledged the way the backend does. `edit` may change an answer,
// `failure` is thrown instead of answering, `hold` keeps calls waiting.
struct ScriptedRoute : std::enable_shared_from_this<ScriptedRoute> {
  struct Call {
    MonoTime at;
    std::string function;
    Json params;
  };

  std::optional<TelemetryUploadRoute> inner;
  // Set for a route through a host. The uploader then uses the tighter batch limits of a host and
  // records this id with the rows it marks.
  std::optional<std::string> forwarder;
  std::function<void(const std::string& function, Json& answer)> edit;
  std::function<std::exception_ptr()> failure;
  std::optional<Completer<void>> hold;
  std::vector<Call> calls;

  TelemetryUploadRoute route() {
    TelemetryUploadRoute route;
    route.forwarderInstallationId = forwarder;
    // The lambda is no coroutine itself. It passes a shared owner to `answer`, whose frame keeps
    // this object alive while a call is suspended. shared_from_this requires that a shared_ptr
    // already owns the object, which scriptedRoute() sees to.
    route.send = [self = shared_from_this()](std::string function, Json params) {
      return answer(self, std::move(function), std::move(params));
    };
    return route;
  }

  Batches batches() const {
    Batches sent;
    for (const auto& call : calls) {
      if (call.function == "submit_connection_telemetry_reports") sent.push_back(attemptIdsOf(call.params));
    }
    return sent;
  }
  std::size_t callsOf(const std::string& function) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.function == function; }));
  }

 private:
  // Echoes what the uploader compares with its request: the choice and its time, or the attempt
  // ids. received_at has to be present for a choice to be accepted, so the time of the choice is
  // repeated there. A request without a country gets null back.
  static Json acknowledgement(const std::string& function, const Json& params) {
    if (function == "record_connection_telemetry_choice") {
      return Json{{"choice", params["p_choice"]},
                  {"occurred_at", params["p_occurred_at"]},
                  {"received_at", params["p_occurred_at"]},
                  {"server_observed_ip", nullptr},
                  {"client_country", params.value("p_client_country", Json())}};
    }
    return Json{{"attempt_ids", attemptIdsOf(params)}};
  }

  static Task<Json> answer(std::shared_ptr<ScriptedRoute> self, std::string function, Json params) {
    // Recorded before anything can wait or throw, so a held or failing call is counted too, with
    // the time at which it arrived.
    self->calls.push_back(Call{EventLoop::current().clock().monotonicNow(), function, params});
    if (self->hold) {
      // The future is taken into a local because a test may complete the hold and reset it
      // straight away, before this coroutine has resumed.
      const Future<void> released = self->hold->future();
      co_await released;
    }
    // Looked at after the hold, so a failure may be set while the call is waiting. A failing call
    // never gets to `inner`.
    if (self->failure) std::rethrow_exception(self->failure());
    Json result;
    if (self->inner) {
      Task<Json> forwarded = self->inner->send(function, std::move(params));
      result = co_await std::move(forwarded);
    } else {
      result = acknowledgement(function, params);
    }
    // With `inner` set the backend has done its work by now, so an edit has the effect of an
    // answer spoilt on its way back.
    if (self->edit) self->edit(function, result);
    co_return result;
  }
};

// The uploader of one user over a real database file, with the consent's
// operations answered by the test.
class TelemetryUploadTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // The backend checks times by the real clock; the queue keeps a day.
    matchRealWallClock();
    database_ = std::make_shared<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
  }
  void TearDown() override {
    // The order matters. dispose() prevents further flushes, the loop runs until the current one
    // has ended, and only then do the uploader and the database go; closing earlier would take the
    // database from under a running flush. A test may have reset uploader_ already, hence the null
    // checks.
    if (uploader_) uploader_->dispose();
    runUntil([&] { return !uploader_ || !uploader_->running(); });
    uploader_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    run(database_->close());
  }

  // `backend` is the direct route's; the scripted route, when set, is
  // chosen instead.
  ConnectionTelemetryUploader& uploader(std::shared_ptr<SupabaseRuntime> backend = nullptr) {
    TelemetryUploaderOperations operations;
    // These lambdas read the fixture's fields at the time of each call, so a test can change
    // mayRun_, refused_ or route_ between flushes or in the middle of one.
    operations.mayRun = [this] { return mayRun_; };
    operations.mayUpload = [this](ConnectionTelemetryReport row) {
      return answerNow(!refused_.contains(row.attemptId));
    };
    operations.consentRequired = [this] {
      ++consentRequests_;
      return doneNow();
    };
    operations.choiceCountry = [](ConnectionTelemetryChoice) { return countryNow("NL"); };
    operations.selectRoute = [this] {
      return routeNow(route_ ? std::optional<TelemetryUploadRoute>(route_->route()) : std::nullopt);
    };
    uploader_ = std::make_unique<ConnectionTelemetryUploader>(database_, std::move(backend), userId_, operations);
    return *uploader_;
  }
  std::shared_ptr<ScriptedRoute> scriptedRoute(std::optional<std::string> forwarder = std::nullopt) {
    route_ = std::make_shared<ScriptedRoute>();
    route_->forwarder = std::move(forwarder);
    return route_;
  }

  void queue(const std::vector<Json>& reports) {
    std::vector<ConnectionTelemetryReportsCompanion> rows;
    for (const auto& report : reports) {
      auto row = telemetryReportRow(report, userId_, installationId_);
      // telemetryReportRow returns nothing for a report it does not accept. The ASSERT leaves this
      // helper only, so the test itself goes on with nothing queued after the failure has been
      // noted.
      ASSERT_TRUE(row) << toJsonText(report);
      rows.push_back(std::move(*row));
    }
    run(database_->storeTelemetryReports(std::move(rows)));
  }
  // Asks for a flush and runs until it and every follow-up have ended.
  void flush(bool force = false) {
    uploader_->request(force);
    // running() covers the follow-up flushes but not a retry that waits for its timer. A test that
    // wants the retries as well also waits for waitingToRetry() to clear.
    ASSERT_TRUE(runUntil([&] { return !uploader_->running(); }));
  }
  std::vector<ConnectionTelemetryReport> reports() {
    // The database lists the newest first; turned round, the rows stand in the order in which the
    // uploader sends them.
    auto rows = run(database_->telemetryReportsOf(userId_));
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  std::optional<ConnectionTelemetryReport> report(const std::string& attemptId) {
    for (auto& row : reports()) {
      if (row.attemptId == attemptId) return row;
    }
    return std::nullopt;
  }
  // 1000 is a cap far above what a test queues, so the size is the true count.
  std::size_t unsentReports() { return run(database_->unsentTelemetryReports(userId_, 1000)).size(); }
  std::size_t unsentChoices() { return run(database_->unsentTelemetryChoices(userId_, 1000)).size(); }

  test::TempDir directory_;
  std::shared_ptr<AppDatabase> database_;
  std::string userId_ = "user-1";
  std::string installationId_ = "install-1";
  std::shared_ptr<ScriptedRoute> route_;
  std::unique_ptr<ConnectionTelemetryUploader> uploader_;
  bool mayRun_ = true;
  // Attempt ids for which mayUpload answers no, as if the consent had stopped covering them.
  std::set<std::string> refused_;
  int consentRequests_ = 0;
};

TEST_F(TelemetryUploadTest, batches_are_bounded_by_bytes_and_through_a_host_by_ten_and_the_rest_follows_at_once) {
  struct Case {
    const char* name;
    std::optional<std::string> forwarder;
    std::size_t reports;
    std::size_t bytes;
    Batches expected;
    // How many flushes each report was offered in, oldest first.
    std::vector<std::int64_t> attempts;
  };
  const std::vector<std::string> eleven = {"r00", "r01", "r02", "r03", "r04", "r05",
                                           "r06", "r07", "r08", "r09", "r10"};
  const std::vector<std::string> ten(eleven.begin(), eleven.begin() + 10);
  // A flush counts a try for each report still queued, though it sends only one batch. Two reports
  // of 30000 bytes make 60000 and pass 48000, so r00 goes in the first flush, r01 in the second
  // and r02 in the third, with 1, 2 and 3 tries. Of the eleven small ones only r10 is left over
  // for a second flush, hence its 2.
  const std::vector<Case> cases = {
      {"three of 30000 bytes go directly in one batch", std::nullopt, 3, 30000, {{"r00", "r01", "r02"}}, {1, 1, 1}},
      {"through a host the second of 30000 bytes would pass 48000", "host-7", 3, 30000,
       {{"r00"}, {"r01"}, {"r02"}}, {1, 2, 3}},
      {"eleven small ones through a host: ten, then one", "host-7", 11, 400, {ten, {"r10"}},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {"eleven small ones directly: one batch", std::nullopt, 11, 400, {eleven}, std::vector<std::int64_t>(11, 1)},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    auto route = scriptedRoute(one.forwarder);
    std::vector<Json> queued;
    for (std::size_t i = 0; i < one.reports; ++i) {
      // r00 is 60 seconds old, r01 is 59 and so on, so the order of the indices is also the order
      // of age in which batches are filled.
      queued.push_back(reportOfSize(eleven[i], clock().now() - seconds(60 - static_cast<int>(i)), one.bytes));
    }
    queue(queued);
    const auto start = now();
    uploader();
    flush();

    EXPECT_EQ(route->batches(), one.expected);
    for (const auto& call : route->calls) EXPECT_EQ(call.at, start) << "follow-up flushes run at once";
    const auto rows = reports();
    ASSERT_EQ(rows.size(), one.reports);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i].localUploadedAt) << rows[i].attemptId;
      EXPECT_EQ(rows[i].localAttempts, one.attempts[i]) << rows[i].attemptId;
      EXPECT_EQ(rows[i].uploadVia, one.forwarder ? "host" : "client");
      EXPECT_EQ(rows[i].forwarderInstallationId, one.forwarder);
    }
    EXPECT_EQ(uploader_->failures(), 0);
    // Keeping 0 reports empties the table. The next case uses the same attempt ids and expects
    // only its own rows.
    run(database_->pruneTelemetryReports(userId_, 0));
  }
}

TEST_F(TelemetryUploadTest, a_report_is_sent_as_its_42_keys_in_order_with_the_stored_json_decoded) {
  auto route = scriptedRoute();
  Json sent = reportObject("a1", clock().now());
  // A second field that is stored as text, beside `events`; both must leave as JSON values and not
  // as strings.
  sent["host_health_snapshot"] = Json{{"sshd", "ok"}};
  queue({sent});
  uploader();
  flush();

  ASSERT_EQ(route->calls.size(), 1u);
  const Json& payload = route->calls[0].params["p_reports"][0];
  std::vector<std::string> keys;
  for (auto item = payload.begin(); item != payload.end(); ++item) keys.push_back(item.key());
  const std::vector<std::string> expected(connection_telemetry_report::kKeys.begin(),
                                          connection_telemetry_report::kKeys.end());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(payload["events"], sent["events"]) << "decoded, not the stored text";
  EXPECT_EQ(payload["host_health_snapshot"], (Json{{"sshd", "ok"}}));
  // The stored time has whole seconds only, so the expected value is rebuilt from the seconds,
  // without the fraction that the clock may show.
  EXPECT_EQ(payload["occurred_at"], Instant::fromSecondsSinceEpoch(clock().now().secondsSinceEpoch(), true).toIso8601());
  EXPECT_EQ(payload["installation_id"], installationId_);
  EXPECT_EQ(payload["app_build"], 264);
  EXPECT_EQ(payload["platform"], "linux");
  // A key that the attempt did not supply is sent as null and not left out, which keeps the set of
  // keys complete.
  EXPECT_EQ(payload["attempt_series_id"], nullptr);
  EXPECT_EQ(payload["client_ipv6_gua"], false);
  // Columns that serve the local queue must not travel with the report.
  EXPECT_FALSE(payload.contains("user_id"));
  EXPECT_FALSE(payload.contains("local_attempts"));
}

TEST_F(TelemetryUploadTest, reports_the_consent_no_longer_covers_or_older_than_a_day_are_deleted_unsent) {
  auto route = scriptedRoute();
  // A day is 86400 seconds: 86401 is one second past it, 86000 still inside. `fresh` and `refused`
  // are equally old, so only the consent's answer separates them.
  queue({reportObject("fresh", clock().now()), reportObject("refused", clock().now()),
         reportObject("day-old", clock().now() - seconds(86401)), reportObject("almost-a-day", clock().now() - seconds(86000))});
  std::vector<TelemetryReportAcknowledgement> sentEarlier = {{"sent-day-old", "client", std::nullopt}};
  // This one is 3600 seconds past the day. It is marked as sent below, and the mark must not save
  // it from removal.
  queue({reportObject("sent-day-old", clock().now() - seconds(90000))});
  run(database_->markTelemetryReportsUploaded(userId_, sentEarlier, clock().now()));
  refused_ = {"refused"};
  uploader();
  flush();

  EXPECT_EQ(route->batches(), (Batches{{"almost-a-day", "fresh"}}));
  std::vector<std::string> kept;
  for (const auto& row : reports()) kept.push_back(row.attemptId);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"almost-a-day", "fresh"}))
      << "the refused one and those older than a day, sent or not, are gone";
}

TEST_F(TelemetryUploadTest, failed_flushes_back_off_from_a_minute_to_an_hour_and_a_report_goes_after_12_tries) {
  test::LogCapture log;
  auto route = scriptedRoute();
  route->failure = [] { return std::make_exception_ptr(StateError("backend unavailable")); };
  queue({reportObject("a1", clock().now())});
  uploader();
  flush();
  // flush() came back after the first failure with a retry pending. The eleven waits between the
  // calls add up to 21780 seconds, and one more precedes the flush that drops the report. That
  // makes about seven hours: inside the twelve allowed here, and short of the day after which the
  // report would be deleted for its age.
  ASSERT_TRUE(runUntil([&] { return !uploader_->running() && !uploader_->waitingToRetry(); }, hours(12)));

  ASSERT_EQ(route->calls.size(), 12u);
  std::vector<std::int64_t> delays;
  for (std::size_t i = 1; i < route->calls.size(); ++i) {
    delays.push_back(std::chrono::duration_cast<seconds>(route->calls[i].at - route->calls[i - 1].at).count());
  }
  // The wait doubles from 60 seconds until 1920; the next would be 3840 and is held at 3600.
  // Twelve calls have eleven gaps between them.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{60, 120, 240, 480, 960, 1920, 3600, 3600, 3600, 3600, 3600}));
  EXPECT_EQ(log.linesContaining("Connection telemetry upload failed (StateError).").size(), 12u);
  // The flush after the twelfth failure finds the tries used up and drops the report before
  // sending, so there is neither a thirteenth call nor a thirteenth failure line.
  EXPECT_EQ(log.linesContaining("telemetry: dropping report a1 after 12 failed uploads").size(), 1u);
  EXPECT_FALSE(report("a1"));
  EXPECT_EQ(uploader_->failures(), 0) << "the flush that dropped it had nothing left to fail";
  EXPECT_FALSE(uploader_->waitingToRetry());
}

TEST_F(TelemetryUploadTest, a_report_larger_than_any_host_batch_fails_the_flush_and_still_counts_a_try) {
  test::LogCapture log;
  auto route = scriptedRoute("host-7");
  // 47000 bytes of queued text are too much for a host route even with nothing else in the batch,
  // so the flush fails before it makes a call.
  queue({reportOfSize("huge", clock().now(), 47000)});
  uploader();
  flush();

  EXPECT_TRUE(route->calls.empty());
  EXPECT_EQ(log.linesContaining("Connection telemetry upload failed (TelemetryForwardException).").size(), 1u);
  EXPECT_EQ(uploader_->failures(), 1);
  EXPECT_TRUE(uploader_->waitingToRetry());
  // Were the try not counted, the limit on tries could never remove a report that cannot be sent.
  EXPECT_EQ(report("huge")->localAttempts, 1);
}

TEST_F(TelemetryUploadTest, requests_fold_into_one_follow_up_and_only_a_forced_one_cuts_the_back_off_short) {
  test::LogCapture log;
  auto route = scriptedRoute();
  // Keeps the first flush waiting inside its call, so that the requests below arrive while it is
  // running.
  route->hold.emplace();
  queue({reportObject("first", clock().now())});
  uploader().request();
  ASSERT_TRUE(runUntil([&] { return route->calls.size() == 1; }));
  queue({reportObject("second", clock().now())});
  for (int i = 0; i < 3; ++i) uploader_->request();
  EXPECT_EQ(route->calls.size(), 1u) << "one flush at a time";
  route->hold->complete();
  route->hold.reset();
  ASSERT_TRUE(runUntil([&] { return !uploader_->running(); }));
  EXPECT_EQ(route->batches(), (Batches{{"first"}, {"second"}})) << "three requests, one follow-up";

  // From here on calls fail. The first failure sets a retry 60 seconds ahead, which the unforced
  // flush leaves alone and the forced one replaces.
  route->failure = [] { return std::make_exception_ptr(StateError("backend unavailable")); };
  queue({reportObject("third", clock().now())});
  flush();
  ASSERT_EQ(route->calls.size(), 3u);
  ASSERT_TRUE(uploader_->waitingToRetry());
  flush();
  EXPECT_EQ(route->calls.size(), 3u) << "an unforced request leaves the retry timer to fire";
  const auto forcedAt = now();
  flush(true);
  ASSERT_EQ(route->calls.size(), 4u);
  EXPECT_EQ(route->calls[3].at, forcedAt);
  EXPECT_EQ(uploader_->failures(), 2);
  // The second failure in a row waits 120 seconds. That this is the next timer due shows that the
  // earlier retry, at 60 seconds, is gone; it would come sooner.
  EXPECT_EQ(clock().nextDue(), now() + seconds(120));

  uploader_->dispose();
  EXPECT_FALSE(uploader_->waitingToRetry());
  // Even a forced request is ignored now. The two hours below exceed the longest back-off of one
  // hour, so a retry left behind would have fired.
  uploader_->request(true);
  EXPECT_FALSE(uploader_->running());
  advance(hours(2));
  EXPECT_EQ(route->calls.size(), 4u) << "nothing runs after dispose";
}

TEST_F(TelemetryUploadTest, a_host_that_says_consent_is_required_stops_telemetry_without_a_failure) {
  test::LogCapture log;
  auto route = scriptedRoute("host-7");
  route->failure = [] { return std::make_exception_ptr(TelemetryForwardException("consent_required")); };
  queue({reportObject("a1", clock().now())});
  uploader();
  flush();

  EXPECT_EQ(consentRequests_, 1);
  EXPECT_EQ(uploader_->failures(), 0);
  EXPECT_FALSE(uploader_->waitingToRetry());
  EXPECT_TRUE(log.linesContaining("upload failed").empty());
  // The row stays, with its try counted. When the backend itself asks for consent, the unsent
  // reports are gone after the flush, as the last test shows.
  EXPECT_EQ(report("a1")->localAttempts, 1) << "what goes is the consent's to decide";
}

TEST_F(TelemetryUploadTest, a_flush_whose_user_changed_ends_quietly) {
  auto route = scriptedRoute();
  route->hold.emplace();
  queue({reportObject("a1", clock().now())});
  uploader().request();
  ASSERT_TRUE(runUntil([&] { return route->calls.size() == 1; }));
  // The user leaves after the call has gone out and before its answer is used, so the uploader has
  // to ask mayRun again once the answer is there.
  mayRun_ = false;
  route->hold->complete();
  ASSERT_TRUE(runUntil([&] { return !uploader_->running(); }));

  EXPECT_EQ(report("a1")->localUploadedAt, std::nullopt) << "an answer for a user who left is not recorded";
  EXPECT_EQ(uploader_->failures(), 0);
  EXPECT_FALSE(uploader_->waitingToRetry());
}

// The same against the local backend program: the device is an account
// device of a signed-in user, and the choices and reports reach the
// backend's own tables.
class TelemetryUploadBackendTest : public TelemetryUploadTest {
 protected:
  // One process serves the whole suite, so its tables still hold the rows of earlier tests. Each
  // sign-in makes a new user, and backendRows selects by user, which keeps the tests apart.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // A new account (the backend limits the codes mailed to one address)
  // with this installation reported as its device.
  void signIn(const std::string& name) {
    // Shared by the tests of the suite and raised at each call, so the account and the
    // installation id are new even when one test signs in repeatedly under the same name.
    static int accounts = 0;
    const std::string email = "telemetry-upload-" + name + "-" + std::to_string(++accounts) + "@example.com";
    client_ = test::backendClientOf(driver_, *backend_, email);
    // What is queued, chosen or uploaded afterwards belongs to this account, so signIn must come
    // before the other helpers and before uploader().
    userId_ = client_->currentSession()->userId;
    installationId_ = "install-upload-" + std::to_string(accounts);
    Json device = {{"device_installation_id", installationId_},
                   {"device_name", "laptop"},
                   {"device_platform", "linux"},
                   {"device_app_build", 264}};
    run(client_->rpc("report_device", std::move(device)));
    runtime_ = SupabaseRuntime::startedWith(client_);
  }
  // The direct route, recorded on its way.
  std::shared_ptr<ScriptedRoute> recordedDirectRoute() {
    auto route = scriptedRoute();
    route->inner = directTelemetryUploadRoute(runtime_);
    return route;
  }
  void chooseAllow() {
    run(database_->recordTelemetryChoice(userId_, installationId_, "allow", clock().now()));
  }

  // Rows of a table of the backend's database for this user, each column
  // as text.
  std::vector<std::vector<std::string>> backendRows(const std::string& select) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    const std::string file = backend_->dataDir() + "/backend.sqlite3";
    // Opened read-only, because the running backend owns the file. EXPECT is used since ASSERT
    // works only in functions that return void.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr), SQLITE_OK);
    // `select` must hold one placeholder, and it takes the user's id.
    sqlite3_bind_text(statement, 1, userId_.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const auto* text = sqlite3_column_text(statement, column);
        // SQLite gives a null pointer for NULL, and `<null>` keeps that apart from an empty text.
        // The text belongs to the statement until its next step, so it is copied here.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  static test::BackendProcess* backend_;
  std::shared_ptr<SupabaseClient> client_;
  std::shared_ptr<SupabaseRuntime> runtime_;
};

test::BackendProcess* TelemetryUploadBackendTest::backend_ = nullptr;

TEST_F(TelemetryUploadBackendTest, the_choice_then_the_reports_reach_the_backend_and_are_marked_as_it_answered) {
  signIn("direct");
  chooseAllow();
  const Json first = reportObject("a1", clock().now() - seconds(30));
  queue({first, reportObject("a2", clock().now())});
  auto route = recordedDirectRoute();
  uploader(runtime_);
  const auto sentAt = clock().now();
  flush();

  ASSERT_EQ(route->calls.size(), 2u);
  EXPECT_EQ(route->calls[0].function, "record_connection_telemetry_choice") << "choices go first";
  EXPECT_EQ(route->calls[0].params["p_client_country"], "NL");
  const auto choice = run(database_->telemetryChoiceOf(userId_, installationId_));
  ASSERT_TRUE(choice);
  ASSERT_TRUE(choice->localUploadedAt);
  EXPECT_EQ(choice->localUploadedAt->secondsSinceEpoch(), sentAt.secondsSinceEpoch());
  EXPECT_TRUE(choice->receivedAt);
  // The backend runs on this machine, so the address it sees is the loopback one.
  EXPECT_EQ(choice->serverObservedIp, "127.0.0.1");
  EXPECT_EQ(choice->clientCountry, "NL");
  EXPECT_EQ(choice->uploadVia, "client");
  EXPECT_EQ(choice->forwarderInstallationId, std::nullopt);
  EXPECT_EQ(choice->localAttempts, 1);
  EXPECT_EQ(backendRows("SELECT choice FROM telemetry_choices WHERE user_id = ?"),
            (std::vector<std::vector<std::string>>{{"allow"}}));

  for (const auto& row : reports()) {
    EXPECT_TRUE(row.localUploadedAt) << row.attemptId;
    EXPECT_EQ(row.uploadVia, "client");
    EXPECT_EQ(row.forwarderInstallationId, std::nullopt);
    EXPECT_EQ(row.localAttempts, 1);
  }
  const auto stored = backendRows(
      "SELECT attempt_id, report, upload_via FROM telemetry_reports WHERE user_id = ? ORDER BY attempt_id");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0][0], "a1");
  EXPECT_EQ(stored[0][2], "<null>") << "sent directly";
  const Json kept = parseJson(stored[0][1]);
  EXPECT_EQ(kept.size(), connection_telemetry_report::kKeys.size());
  EXPECT_EQ(withSortedKeys(kept["events"]), withSortedKeys(first["events"])) << "the backend sorts the keys";
  EXPECT_EQ(kept["installation_id"], installationId_);
  EXPECT_EQ(uploader_->failures(), 0);
  EXPECT_FALSE(uploader_->waitingToRetry());

  flush();
  EXPECT_EQ(route->calls.size(), 2u) << "nothing is left to send";
}

TEST_F(TelemetryUploadBackendTest, answers_that_do_not_match_fail_the_flush_mark_nothing_and_are_sent_again_later) {
  struct Case {
    const char* name;
    const char* function;
    std::function<void(Json&)> edit;
    bool choiceLeftUnsent;
  };
  // Choices go first, so a spoilt choice answer ends the flush before a report is sent. In the
  // attempt_ids cases the choice has been acknowledged already and only the reports stay unsent.
  // Erasing the last id still confirms one of the two, and yet neither may be marked.
  const std::vector<Case> cases = {
      {"a choice answer without received_at", "record_connection_telemetry_choice",
       [](Json& answer) { answer.erase("received_at"); }, true},
      {"a choice answer for another time", "record_connection_telemetry_choice",
       [](Json& answer) { answer["occurred_at"] = "2020-01-01T00:00:00.000Z"; }, true},
      {"a choice answer for another choice", "record_connection_telemetry_choice",
       [](Json& answer) { answer["choice"] = "decline"; }, true},
      {"attempt_ids without one of the sent reports", "submit_connection_telemetry_reports",
       [](Json& answer) { answer["attempt_ids"].erase(answer["attempt_ids"].size() - 1); }, false},
      {"attempt_ids that is no list", "submit_connection_telemetry_reports",
       [](Json& answer) { answer["attempt_ids"] = "a1,a2"; }, false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    test::LogCapture log;
    signIn("mismatch");
    chooseAllow();
    queue({reportObject("a1", clock().now()), reportObject("a2", clock().now())});
    auto route = recordedDirectRoute();
    bool tampered = false;
    route->edit = [&](const std::string& function, Json& answer) {
      // Only the first matching answer is spoilt; the retry gets the true one and can succeed.
      if (function != one.function || tampered) return;
      tampered = true;
      one.edit(answer);
    };
    uploader(runtime_);
    flush();

    EXPECT_TRUE(tampered);
    EXPECT_EQ(log.linesContaining("Connection telemetry upload failed (InvalidDataError).").size(), 1u);
    EXPECT_EQ(unsentChoices(), one.choiceLeftUnsent ? 1u : 0u);
    EXPECT_EQ(unsentReports(), 2u);
    EXPECT_EQ(uploader_->failures(), 1);
    ASSERT_TRUE(uploader_->waitingToRetry());

    const auto failedAt = now();
    // `calls` is not cleared, so this is the index of the retry's first call.
    const std::size_t callsBefore = route->calls.size();
    ASSERT_TRUE(runUntil([&] { return !uploader_->running() && !uploader_->waitingToRetry(); }, minutes(5)));
    EXPECT_EQ(unsentReports(), 0u);
    EXPECT_EQ(route->calls[callsBefore].at - failedAt, seconds(60));
    EXPECT_EQ(unsentChoices(), 0u);
    // In the attempt_ids cases the backend took both reports in the first flush already, so the
    // resend must not add rows.
    EXPECT_EQ(backendRows("SELECT attempt_id FROM telemetry_reports WHERE user_id = ?").size(), 2u)
        << "a resend after a lost answer is acknowledged again";
    EXPECT_EQ(uploader_->failures(), 0);
    // The route's edit refers to variables of this iteration, so the uploader that could call it
    // goes before they do.
    uploader_.reset();
    // Attempt ids are unique on this device, whoever the user.
    run(database_->pruneTelemetryReports(userId_, 0));
  }
}

TEST_F(TelemetryUploadBackendTest, a_rejected_batch_is_halved_until_the_rejected_report_alone_is_dropped) {
  test::LogCapture log;
  signIn("rejected");
  chooseAllow();
  auto route = recordedDirectRoute();
  uploader(runtime_);
  // Sends the choice by itself, so that the backend accepts reports from this device. Clearing the
  // calls later leaves only report calls to be counted.
  flush();
  ASSERT_EQ(unsentChoices(), 0u);

  // The oldest one names a stage no device records: the backend refuses
  // every batch that holds it.
  Json bad = reportObject("r0-bad", clock().now() - seconds(80));
  bad["events"][0]["stage"] = "invented";
  std::vector<Json> queued = {bad};
  // r1 to r7 are 79 down to 73 seconds old, so the bad report is the oldest and stands at the head
  // of each batch until it is gone.
  for (int i = 1; i < 8; ++i) queued.push_back(reportObject("r" + std::to_string(i), clock().now() - seconds(80 - i)));
  queue(queued);
  route->calls.clear();
  flush();
  ASSERT_TRUE(runUntil([&] { return !uploader_->running() && !uploader_->waitingToRetry(); }, hours(1)));
  EXPECT_EQ(unsentReports(), 0u);

  std::vector<std::size_t> sizes;
  std::vector<std::int64_t> delays;
  for (std::size_t i = 0; i < route->calls.size(); ++i) {
    sizes.push_back(route->calls[i].params["p_reports"].size());
    EXPECT_EQ(route->calls[i].params["p_reports"][0]["attempt_id"], i + 1 < route->calls.size() ? "r0-bad" : "r1");
    if (i > 0) delays.push_back(std::chrono::duration_cast<seconds>(route->calls[i].at - route->calls[i - 1].at).count());
  }
  // Each refusal halves the batch: 8, 4, 2, then r0-bad alone. Refused alone, it is dropped and
  // the limit is lifted again, so the seven others go together. The flush that drops it still
  // counts as the fourth failure, which is why they wait 480 seconds.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 4, 2, 1, 7}));
  EXPECT_EQ(delays, (std::vector<std::int64_t>{60, 120, 240, 480}));
  EXPECT_EQ(log.linesContaining("telemetry: dropping rejected report r0-bad (invalid_report)").size(), 1u);
  EXPECT_EQ(log.linesContaining("Connection telemetry upload failed (BackendApiError).").size(), 4u);
  EXPECT_FALSE(report("r0-bad"));
  EXPECT_EQ(backendRows("SELECT attempt_id FROM telemetry_reports WHERE user_id = ?").size(), 7u);
  EXPECT_EQ(uploader_->batchLimit(), kTelemetryBatchRows);
  EXPECT_EQ(uploader_->failures(), 0);
}

TEST_F(TelemetryUploadBackendTest, consent_required_by_the_backend_drops_the_unsent_reports_without_a_failure) {
  test::LogCapture log;
  signIn("consent");
  // No choice was ever sent: the backend holds no "allow" for this device.
  queue({reportObject("sent", clock().now() - seconds(60)), reportObject("a1", clock().now()),
         reportObject("a2", clock().now())});
  // Marked by hand as sent. The backend has never seen it, so its table is expected to be empty at
  // the end.
  std::vector<TelemetryReportAcknowledgement> sentEarlier = {{"sent", "client", std::nullopt}};
  run(database_->markTelemetryReportsUploaded(userId_, sentEarlier, clock().now()));
  auto route = recordedDirectRoute();
  uploader(runtime_);
  flush();

  EXPECT_EQ(route->batches(), (Batches{{"a1", "a2"}}));
  EXPECT_EQ(consentRequests_, 1);
  std::vector<std::string> kept;
  // The test's consentRequired only counts, so it is the uploader itself that has deleted the
  // unsent rows.
  for (const auto& row : reports()) kept.push_back(row.attemptId);
  EXPECT_EQ(kept, (std::vector<std::string>{"sent"})) << "only what the backend already has stays";
  EXPECT_EQ(uploader_->failures(), 0);
  EXPECT_FALSE(uploader_->waitingToRetry());
  EXPECT_TRUE(log.linesContaining("upload failed").empty());
  EXPECT_TRUE(backendRows("SELECT attempt_id FROM telemetry_reports WHERE user_id = ?").empty());
}

}  // namespace
}  // namespace vessa
