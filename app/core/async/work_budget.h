#pragma once

#include <chrono>

#include "core/async/clock.h"

namespace vessa {

// How long blocking work on a worker may go on. Real time on purpose: it
// bounds real I/O, and the loop's clock is neither readable from a worker
// nor moving while a test's workers run.
class WorkBudget {
 public:
  static WorkBudget lasting(Duration length) { return WorkBudget(std::chrono::steady_clock::now() + length); }
  // Already spent: the work stops before its first step.
  static WorkBudget spentAlready() { return WorkBudget(std::chrono::steady_clock::time_point::min()); }

  bool spent() const { return std::chrono::steady_clock::now() > end_; }

 private:
  explicit WorkBudget(std::chrono::steady_clock::time_point end) : end_(end) {}
  std::chrono::steady_clock::time_point end_;
};

}  // namespace vessa
