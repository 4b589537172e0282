/*
 * Checks when the sync engine starts rounds, in which order it runs stages, and how it retries,
 * times out and abandons them. A test registers stages that note each run, signs a user in through
 * a stream, moves the clock, and then compares the runs, the log lines and the next timer. Stages
 * must report a dataset for a round to count as successful. The backend answers nothing but the
 * server time, so outcomes depend on the stages and that one call.
 */
#include "state/sync/downlink_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using Status = DownlinkDatasetStatus;

// Answers get_server_time, or fails it while `serverTime` is empty.
class ServerTimeBackend final : public BackendClient {
 public:
  // There is no session here; the signed-in user comes from the overridden auth provider.
  std::optional<AuthSession> currentSession() const override { return std::nullopt; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  Task<Json> rpc(std::string function, Json) override {
    // Counted before the check, so refused calls count as well.
    ++calls;
    if (function != "get_server_time" || !serverTime) throw StateError("no server time");
    co_return Json(*serverTime);
  }

  std::optional<std::string> serverTime = "2026-06-01T12:00:00.000000+00:00";
  int calls = 0;

 private:
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

// What a stage saw when it started, copied so that it can be compared after the round has ended.
struct StageRun {
  std::string key;
  DownlinkReason reason;
  std::string profileId;
  std::optional<Instant> serverTime;
  MonoTime at;
};

// The engine of a container whose signed-in user the test sets, over a
// backend that tells the time (or, with `ready` false, never starts).
class DownlinkSyncTest : public test::LoopTest {
 protected:
  void SetUp() override { start(true); }
  void TearDown() override { container_.reset(); }

  void start(bool ready) {
    // The old engine goes before a new one opens the same directories. `runs_` and `logs_` are
    // kept, so a test that calls `start` again sees earlier entries, too.
    container_.reset();
    std::shared_ptr<SupabaseRuntime> runtime = ready ? std::shared_ptr<SupabaseRuntime>(SupabaseRuntime::startedWith(backend_))
                                                     : std::make_shared<SupabaseRuntime>(nullptr, nullptr);
    std::vector<ProviderOverride> overrides;
    overrides.push_back(backendClientProvider.overrideWithValue(runtime));
    overrides.push_back(test::pathsInsideOverride(dir_));
    overrides.push_back(test::databaseInsideOverride(dir_));
    // The controller is captured by copy, yet the copies share one stream: users added through
    // `users_` reach the provider.
    overrides.push_back(authUserProvider.overrideWith([users = users_](Ref) { return users.stream(); }));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    sync_ = container_->read(downlinkSyncProvider);
  }

  void signIn(std::string userId) {
    users_.add(AuthUser{std::move(userId)});
    // Runs what the sign-in set off up to the first point that waits, so a round whose stages
    // finish at once is over when this returns.
    runUntilIdle();
  }
  void signOut() {
    users_.add(std::nullopt);
    runUntilIdle();
  }

  // Reports `status` for `dataset`, or nothing without a dataset.
  DownlinkSync::Stage reporting(std::string key, std::optional<DownlinkDataset> dataset, Status status = Status::ok) {
    return [this, key, dataset, status](DownlinkRound round) -> Task<void> {
      note(key, round);
      if (dataset) round.report(*dataset, status);
      co_return;
    };
  }
  // Reports ok once `release` completes; keeps its round for the test.
  DownlinkSync::Stage waitingFor(std::string key, DownlinkDataset dataset, Completer<void> release) {
    // Copies of a completer share their state, so the test's own copy releases the stage. Once
    // completed, it lets every later run through without a wait.
    return [this, key, dataset, release](DownlinkRound round) -> Task<void> {
      note(key, round);
      held_.emplace(key, round);
      co_await release.future();
      // Reports even if the round was superseded during the wait; the tests rely on the engine to
      // drop such a report.
      round.report(dataset, Status::ok);
    };
  }
  DownlinkSync::Stage failing(std::string key, std::string message) {
    return [this, key, message](DownlinkRound round) -> Task<void> {
      note(key, round);
      throw StateError(message);
      // Not reached; it makes the lambda a coroutine, so the error is raised inside the stage's
      // task.
      co_return;
    };
  }

  void note(const std::string& key, const DownlinkRound& round) {
    runs_.push_back(StageRun{key, round.reason(), round.profileId(), round.serverTime(), now()});
  }
  std::vector<std::string> keysRun() const {
    std::vector<std::string> keys;
    for (const auto& run : runs_) keys.push_back(run.key);
    return keys;
  }
  // Matches the engine's stage messages as well as its round summaries.
  std::vector<std::string> roundLines() const { return logs_.linesContaining("DownlinkSync"); }
  // Seconds from the first noted run of `key` to each later one.
  std::vector<std::int64_t> intervals(const std::string& key) const {
    // Each gap is measured from the run just before: runs at 0, 600 and 1500 s give 600 and 900.
    // Fractions of a second are cut off.
    std::vector<std::int64_t> gaps;
    std::optional<MonoTime> previous;
    for (const auto& run : runs_) {
      if (run.key != key) continue;
      if (previous) gaps.push_back(std::chrono::duration_cast<seconds>(run.at - *previous).count());
      previous = run.at;
    }
    return gaps;
  }

  test::LogCapture logs_;
  test::TempDir dir_;
  std::shared_ptr<ServerTimeBackend> backend_ = std::make_shared<ServerTimeBackend>();
  StreamController<std::optional<AuthUser>> users_ = StreamController<std::optional<AuthUser>>::broadcast();
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<DownlinkSync> sync_;
  std::vector<StageRun> runs_;
  // A multimap, because a stage that runs in several rounds stores one round each time under the
  // same key.
  std::multimap<std::string, DownlinkRound> held_;
};

TEST(OrderedDownlinkStageKeys, known_keys_go_in_the_fixed_order_and_others_after_them_as_registered) {
  // "zeta" stays ahead of "alpha": unknown keys keep their order of registration and are not
  // sorted.
  EXPECT_EQ(orderedDownlinkStageKeys({"ideas", "zeta", "devices", "alpha", "navigation", "appReleases"}),
            (std::vector<std::string>{"devices", "navigation", "ideas", "appReleases", "zeta", "alpha"}));
  EXPECT_EQ(orderedDownlinkStageKeys({"pinnedPaths", "starredSessions", "pinnedLinks", "browserNavigation",
                                      "newSessionDefaults", "projects"}),
            (std::vector<std::string>{"projects", "browserNavigation", "pinnedLinks", "starredSessions",
                                      "pinnedPaths", "newSessionDefaults"}));
  EXPECT_TRUE(orderedDownlinkStageKeys({}).empty());
}

TEST_F(DownlinkSyncTest, a_sign_in_runs_the_stages_in_order_with_the_server_time_and_logs_the_round) {
  // Registered out of order on purpose, so that the run order below cannot come from registration.
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  sync_->registerStage("custom", reporting("custom", std::nullopt));
  sync_->registerStage("devices", reporting("devices", DownlinkDataset::devices));
  runUntilIdle();
  EXPECT_TRUE(runs_.empty()) << "nobody is signed in";

  signIn("user-1");
  EXPECT_EQ(keysRun(), (std::vector<std::string>{"devices", "ideas", "custom"}));
  for (const auto& run : runs_) {
    EXPECT_EQ(run.reason, DownlinkReason::coldStart);
    EXPECT_EQ(run.profileId, "user-1");
    EXPECT_EQ(run.serverTime, Instant::parseIso8601("2026-06-01T12:00:00Z"));
    EXPECT_TRUE(run.serverTime->isUtc());
  }
  EXPECT_EQ(backend_->calls, 1) << "one server time per round";
  // "custom" ran but reported no dataset, so the line does not mention it.
  EXPECT_EQ(roundLines(), (std::vector<std::string>{"DownlinkSync round coldStart: devices=ok ideas=ok"}));
  EXPECT_EQ(sync_->failureCount(), 0);
}

TEST_F(DownlinkSyncTest, without_stages_a_round_asks_nothing_logs_nothing_and_the_next_comes_in_300s) {
  signIn("user-1");
  const MonoTime started = now();
  run(sync_->request(DownlinkReason::manual));
  EXPECT_EQ(backend_->calls, 0);
  EXPECT_TRUE(roundLines().empty());
  EXPECT_EQ(sync_->failureCount(), 0);
  // The clock has not moved since the sign-in, so both empty rounds ended at `started`, and
  // neither counts as a failure that would lengthen the wait.
  EXPECT_EQ(clock().nextDue(), started + seconds(300));
}

TEST_F(DownlinkSyncTest, hints_within_2s_make_one_round_2s_after_the_first) {
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  ASSERT_EQ(runs_.size(), 1u);
  advance(seconds(10));
  const MonoTime firstHint = now();
  // Hints arrive at 0, 700 and 1400 ms. The round comes at 2000 ms, so later hints do not restart
  // the wait; if they did, it would come at 3400 ms.
  for (int i = 0; i < 3; ++i) {
    run(sync_->request(DownlinkReason::hint));  // completes at once
    EXPECT_EQ(now(), firstHint + milliseconds(700 * i));
    advance(milliseconds(700));
  }
  advance(seconds(5));
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(runs_[1].reason, DownlinkReason::hint);
  EXPECT_EQ(runs_[1].at, firstHint + seconds(2));
}

TEST_F(DownlinkSyncTest, requests_during_a_round_return_at_once_and_collapse_into_one_hint_round) {
  Completer<void> release;
  sync_->registerStage("projects", waitingFor("projects", DownlinkDataset::projects, release));
  signIn("user-1");
  ASSERT_TRUE(sync_->isRunning());

  // Started without being awaited, so the test can check that it completes while the stage is
  // still held.
  auto manual = sync_->request(DownlinkReason::manual).start();
  runUntilIdle();
  EXPECT_TRUE(manual.isCompleted()) << "a request during a round does not wait for it";
  run(sync_->request(DownlinkReason::manual));
  run(sync_->request(DownlinkReason::hint));
  // Added while a round is running, this stage first runs in the rerun, after "projects".
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));

