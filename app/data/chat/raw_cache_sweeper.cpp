/*
 * Decides when a sweep of the raw store starts. The timers and direct callers all go through
 * runIfDue, which shares the running sweep through running_ and measures the minimum interval from
 * lastRunAt_.
 */
#include "data/chat/raw_cache_sweeper.h"

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "data/chat/raw_transcript_store.h"

namespace vessa {
namespace {

Task<void> nothingToWaitFor() { co_return; }

// A failed sweep is only logged: the next one tries again.
Task<void> sweepLogged(std::shared_ptr<RawTranscriptStore> store) {
  try {
    co_await store->sweepCachedRaw(store->pins().current());
  } catch (...) {
    logLine("Raw cache sweep failed: " + describeError(std::current_exception()));
  }
}

}  // namespace

void RawCacheSweeper::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  firstTimer_ = Timer::oneShot(kFirstDelay, [this] {
    runIfDue(kShortInterval);
    if (!periodicTimer_.isActive()) {
      periodicTimer_ = Timer::periodic(kHourlyInterval, [this] { runIfDue(kHourlyInterval); });
    }
  });
}

Future<void> RawCacheSweeper::runIfDue(Duration minimumInterval) {
  if (running_) return *running_;
  auto now = EventLoop::current().clock().monotonicNow();
  // An hourly tick 20 minutes after a sweep that followed a large gap therefore does nothing.
  if (lastRunAt_ && now - *lastRunAt_ < minimumInterval) return nothingToWaitFor().start();
  // Set at the start, so a sweep that fails uses up the interval too.
  lastRunAt_ = now;
  auto sweep = sweepLogged(store_).start();
  running_ = sweep;
  sweep.onComplete([this, sweep, weak = weak_.weakRef()] {
    if (!weak) return;
    // The weak reference is tested first because the sweep may outlive this object; the comparison
    // leaves a later sweep's future in place.
    if (running_ && *running_ == sweep) running_.reset();
  });
  return sweep;
}

}  // namespace vessa
