#include "services/diagnostics/performance_diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/providers/app_lifecycle.h"
#include "core/async/async.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

Duration micros(std::int64_t count) { return Duration(count); }

Json seriesOf(std::initializer_list<Duration> samples) {
  DurationSeries series;
  for (auto sample : samples) series.add(sample, false);
  return series.toJson();
}

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- Duration series

TEST(DurationSeriesTest, a_sample_falls_into_the_first_bucket_whose_bound_is_at_least_the_sample) {
  struct Case {
    const char* name;
    Duration sample;
    Json p95;
    int overflow;
  };
  const std::vector<Case> cases = {
      {"zero", micros(0), 1, 0},
      {"exactly 1 ms", milliseconds(1), 1, 0},
      {"just over 1 ms", micros(1001), 2, 0},
      {"exactly 16 ms", milliseconds(16), 16, 0},
      {"16.001 ms", micros(16001), 24, 0},
      {"exactly 180 s", seconds(180), 180000, 0},
      {"just over 180 s", micros(180000001), nullptr, 1},
      {"200 s", seconds(200), nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = seriesOf({c.sample});
    EXPECT_EQ(json["p95_upper_ms"], c.p95);
    EXPECT_EQ(json["over_180000ms"], c.overflow);
  }
}

TEST(DurationSeriesTest, the_95th_percentile_bound_is_where_the_running_count_reaches_the_rank) {
  std::vector<Duration> nineteenFastOneHuge(19, micros(500));
  nineteenFastOneHuge.push_back(seconds(181));
  std::vector<Duration> twentyOneWithTwoSlow(19, micros(500));
  twentyOneWithTwoSlow.insert(twentyOneWithTwoSlow.end(), {milliseconds(40), milliseconds(90)});
  struct Case {
    const char* name;
    std::vector<Duration> samples;
    Json p95;
  };
  const std::vector<Case> cases = {
      {"19 under 1 ms and 1 over 180 s: rank 19 is reached in the first bucket", nineteenFastOneHuge, 1},
      {"2 samples, one over 180 s: rank 2 lies in the overflow", {micros(500), seconds(181)}, nullptr},
      {"21 samples: rank 20 (19.95 rounded up) is the 48 ms bucket", twentyOneWithTwoSlow, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DurationSeries series;
    for (auto sample : c.samples) series.add(sample, false);
    EXPECT_EQ(series.toJson()["p95_upper_ms"], c.p95);
  }
}

TEST(DurationSeriesTest, json_holds_count_errors_mean_max_percentile_and_overflow_in_order) {
  DurationSeries series;
  series.add(micros(2500), true);
  series.add(milliseconds(4), false);
  series.add(seconds(190), true);
  EXPECT_EQ(toJsonText(series.toJson()),
            R"({"count":3,"errors":2,"mean_ms":63335.5,"max_ms":190000.0,"p95_upper_ms":null,"over_180000ms":1})");
}

// ---- Diagnostics

FrameTiming frameAt(MonoTime vsync, Duration build, Duration raster) {
  FrameTiming frame;
  frame.vsyncStart = vsync;
  frame.buildStart = vsync + milliseconds(1);
  frame.buildFinish = frame.buildStart + build;
  frame.rasterStart = frame.buildFinish;
  frame.rasterFinish = frame.rasterStart + raster;
  return frame;
}

class PerformanceDiagnosticsTest : public test::LoopTest {
 protected:
  void TearDown() override { ASSERT_TRUE(runUntil([&] { return !writer_->isWriting(); })); }

  std::filesystem::path latest() const { return directory_ / "performance" / "latest.json"; }
  void waitForWriter() { ASSERT_TRUE(runUntil([&] { return !writer_->isWriting(); })); }
  Json metric(const std::string& name) { return diagnostics_.snapshot()["metrics"][name]; }
  void oneFrame(Duration build = milliseconds(2), Duration raster = milliseconds(3)) {
    diagnostics_.onFrameTimings({frameAt(now(), build, raster)}, 60);
  }

  test::TempDir directory_;
  std::shared_ptr<PerformanceSnapshotWriter> writer_ = std::make_shared<PerformanceSnapshotWriter>(directory_.path());
  std::shared_ptr<AppLifecycle> lifecycle_ = std::make_shared<AppLifecycle>();
  PerformanceDiagnostics diagnostics_{writer_, lifecycle_};
};

TEST_F(PerformanceDiagnosticsTest, past_32_names_new_names_only_count_as_dropped) {
  for (int i = 0; i < 32; ++i) diagnostics_.record("op." + std::to_string(i), milliseconds(1));
  diagnostics_.record("op.32", milliseconds(1));
  diagnostics_.record("op.0", milliseconds(3), true);
  diagnostics_.record("op.33", milliseconds(1));
  diagnostics_.record("op.5", milliseconds(-1));

  auto snapshot = diagnostics_.snapshot();
  EXPECT_EQ(snapshot["metrics"].size(), 32u);
  EXPECT_FALSE(snapshot["metrics"].contains("op.32"));
  EXPECT_EQ(snapshot["dropped_samples"], 2);
  EXPECT_EQ(snapshot["metrics"]["op.0"]["count"], 2) << "a known name is still recorded";
  EXPECT_EQ(snapshot["metrics"]["op.0"]["errors"], 1);
  EXPECT_EQ(snapshot["metrics"]["op.5"]["count"], 1) << "a negative duration is ignored";
}

TEST_F(PerformanceDiagnosticsTest, frame_budget_follows_the_refresh_rate_and_falls_back_to_60_hz) {
  struct Case {
    const char* name;
    double refreshRateHz;
    double budgetMs;
  };
  const std::vector<Case> cases = {
      {"60 Hz", 60, 16.667},
      {"120 Hz", 120, 8.333},
      {"144 Hz", 144, 6.944},
      {"no rate", 0, 16.667},
      {"negative", -30, 16.667},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 16.667},
      {"infinite", std::numeric_limits<double>::infinity(), 16.667},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.clear();
    diagnostics_.onFrameTimings({frameAt(now(), milliseconds(2), milliseconds(3))}, c.refreshRateHz);
    EXPECT_EQ(metric("frame.budget")["max_ms"], c.budgetMs);
  }
}

TEST_F(PerformanceDiagnosticsTest, frames_record_build_raster_and_total_and_count_slow_ones) {
  const auto budget = micros(16667);
  diagnostics_.onFrameTimings(
      {
          frameAt(now(), milliseconds(4), milliseconds(5)),     // total 10 ms
          frameAt(now(), milliseconds(20), milliseconds(5)),    // slow build
          frameAt(now(), milliseconds(4), milliseconds(17)),    // slow raster
          frameAt(now(), milliseconds(15), milliseconds(15)),   // total 31 ms, neither part slow
          frameAt(now(), budget, budget),                       // exactly the budget is not slow
      },
      60);

  auto snapshot = diagnostics_.snapshot();
  EXPECT_EQ(snapshot["frames"], 5);
  EXPECT_EQ(snapshot["slow_frames"], 2);
  EXPECT_EQ(keysOf(snapshot["metrics"]),
            (std::vector<std::string>{"frame.build", "frame.raster", "frame.total", "frame.budget"}));
  EXPECT_EQ(metric("frame.build")["max_ms"], 20.0);
  EXPECT_EQ(metric("frame.raster")["max_ms"], 17.0);
  EXPECT_EQ(metric("frame.total")["max_ms"], 34.334) << "from vsync to the end of raster";
  EXPECT_EQ(metric("frame.budget")["count"], 5);
}

TEST_F(PerformanceDiagnosticsTest, after_30_seconds_the_next_batch_emits_one_snapshot_and_starts_a_new_window) {
  test::LogCapture log;
  diagnostics_.start();
  oneFrame();
  advance(seconds(30) - micros(1));
  oneFrame();
  waitForWriter();
  EXPECT_FALSE(std::filesystem::exists(latest())) << "the window is not over yet";

  advance(micros(1));
  oneFrame(milliseconds(20));
  waitForWriter();
  ASSERT_TRUE(std::filesystem::exists(latest()));
  auto text = readFile(latest());
  auto written = parseJson(text);
  EXPECT_EQ(keysOf(written),
            (std::vector<std::string>{"captured_at_utc", "pid", "mode", "platform", "build", "version", "window_ms",
                                      "frames", "slow_frames", "dropped_samples", "metrics"}));
  EXPECT_EQ(written["captured_at_utc"], "2026-01-01T00:00:30.000Z");
  EXPECT_EQ(written["pid"], ::getpid());
  EXPECT_EQ(written["mode"], "release");
  EXPECT_EQ(written["platform"], "linux");
  EXPECT_EQ(written["build"], 264);
  EXPECT_EQ(written["version"], "1.11.25");
  EXPECT_EQ(written["window_ms"], 30000);
  EXPECT_EQ(written["frames"], 3);
  EXPECT_EQ(written["slow_frames"], 1);
  EXPECT_EQ(written["dropped_samples"], 0);
  EXPECT_EQ(keysOf(written["metrics"]["frame.build"]),
            (std::vector<std::string>{"count", "errors", "mean_ms", "max_ms", "p95_upper_ms", "over_180000ms"}));
  EXPECT_EQ(log.linesContaining("Performance "), std::vector<std::string>{"Performance " + text});
  EXPECT_FALSE(std::filesystem::exists(directory_ / "performance" / "latest.tmp"));
  EXPECT_TRUE(std::filesystem::exists(directory_ / "performance" / "snapshot.lock"));

  auto fresh = diagnostics_.snapshot();
  EXPECT_EQ(fresh["frames"], 0);
  EXPECT_EQ(fresh["window_ms"], 0);
  EXPECT_TRUE(fresh["metrics"].empty());
}

TEST_F(PerformanceDiagnosticsTest, nothing_is_emitted_before_start_or_from_plain_records) {
  oneFrame();
  advance(seconds(31));
  oneFrame();
  diagnostics_.start();
  diagnostics_.record("startup.first_build", milliseconds(900));
  waitForWriter();
  EXPECT_FALSE(std::filesystem::exists(latest()));
  EXPECT_EQ(diagnostics_.snapshot()["frames"], 2);
}

TEST_F(PerformanceDiagnosticsTest, leaving_the_foreground_emits_at_once_unless_the_window_is_empty) {
  auto& lifecycle = *lifecycle_;
  diagnostics_.start();
  lifecycle.set(AppLifecycleState::inactive);
  lifecycle.set(AppLifecycleState::hidden);
  waitForWriter();
  EXPECT_FALSE(std::filesystem::exists(latest())) << "no samples, nothing to write";

  lifecycle.set(AppLifecycleState::resumed);
  oneFrame();
  advance(seconds(4));
  lifecycle.set(AppLifecycleState::paused);
  waitForWriter();
  ASSERT_TRUE(std::filesystem::exists(latest()));
  auto written = parseJson(readFile(latest()));
  EXPECT_EQ(written["frames"], 1);
  EXPECT_EQ(written["window_ms"], 4000);

  oneFrame();
  EXPECT_EQ(diagnostics_.snapshot()["frames"], 0) << "frames are ignored in the background";
  lifecycle.set(AppLifecycleState::resumed);
  oneFrame();
  EXPECT_EQ(diagnostics_.snapshot()["frames"], 1);
}

TEST_F(PerformanceDiagnosticsTest, start_applies_the_lifecycle_state_already_known) {
  lifecycle_->set(AppLifecycleState::hidden);
  oneFrame();
  EXPECT_EQ(diagnostics_.snapshot()["frames"], 1) << "before start the app counts as in the foreground";
  diagnostics_.start();
  waitForWriter();
  EXPECT_TRUE(std::filesystem::exists(latest())) << "starting in the background ends the window";
  oneFrame();
  EXPECT_EQ(diagnostics_.snapshot()["frames"], 0);
}

TEST_F(PerformanceDiagnosticsTest, measure_times_the_body_records_failures_and_passes_results_and_errors_on) {
  auto fetch = []() -> Task<int> {
    co_await sleep(milliseconds(120));
    co_return 7;
  };
  auto refuse = []() -> Task<void> {
    co_await sleep(milliseconds(30));
    throw TimeoutError("catalog refresh did not answer");
  };
  EXPECT_EQ(run(diagnostics_.measure("catalog.refresh", fetch())), 7);
  try {
    run(diagnostics_.measure("catalog.refresh", refuse()));
    ADD_FAILURE() << "the failure must reach the caller";
  } catch (const TimeoutError& error) {
    EXPECT_EQ(error.message(), "catalog refresh did not answer");
  }
  auto series = metric("catalog.refresh");
  EXPECT_EQ(series["count"], 2);
  EXPECT_EQ(series["errors"], 1);
  EXPECT_EQ(series["max_ms"], 120.0);
  EXPECT_EQ(series["mean_ms"], 75.0);
}

TEST_F(PerformanceDiagnosticsTest, a_measurement_ending_after_the_window_emits_it_with_its_own_sample) {
  diagnostics_.start();
  auto slowSync = []() -> Task<void> { co_await sleep(seconds(31)); };
  run(diagnostics_.measure("sync.devices", slowSync()));
  waitForWriter();
  ASSERT_TRUE(std::filesystem::exists(latest()));
  auto written = parseJson(readFile(latest()));
  EXPECT_EQ(written["metrics"]["sync.devices"]["count"], 1);
  EXPECT_EQ(written["metrics"]["sync.devices"]["max_ms"], 31000.0);
}

// ---- Snapshot writer

// Holds the snapshot lock the way another app process would.
class ForeignLock {
 public:
  explicit ForeignLock(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    fd_ = ::open((directory / "snapshot.lock").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~ForeignLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class PerformanceSnapshotWriterTest : public test::LoopTest {
 protected:
  // The real file write, with a record of what reached it.
  PerformanceSnapshotWriter::Persist recordingPersist() {
    return [this](const std::string& json) {
      {
        std::lock_guard lock(mutex_);
        persisted_.push_back(json);
      }
      writePerformanceSnapshot(directory_.path(), json);
    };
  }
  std::vector<std::string> persisted() {
    std::lock_guard lock(mutex_);
    return persisted_;
  }

  test::TempDir directory_;
  std::mutex mutex_;
  std::vector<std::string> persisted_;
};

TEST_F(PerformanceSnapshotWriterTest, snapshots_handed_in_during_a_write_collapse_into_the_newest) {
  PerformanceSnapshotWriter writer(recordingPersist());
  ForeignLock otherProcess(directory_ / "performance");
  writer.write(R"({"window":1})");
  ASSERT_TRUE(runUntil([&] { return persisted().size() == 1; })) << "the first write waits for the lock";
  writer.write(R"({"window":2})");
  writer.write(R"({"window":3})");
  EXPECT_TRUE(writer.isWriting());

  otherProcess.release();
  ASSERT_TRUE(runUntil([&] { return !writer.isWriting(); }));
  EXPECT_EQ(persisted(), (std::vector<std::string>{R"({"window":1})", R"({"window":3})"}));
  EXPECT_EQ(readFile(directory_ / "performance" / "latest.json"), R"({"window":3})");
}

TEST_F(PerformanceSnapshotWriterTest, a_snapshot_over_64_kib_is_ignored) {
  struct Case {
    const char* name;
    std::string json;
    bool written;
  };
  const std::string twoByteLetter = "\xC3\xA9";
  std::string overByBytes;
  for (int i = 0; i < 32769; ++i) overByBytes += twoByteLetter;
  const std::vector<Case> cases = {
      {"exactly 65536 bytes", std::string(65536, 'x'), true},
      {"65537 bytes", std::string(65537, 'x'), false},
      {"32769 letters of two bytes each", overByBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    persisted_.clear();
    PerformanceSnapshotWriter writer(recordingPersist());
    writer.write(c.json);
    ASSERT_TRUE(runUntil([&] { return !writer.isWriting(); }));
    EXPECT_EQ(persisted().size(), c.written ? 1u : 0u);
  }
}

TEST_F(PerformanceSnapshotWriterTest, a_failed_write_is_logged_and_the_next_snapshot_is_still_written) {
  test::LogCapture log;
  const auto blocked = directory_ / "blocked";
  std::ofstream(blocked) << "a file where the directory should be";
  PerformanceSnapshotWriter broken(blocked);
  broken.write("{}");
  ASSERT_TRUE(runUntil([&] { return !broken.isWriting(); }));
  EXPECT_EQ(log.linesContaining("performance: snapshot not written").size(), 1u);

  PerformanceSnapshotWriter writer(directory_.path());
  writer.write(R"({"frames":1})");
  ASSERT_TRUE(runUntil([&] { return !writer.isWriting(); }));
  EXPECT_EQ(readFile(directory_ / "performance" / "latest.json"), R"({"frames":1})");
}

}  // namespace
}  // namespace vessa