  release.complete();
  runUntilIdle();
  ASSERT_EQ(runs_.size(), 3u);
  EXPECT_EQ(runs_[1].key, "projects");
  EXPECT_EQ(runs_[1].reason, DownlinkReason::hint);
  EXPECT_EQ(runs_[1].at, runs_[0].at) << "the rerun starts at once, without the hint's debounce";
  EXPECT_EQ(runs_[2].key, "ideas");
  // Long enough for a hint timer of 2 s to fire, had one been left behind.
  advance(seconds(10));
  EXPECT_EQ(runs_.size(), 3u) << "no round for the absorbed hint";
}

TEST_F(DownlinkSyncTest, periodic_rounds_back_off_after_failures_and_return_to_300s_after_a_success) {
  backend_->serverTime.reset();
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  // Rounds run at 0, 600, 1500 and 2400 s. Each counts as failed for want of a server time, which
  // makes four failures.
  advance(seconds(600 + 900 + 900));
  EXPECT_EQ(intervals("ideas"), (std::vector<std::int64_t>{600, 900, 900})) << "stages ok, server time missing";
  EXPECT_EQ(sync_->failureCount(), 4);
  ASSERT_FALSE(runs_.back().serverTime.has_value());

  backend_->serverTime = "2026-06-01T12:30:00Z";
  // The wait of 900 s was already set by the last failure, so the first good round comes only
  // after it. The one after that follows in 300 s.
  advance(seconds(900 + 300));
  EXPECT_EQ(intervals("ideas"), (std::vector<std::int64_t>{600, 900, 900, 900, 300}));
  EXPECT_EQ(sync_->failureCount(), 0);
  EXPECT_EQ(runs_.back().reason, DownlinkReason::periodic);
}

