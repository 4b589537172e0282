/*
 * Runs the recovery of local data against a database file that is in fact plain text, so opening
 * it fails for real. A run is one ProviderContainer over a temporary directory; starting another
 * on the same directory acts as a restart of the app, with the file and the preferences kept. The
 * tests follow the timed reopens, the return to idle once the file is gone, and the failure record
 * handed from one run to the next.
 */
#include "state/frame/local_data_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/text/json.h"
#include "domain/settings/local_data_failure.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "support/file_helpers.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Opening fails because this text is not a database. The same bytes are compared later to show
// that the file was left alone.
const std::string kDamaged = "this file was a database once, until the disk lost it";

class LocalDataRecoveryTest : public test::LoopTest {
 protected:
  void SetUp() override {
    fs::create_directories(directory_ / "support");
    startRun();
  }
  void TearDown() override {
    endRun();
    // Work outside the loop may still use files in directory_, so it has to end before the
    // directory is removed with the fixture.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  fs::path databaseFile() const { return directory_ / "support" / AppDatabase::fileName; }
  // Replaces the whole file. Tests call it before they listen to anything, so the first opening of
  // the run already meets the damage.
  void damage() { std::ofstream(databaseFile(), std::ios::binary | std::ios::trunc) << kDamaged; }
  // A database runs its start-up steps on itself, and a reopen may have
  // just begun them: the run ends once they have.
  void endRun() {
    if (!container_) return;
    auto database = container_->read(databaseProvider);
    runUntil([&] { return database->ready().isCompleted(); });
    container_.reset();
  }
  // A run still open is ended first, so two containers never hold the same database file.
  void startRun() {
    endRun();
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        // Signed out: the projects of profile "local".
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::optional<AuthUser>()}); }),
    });
  }
  const LocalDataRecoveryState& state() { return *container_->read(localDataRecoveryProvider); }
  bool unavailable() { return *container_->read(localDataUnavailableProvider); }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
};

TEST_F(LocalDataRecoveryTest, a_damaged_database_is_reopened_at_1_4_and_12_seconds_then_waits_for_the_user) {
  damage();
  test::LogCapture log;
  auto watchUnavailable = container_->listen(localDataUnavailableProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return unavailable(); }, seconds(30)));

  const MonoTime start = now();
  std::vector<std::pair<int, Duration>> attempts;
  // Notes each attempt once, when its number first appears; further states with the same number
  // are skipped, and so is 0. After the manual retry the number goes from 3 over 0 to 1, which
  // differs from the last entry and is noted again.
  auto watch = container_->listen(localDataRecoveryProvider, [&](const auto&, const auto& next) {
    if (next->attempt > 0 && (attempts.empty() || attempts.back().first != next->attempt)) {
      attempts.emplace_back(next->attempt, now() - start);
    }
  });
  ASSERT_TRUE(state().retrying);
  ASSERT_TRUE(runUntil([&] { return state().exhausted; }, minutes(1)));
  ASSERT_EQ(attempts.size(), 3u);
  // Times count from the start, not from the attempt before: 1, 4 and 12 seconds mean waits of
  // about 1, 3 and 8.
  const Duration expected[] = {seconds(1), seconds(4), seconds(12)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(attempts[i].first, i + 1);
    // Each reopen takes a little while of its own; never less than the delay.
    EXPECT_GE(attempts[i].second, expected[i]);
    EXPECT_LT(attempts[i].second, expected[i] + seconds(1));
  }
  EXPECT_EQ(log.linesContaining("(auto)").size(), 3u);
  EXPECT_FALSE(log.linesContaining("LocalData unavailable: ").empty());
  EXPECT_FALSE(state().retrying);

  // Nothing more runs on its own once exhausted.
  clock().advance(minutes(5));
  runUntilIdle();
  EXPECT_EQ(attempts.size(), 3u);
  // Reopening never replaced or removed the damaged file.
  EXPECT_EQ(test::readWholeFile(databaseFile()), kDamaged);

  // The retry is logged and the count starts over at once. The log already speaks of attempt 1
  // while the state still says 0; it turns to 1 when the reopen takes place.
  container_->read(localDataRecoveryProvider.notifier())->retryNow();
  EXPECT_EQ(log.linesContaining("attempt 1 (manual)").size(), 1u);
  EXPECT_TRUE(state().retrying);
  EXPECT_EQ(state().attempt, 0);
  ASSERT_TRUE(runUntil([&] { return state().attempt == 1; }, minutes(1)));
  EXPECT_EQ(attempts.back(), std::make_pair(1, attempts.back().second));
}

TEST_F(LocalDataRecoveryTest, a_repaired_file_returns_the_recovery_to_idle) {
  damage();
  auto watchUnavailable = container_->listen(localDataUnavailableProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return unavailable(); }, seconds(30)));
  auto watch = container_->listen(localDataRecoveryProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(state().retrying);

  // The user moves the damaged file aside; the next reopen starts afresh.
  fs::rename(databaseFile(), directory_ / "damaged.db");
  ASSERT_TRUE(runUntil([&] { return !unavailable(); }, minutes(1)));
  // The data is available before the recovery is back in its initial state, so the two are awaited
  // one after the other.
  ASSERT_TRUE(runUntil([&] { return state() == LocalDataRecoveryState{}; }, minutes(1)));
  // Lets any timer left from the failure run out, to show that none stirs the recovery again.
  clock().advance(minutes(1));
  runUntilIdle();
  EXPECT_EQ(state(), LocalDataRecoveryState{});
}

TEST_F(LocalDataRecoveryTest, the_failure_is_kept_for_the_next_run_which_logs_it_once) {
  damage();
  {
    // Listening to the recovery is enough to have the failure stored; the block ends the listening
    // once the record is there.
    auto watch = container_->listen(localDataRecoveryProvider, [](const auto&, const auto&) {});
    auto preferences = container_->read(preferenceStoreProvider);
    ASSERT_TRUE(runUntil([&] {
      return run(preferences->getString(std::string(kLocalDataLastFailureKey))).has_value();
    }, seconds(30)));
  }
  auto stored = run(container_->read(preferenceStoreProvider)->getString(std::string(kLocalDataLastFailureKey)));
  const auto record = Json::parse(*stored);
  EXPECT_EQ(record["build"], 264);
  // The closing Z marks the time as UTC in ISO 8601.
  EXPECT_TRUE(record["at"].get<std::string>().ends_with("Z"));
  EXPECT_FALSE(record["error"].get<std::string>().empty());

  // With the damaged file gone the next run has no failure of its own, so what it logs must come
  // from the stored record.
  fs::remove(databaseFile());
  startRun();
  test::LogCapture log;
  auto reporter = container_->listen(localDataFailureReporterProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return !log.linesContaining("LocalData: last failure ").empty(); }, seconds(30)));
  // A second line could still be on its way when the first appears, so the loop runs idle before
  // they are counted.
  runUntilIdle();
  EXPECT_EQ(log.linesContaining("LocalData: last failure ").size(), 1u);
  EXPECT_NE(log.linesContaining("LocalData: last failure ").front().find(*stored), std::string::npos);
}

}  // namespace
}  // namespace vessa
