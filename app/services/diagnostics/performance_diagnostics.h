#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/text/json.h"
#include "core/providers/listenable.h"
#include "core/async/task.h"

namespace vessa {

class AppLifecycle;

// Samples of one named operation folded into fixed buckets, so a window costs
// the same memory however many samples arrive.
class DurationSeries {
 public:
  // Upper bounds of the buckets in milliseconds; one more bucket counts
  // what lies above the last bound.
  static constexpr std::array<std::int64_t, 20> bucketBoundsMs = {
      1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000, 180000};

  void add(Duration duration, bool failed);
  std::int64_t count() const { return count_; }
  // "count", "errors", "mean_ms", "max_ms", "p95_upper_ms" (null when the
  // 95th percentile lies above the last bound), "over_180000ms".
  Json toJson() const;

 private:
  std::int64_t count_ = 0;
  std::int64_t errors_ = 0;
  std::int64_t totalMicros_ = 0;
  std::int64_t maxMicros_ = 0;
  std::array<std::int64_t, bucketBoundsMs.size() + 1> buckets_{};
};

// What the UI reads from the frame clock for one drawn frame.
struct FrameTiming {
  MonoTime vsyncStart, buildStart, buildFinish, rasterStart, rasterFinish;
};

// Hands snapshots to a blocking persist step on a worker: at most one write
// runs at a time, and of the snapshots handed in meanwhile only the newest is
// written. Main loop only.
class PerformanceSnapshotWriter {
 public:
  // Blocking; runs on a worker. A failure is logged and the snapshot dropped.
  using Persist = std::function<void(const std::string& json)>;
  static constexpr std::size_t maxSnapshotBytes = 65536;

  // Persists under the directory the environment names.
  PerformanceSnapshotWriter();
  // Persists in `applicationSupportDirectory`/performance.
  explicit PerformanceSnapshotWriter(std::filesystem::path applicationSupportDirectory);
  explicit PerformanceSnapshotWriter(Persist persist);

  // A snapshot over maxSnapshotBytes is ignored.
  void write(std::string json);
  bool isWriting() const;

 private:
  struct State;
  static Task<void> drain(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// In the "performance" directory of the application-support directory:
// takes an exclusive lock on "snapshot.lock" (so two app processes never
// interleave), writes "latest.tmp" and renames it to "latest.json". Blocking.
void writePerformanceSnapshot(const std::filesystem::path& applicationSupportDirectory, const std::string& json);
// The same in the application-support directory of the environment.
void persistPerformanceSnapshot(const std::string& json);

// Always-on timing of frames and named operations, folded into windows of
// about 30 seconds; each window with samples goes to the debug log and to the
// snapshot file. Nothing leaves the device. Main loop only.
class PerformanceDiagnostics {
 public:
  static constexpr std::size_t maxMetricNames = 32;
  static constexpr Duration window = seconds(30);

  // Starts its window on the loop's clock; the loop must exist.
  PerformanceDiagnostics(std::shared_ptr<PerformanceSnapshotWriter> writer, std::shared_ptr<AppLifecycle> lifecycle);
  PerformanceDiagnostics(const PerformanceDiagnostics&) = delete;
  PerformanceDiagnostics& operator=(const PerformanceDiagnostics&) = delete;

  // Follows the app lifecycle from now on (measuring pauses in the
  // background) and lets windows be emitted. Idempotent.
  void start();

  // Times `body` under `name`; a failure is recorded as an error sample and
  // passed on.
  template <class T>
  Task<T> measure(std::string name, Task<T> body);

  // Negative durations are ignored. Past maxMetricNames distinct names in a
  // window, samples of new names only count as dropped.
  void record(const std::string& name, Duration duration, bool failed = false);
  // A frame is slow when building or rastering took longer than the budget.
  void recordFrame(Duration budget, Duration build, Duration raster, Duration total);
  // A batch from the frame clock; ignored in the background. A refresh rate
  // that is not a finite positive number counts as 60 Hz.
  void onFrameTimings(const std::vector<FrameTiming>& frames, double refreshRateHz);

  Json snapshot() const;
  // Empties the window and starts a new one.
  void clear();

 private:
  static MonoTime monotonicNow();
  void finishMeasure(const std::string& name, MonoTime started, bool failed);
  void applyLifecycle();
  void emitIfDue();
  void emit();

  std::vector<std::pair<std::string, DurationSeries>> metrics_;
  std::unordered_map<std::string, std::size_t> metricIndex_;
  MonoTime windowStart_;
  std::int64_t frames_ = 0;
  std::int64_t slowFrames_ = 0;
  std::int64_t droppedSamples_ = 0;
  bool started_ = false;
  bool foreground_ = true;
  std::shared_ptr<AppLifecycle> lifecycle_;
  ListenerRegistration following_;
  std::shared_ptr<PerformanceSnapshotWriter> writer_;
};

template <class T>
Task<T> PerformanceDiagnostics::measure(std::string name, Task<T> body) {
  const auto started = monotonicNow();
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(body);
    } catch (...) {
      finishMeasure(name, started, true);
      throw;
    }
    finishMeasure(name, started, false);
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await std::move(body));
    } catch (...) {
      finishMeasure(name, started, true);
      throw;
    }
    finishMeasure(name, started, false);
    co_return std::move(*result);
  }
}

}  // namespace vessa