TEST_F(DownlinkSyncTest, a_round_fails_unless_some_dataset_was_reported_and_all_reported_are_ok) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<DownlinkDataset>, Status>> stages;
    // Shows how the round was counted: 300 s after a success, 600 s after a first failure.
    std::int64_t nextRoundIn;
  };
  const Case cases[] = {
      {"one ok, one silent", {{DownlinkDataset::projects, Status::ok}, {std::nullopt, Status::ok}}, 300},
      {"nothing reported", {{std::nullopt, Status::ok}}, 600},
      {"one skipped", {{DownlinkDataset::navigation, Status::ok}, {DownlinkDataset::drafts, Status::skippedByDependency}}, 600},
      {"one failed", {{DownlinkDataset::ideas, Status::failed}}, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine per case drops the earlier stages and the failure count; a second failure in
    // a row would wait 900 s, not 600.
    start(true);
    for (std::size_t i = 0; i < c.stages.size(); ++i) {
      const std::string key = "stage" + std::to_string(i);
      sync_->registerStage(key, reporting(key, c.stages[i].first, c.stages[i].second));
    }
    signIn("user-1");
    const MonoTime ended = now();
    EXPECT_EQ(clock().nextDue(), ended + seconds(c.nextRoundIn));
    EXPECT_EQ(logs_.linesContaining("stageErrors").size(), 0u) << "a reported failure is no stage error";
  }
}

