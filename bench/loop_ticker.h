#pragma once

// How late the main loop turns while a benchmark's work runs beside it.

#include <algorithm>
#include <chrono>

#include "core/async/clock.h"

namespace vessa {

// Re-arms itself every 2 ms and keeps the latest it ever fired.
class LoopTicker {
 public:
  explicit LoopTicker(Clock& clock) : clock_(clock) { arm(); }
  ~LoopTicker() { clock_.cancelTimer(timer_); }
  double maxLateMs() const { return maxLate_.count() / 1000.0; }

 private:
  void arm() {
    due_ = clock_.monotonicNow() + kTick;
    timer_ = clock_.startTimer(kTick, [this] {
      maxLate_ = std::max(maxLate_, std::chrono::duration_cast<Duration>(clock_.monotonicNow() - due_));
      arm();
    });
  }
  static constexpr Duration kTick{2000};
  Clock& clock_;
  MonoTime due_{};
  TimerId timer_{};
  Duration maxLate_{0};
};

}  // namespace vessa
