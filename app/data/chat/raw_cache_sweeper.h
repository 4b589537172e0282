#pragma once

#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/future.h"
#include "core/timer.h"

namespace vessa {

class RawTranscriptStore;

// Keeps the raw store bounded: a sweep 30 s after scheduling, then hourly, and
// after a follower caught up on a large gap; at most one at a time, and none
// within the minimum interval of the last start. Main loop only; the store
// must outlive it.
class RawCacheSweeper {
 public:
  static constexpr Duration kFirstDelay = seconds(30);
  static constexpr Duration kShortInterval = seconds(600);
  static constexpr Duration kHourlyInterval = seconds(3600);

  explicit RawCacheSweeper(RawTranscriptStore& store) : store_(store) {}
  RawCacheSweeper(const RawCacheSweeper&) = delete;
  RawCacheSweeper& operator=(const RawCacheSweeper&) = delete;

  // Only the first call does anything.
  void schedule();
  Future<void> afterLargeGap() { return runIfDue(kShortInterval); }
  // The running sweep, a new one when due, else a finished future.
  Future<void> runIfDue(Duration minimumInterval);

 private:
  RawTranscriptStore& store_;
  bool scheduled_ = false;
  std::optional<MonoTime> lastRunAt_;
  std::optional<Future<void>> running_;
  Timer firstTimer_;
  Timer periodicTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vessa
