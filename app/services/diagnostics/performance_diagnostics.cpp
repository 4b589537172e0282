/*
 * Measures frames and named operations, folds the samples into windows and saves each window as a
 * JSON snapshot. Samples pass through record into one DurationSeries per name; when a window is
 * due, or the app leaves the foreground, emit serialises the totals, logs them, hands them to the
 * writer and starts afresh. The writer moves the blocking file work to a worker and keeps only the
 * newest waiting snapshot. Recording and the writer's state belong to the main loop, while the
 * persist step sees only its own copies.
 */
#include "services/diagnostics/performance_diagnostics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/providers/app_lifecycle.h"
#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "platform/path_provider.h"

namespace vessa {

namespace {

constexpr std::int64_t kMicrosPerMs = 1000;
constexpr double kDefaultRefreshRateHz = 60;

const std::string kFrameBuild = "frame.build";
const std::string kFrameRaster = "frame.raster";
const std::string kFrameTotal = "frame.total";
const std::string kFrameBudget = "frame.budget";

double toMilliseconds(std::int64_t micros) { return static_cast<double>(micros) / kMicrosPerMs; }

// The error number comes in as an argument, so building the message here cannot overwrite errno
// before it is read.
[[noreturn]] void failSnapshotWrite(const char* what, const std::filesystem::path& path, int error) {
  throw PlatformError("performance_snapshot_write_failed", std::string(what) + " " + path.string(),
                      std::strerror(error));
}

// Closes on every way out; closing the lock file releases the lock.
struct OwnedFd {
  int fd;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void DurationSeries::add(Duration duration, bool failed) {
  const auto micros = duration.count();
  ++count_;
  if (failed) ++errors_;
  totalMicros_ += micros;
  if (micros > maxMicros_) maxMicros_ = micros;
  // Finds the first bound not below the duration: 8000 µs lands in the 8 ms bucket, 8001 µs in the
  // 12 ms one. Past the last bound the index equals bucketBoundsMs.size(), the extra bucket.
  std::size_t bucket = 0;
  while (bucket < bucketBoundsMs.size() && bucketBoundsMs[bucket] * kMicrosPerMs < micros) ++bucket;
  ++buckets_[bucket];
}

Json DurationSeries::toJson() const {
  // The 95th percentile rank, count × 0.95 rounded up, in whole numbers.
  const std::int64_t rank = (count_ * 95 + 99) / 100;
  Json p95 = nullptr;
  std::int64_t running = 0;
  // Walks up until the running total reaches the rank. With 20 samples the rank is 19; if 18 lie
  // within 8 ms and 2 in the 100 ms bucket, the result is 100. It is a bucket's upper bound, not a
  // measured time.
  for (std::size_t bucket = 0; bucket < bucketBoundsMs.size(); ++bucket) {
    running += buckets_[bucket];
    if (running >= rank) {
      p95 = bucketBoundsMs[bucket];
      break;
    }
  }
  Json series = Json::object();
  series["count"] = count_;
  series["errors"] = errors_;
  series["mean_ms"] = count_ == 0 ? 0.0 : toMilliseconds(totalMicros_) / static_cast<double>(count_);
  series["max_ms"] = toMilliseconds(maxMicros_);
  series["p95_upper_ms"] = p95;
  // The key spells out the last bound, so the two must change together.
  series["over_180000ms"] = buckets_.back();
  return series;
}

// ---- Snapshot files

void writePerformanceSnapshot(const std::filesystem::path& applicationSupportDirectory, const std::string& json) {
  const auto directory = applicationSupportDirectory / "performance";
  createPrivateDirectories(directory);
  const auto lockPath = directory / "snapshot.lock";
  OwnedFd lock{::open(lockPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd < 0) failSnapshotWrite("Cannot open", lockPath, errno);
  // Waits until another process holding the lock lets go; a signal that interrupts the wait only
  // leads to another try.
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) failSnapshotWrite("Cannot lock", lockPath, errno);
  }
  const auto temporary = directory / "latest.tmp";
  {
    // Opened only under the lock, since the name is the same for every process. O_TRUNC drops what
    // an interrupted write may have left, and the inner scope closes the file before the rename.
    OwnedFd out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0) failSnapshotWrite("Cannot open", temporary, errno);
    if (!writeAllToFd(out.fd, json)) failSnapshotWrite("Cannot write", temporary, errno);
  }
  const auto latest = directory / "latest.json";
  // Both names are in one directory, so rename replaces the old file in one step and a reader sees
  // either the old snapshot or the new one, never half of one.
  if (::rename(temporary.c_str(), latest.c_str()) != 0) failSnapshotWrite("Cannot rename to", latest, errno);
}

void persistPerformanceSnapshot(const std::string& json) {
  writePerformanceSnapshot(PathProvider::fromEnvironment().applicationSupportDirectory(), json);
}

// Shared with the drain coroutine, which can therefore finish its writes after the writer itself
// is destroyed.
struct PerformanceSnapshotWriter::State {
  Persist persist;
  std::optional<std::string> pending;
  bool draining = false;
};

PerformanceSnapshotWriter::PerformanceSnapshotWriter() : PerformanceSnapshotWriter(Persist(persistPerformanceSnapshot)) {}

PerformanceSnapshotWriter::PerformanceSnapshotWriter(std::filesystem::path applicationSupportDirectory)
    : PerformanceSnapshotWriter(Persist([directory = std::move(applicationSupportDirectory)](const std::string& json) {
        writePerformanceSnapshot(directory, json);
      })) {}

PerformanceSnapshotWriter::PerformanceSnapshotWriter(Persist persist) : state_(std::make_shared<State>()) {
  state_->persist = std::move(persist);
}

void PerformanceSnapshotWriter::write(std::string json) {
  // UTF-8 never takes fewer bytes than UTF-16 code units, so the byte cap
  // also caps the length in characters.
  if (json.size() > maxSnapshotBytes) return;
  // Overwrites a snapshot still waiting: if B and then C arrive while A is being written, A and C
  // reach the disk and B is lost.
  state_->pending = std::move(json);
  if (state_->draining) return;
  // Set before the coroutine is spawned, so a second write cannot start a second drain.
  state_->draining = true;
  spawn(drain(state_), "performance snapshot writer");
}

bool PerformanceSnapshotWriter::isWriting() const { return state_->draining; }

Task<void> PerformanceSnapshotWriter::drain(std::shared_ptr<State> state) {
  while (state->pending) {
    // The closure owns a copy of the persist function and the text, so the worker never touches
    // State.
    auto persistOne = [persist = state->persist, json = std::move(*state->pending)] { persist(json); };
    // A moved-from optional still holds a value, so without this the loop would not end. It comes
    // before the await so that a snapshot arriving meanwhile is kept for the next round.
    state->pending.reset();
    try {
      co_await WorkerPool::shared().run(std::move(persistOne));
    } catch (...) {
      // A lost snapshot only costs diagnostics; the next window writes again.
      logFailure("performance", "snapshot not written", std::current_exception());
    }
  }
  // Nothing suspends between the last look at pending and this line, so no write on the main loop
  // can slip in and be left waiting.
  state->draining = false;
}

// ---- Diagnostics

PerformanceDiagnostics::PerformanceDiagnostics(std::shared_ptr<PerformanceSnapshotWriter> writer,
                                               std::shared_ptr<AppLifecycle> lifecycle)
    : windowStart_(monotonicNow()), lifecycle_(std::move(lifecycle)), writer_(std::move(writer)) {}

MonoTime PerformanceDiagnostics::monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

void PerformanceDiagnostics::start() {
  if (started_) return;
  started_ = true;
  following_ = lifecycle_->addListener([this] { applyLifecycle(); });
  // Applies the present state too, so a start in the background pauses frame timing at once.
  applyLifecycle();
}

// An unknown state counts as resumed. Only the step from foreground to background emits, which
// saves a partial window before the app may be suspended or closed.
void PerformanceDiagnostics::applyLifecycle() {
  const auto state = lifecycle_->state().value_or(AppLifecycleState::resumed);
  const bool foreground = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  const bool leaving = foreground_ && !foreground;
  foreground_ = foreground;
  if (leaving) emit();
}

// metrics_ keeps the series in order of first use and metricIndex_ maps each name to its position
// there, so the two must grow and be cleared together. Once the name limit is reached, known names
// still take samples.
void PerformanceDiagnostics::record(const std::string& name, Duration duration, bool failed) {
  if (duration.count() < 0) return;
  auto found = metricIndex_.find(name);
  if (found != metricIndex_.end()) {
    metrics_[found->second].second.add(duration, failed);
    return;
  }
  if (metrics_.size() >= maxMetricNames) {
    ++droppedSamples_;
    return;
  }
  // The size is read before the series is appended, which makes it the new entry's position.
  metricIndex_.emplace(name, metrics_.size());
  metrics_.emplace_back(name, DurationSeries()).second.add(duration, failed);
}

void PerformanceDiagnostics::recordFrame(Duration budget, Duration build, Duration raster, Duration total) {
  ++frames_;
  // Exactly on budget is not slow, and the total time plays no part in the decision.
  if (budget < build || budget < raster) ++slowFrames_;
  record(kFrameBuild, build);
  record(kFrameRaster, raster);
  record(kFrameTotal, total);
  record(kFrameBudget, budget);
}

void PerformanceDiagnostics::onFrameTimings(const std::vector<FrameTiming>& frames, double refreshRateHz) {
  if (!foreground_) return;
  const double rate = std::isfinite(refreshRateHz) && refreshRateHz > 0 ? refreshRateHz : kDefaultRefreshRateHz;
  // The time one frame may take, in microseconds: 60 Hz gives 16667.
  const Duration budget(std::llround(1e6 / rate));
  for (const auto& frame : frames) {
    recordFrame(budget, frame.buildFinish - frame.buildStart, frame.rasterFinish - frame.rasterStart,
                frame.rasterFinish - frame.vsyncStart);
  }
  // Checked once after the batch, so its frames all land in the same window.
  emitIfDue();
}

// An operation counts wholly in the window in which it ends, even if it began in an earlier one.
// Unlike frames, it is also recorded in the background.
void PerformanceDiagnostics::finishMeasure(const std::string& name, MonoTime started, bool failed) {
  record(name, monotonicNow() - started, failed);
  emitIfDue();
}

Json PerformanceDiagnostics::snapshot() const {
  auto& clock = EventLoop::current().clock();
  Json metrics = Json::object();
  for (const auto& [name, series] : metrics_) metrics[name] = series.toJson();
  Json snapshot = Json::object();
  snapshot["captured_at_utc"] = clock.now().toIso8601();
  snapshot["pid"] = static_cast<std::int64_t>(::getpid());
  snapshot["mode"] = "release";
  snapshot["platform"] = "linux";
  snapshot["build"] = appBuildNumber;
  snapshot["version"] = appVersion;
  snapshot["window_ms"] = std::chrono::duration_cast<milliseconds>(clock.monotonicNow() - windowStart_).count();
  snapshot["frames"] = frames_;
  snapshot["slow_frames"] = slowFrames_;
  snapshot["dropped_samples"] = droppedSamples_;
  snapshot["metrics"] = std::move(metrics);
  return snapshot;
}

void PerformanceDiagnostics::clear() {
  metrics_.clear();
  metricIndex_.clear();
  frames_ = 0;
  slowFrames_ = 0;
  droppedSamples_ = 0;
  windowStart_ = monotonicNow();
}

// No timer runs: a window closes with the first frame batch or finished measure at or after its 30
// seconds. Before start, samples gather but are not emitted.
void PerformanceDiagnostics::emitIfDue() {
  if (started_ && monotonicNow() - windowStart_ >= window) emit();
}

void PerformanceDiagnostics::emit() {
  // An empty window keeps running, so a quiet app writes nothing.
  if (metrics_.empty()) return;
  auto json = toJsonText(snapshot());
  logLine("Performance " + json);
  // Moves the text away, so the log line has to come first.
  writer_->write(std::move(json));
  clear();
}

}  // namespace vessa