TEST_F(DownlinkSyncTest, a_stage_past_60s_is_left_behind_and_its_error_stays_until_it_succeeds) {
  Completer<void> never;
  sync_->registerStage("projects", waitingFor("projects", DownlinkDataset::projects, never));
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  const MonoTime started = now();
  // The stage that never finishes uses up 60 s, and "ideas" then runs within the same round.
  advance(seconds(61));
  ASSERT_EQ(keysRun(), (std::vector<std::string>{"projects", "ideas"}));
  EXPECT_EQ(runs_[1].at, started + seconds(60));
  EXPECT_FALSE(held_.find("projects")->second.isCurrent()) << "the abandoned stage may write nothing more";
  EXPECT_EQ(roundLines(), (std::vector<std::string>{
                              "DownlinkSync stage \"projects\" timed out; continuing.",
                              "DownlinkSync round coldStart: ideas=ok stageErrors={projects: timeout after 60s}"}));

  // The next rounds: a stage error, then the stage completes cleanly.
  sync_->registerStage("ideas", failing("ideas", "ideas refused"));
  // Registering "ideas" again asks for a hint round. It falls within these 600 s, including the 60
  // s that "projects" takes to time out once more.
  advance(seconds(600));
  sync_->registerStage("projects", reporting("projects", DownlinkDataset::projects));
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  // Covers the 2 s hint delay after the two registrations, which replace the stages under the same
  // keys.
  advance(seconds(5));
  const auto lines = roundLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "DownlinkSync stage \"projects\" timed out; continuing.");
  EXPECT_EQ(lines[3], "DownlinkSync stage \"ideas\" failed: Bad state: ideas refused");
  // No dataset was reported, so the list before the stage errors is empty and leaves two spaces.
  EXPECT_EQ(lines[4], "DownlinkSync round hint:  stageErrors={projects: timeout after 60s, ideas: Bad state: ideas refused}");
  // Both stages succeeded, so neither of the earlier errors is carried into this line.
  EXPECT_EQ(lines[5], "DownlinkSync round hint: projects=ok ideas=ok");
}

TEST_F(DownlinkSyncTest, a_round_past_180s_is_abandoned_and_counted_once) {
  start(false);  // the backend never becomes ready, so the server time never comes
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  const MonoTime started = now();
  const auto generation = sync_->generation();
  advance(seconds(181));
  // The server time is asked for before the first stage, so a call that never answers keeps all
  // stages from starting.
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(roundLines(), (std::vector<std::string>{
                              "DownlinkSync round timed out: Timed out: the round did not complete within 180000 ms"}));
  EXPECT_EQ(sync_->failureCount(), 1);
  // Raising the generation makes the abandoned round stale, should its call still return.
  EXPECT_EQ(sync_->generation(), generation + 1);
  EXPECT_FALSE(sync_->isRunning());
  // The 600 s wait for a first failure counts from the moment the round was given up.
  EXPECT_EQ(clock().nextDue(), started + seconds(180 + 600));
}

