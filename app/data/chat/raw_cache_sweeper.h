#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"

namespace vessa {

class RawTranscriptStore;

// Keeps the raw store bounded: a sweep 30 s after scheduling, then hourly, and
// after a follower caught up on a large gap; at most one at a time, and none
// within the minimum interval of the last start. A sweep runs on after the
// sweeper is gone. Main loop only.
class RawCacheSweeper {
 public:
  static constexpr Duration kFirstDelay = seconds(30);
  static constexpr Duration kShortInterval = seconds(600);
  static constexpr Duration kHourlyInterval = seconds(3600);

  // Each sweep holds the store until it ends.
  explicit RawCacheSweeper(std::shared_ptr<RawTranscriptStore> store) : store_(std::move(store)) {}
  // Over a store that must outlive every sweep begun, not just the sweeper.
  explicit RawCacheSweeper(RawTranscriptStore& store) : store_(std::shared_ptr<void>(), &store) {}
  RawCacheSweeper(const RawCacheSweeper&) = delete;
  RawCacheSweeper& operator=(const RawCacheSweeper&) = delete;

  // Only the first call does anything.
  void schedule();
  Future<void> afterLargeGap() { return runIfDue(kShortInterval); }
  // The running sweep, a new one when due, else a finished future.
  Future<void> runIfDue(Duration minimumInterval);

 private:
  std::shared_ptr<RawTranscriptStore> store_;
  bool scheduled_ = false;
  std::optional<MonoTime> lastRunAt_;
  std::optional<Future<void>> running_;
  Timer firstTimer_;
  Timer periodicTimer_;
  WeakRefFactory<RawCacheSweeper> weak_{this};
};

}  // namespace vessa