TEST_F(DownlinkSyncTest, a_profile_switch_mid_round_drops_the_old_round_and_runs_for_the_new_profile) {
  Completer<void> release;
  sync_->registerStage("devices", waitingFor("devices", DownlinkDataset::devices, release));
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  ASSERT_EQ(keysRun(), (std::vector<std::string>{"devices"}));
  // A copy of the held round, taken before the switch adds another under the same key.
  const DownlinkRound oldRound = held_.find("devices")->second;

  signIn("user-2");
  EXPECT_FALSE(oldRound.isCurrent());
  // Both the old stage and the new round's stage wait on this one completer. The old round still
  // does not go on to "ideas", which is noted only once.
  release.complete();
  runUntilIdle();
  ASSERT_EQ(keysRun(), (std::vector<std::string>{"devices", "devices", "ideas"}));
  EXPECT_EQ(runs_[1].profileId, "user-2");
  // The switch came while a round was running, so the new profile's round is a rerun with the hint
  // reason and not a cold start.
  EXPECT_EQ(runs_[1].reason, DownlinkReason::hint);
  EXPECT_EQ(runs_[2].profileId, "user-2");
  EXPECT_EQ(roundLines(), (std::vector<std::string>{"DownlinkSync round hint: devices=ok ideas=ok"}))
      << "the old round logs nothing";
  EXPECT_EQ(sync_->failureCount(), 0);
}

TEST_F(DownlinkSyncTest, signing_out_during_a_round_stops_it_with_no_log_line_and_no_timer) {
  Completer<void> release;
  sync_->registerStage("devices", waitingFor("devices", DownlinkDataset::devices, release));
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  signOut();
  EXPECT_FALSE(sync_->profileId().has_value());
  release.complete();
  runUntilIdle();
  EXPECT_EQ(keysRun(), (std::vector<std::string>{"devices"}));
  EXPECT_TRUE(roundLines().empty());
  EXPECT_FALSE(sync_->isRunning());
  // Covers the stage and round timeouts as well as the next periodic round; none may outlive the
  // sign-out.
  EXPECT_EQ(clock().pendingTimers(), 0u);
  run(sync_->request(DownlinkReason::manual));
  EXPECT_EQ(keysRun(), (std::vector<std::string>{"devices"})) << "requests without a profile do nothing";
}

TEST_F(DownlinkSyncTest, a_stage_unregistered_during_a_round_is_skipped) {
  Completer<void> release;
  sync_->registerStage("devices", waitingFor("devices", DownlinkDataset::devices, release));
  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  signIn("user-1");
  // Returns the removed stage, or nothing when the key is not registered, as the second call
  // shows.
  EXPECT_TRUE(sync_->unregisterStage("ideas").has_value());
  EXPECT_FALSE(sync_->unregisterStage("ideas").has_value());
  release.complete();
  runUntilIdle();
  EXPECT_EQ(keysRun(), (std::vector<std::string>{"devices"}));
  EXPECT_EQ(roundLines(), (std::vector<std::string>{"DownlinkSync round coldStart: devices=ok"}));
}

TEST_F(DownlinkSyncTest, only_a_change_of_profile_resets_the_round_state_and_disposal_is_final) {
  struct Step {
    std::optional<std::string> profile;
    std::uint64_t generation;
  };
  // Setting "user-1" twice leaves the generation at 1, while a switch or a sign-out raises it by
  // one.
  const Step steps[] = {{std::nullopt, 0}, {"user-1", 1}, {"user-1", 1}, {"user-2", 2}, {std::nullopt, 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.profile.value_or("none"));
    sync_->useProfile(step.profile);
    EXPECT_EQ(sync_->profileId(), step.profile);
    EXPECT_EQ(sync_->generation(), step.generation);
  }

  sync_->registerStage("ideas", reporting("ideas", DownlinkDataset::ideas));
  sync_->useProfile("user-1");
  // Leaves the hint's timer waiting, so the disposal below has something to cancel.
  run(sync_->request(DownlinkReason::hint));
  sync_->resume();
  EXPECT_TRUE(sync_->resumed());
  EXPECT_GT(clock().pendingTimers(), 0u);
  // `sync_` still holds the engine object, so it can be called after disposal; the request then
  // has to return without running a stage.
  container_.reset();  // disposes the engine
  EXPECT_EQ(clock().pendingTimers(), 0u);
  run(sync_->request(DownlinkReason::manual));
  EXPECT_TRUE(runs_.empty());
}

}  // namespace
}  // namespace vessa
