#pragma once

// Whether an allowance may run out before its window resets: the share
// used against the share of the window's time that has passed.

#include <optional>

#include "core/base/instant.h"

namespace vessa {

enum class UsagePaceState { onPace, ahead, exhausted };

struct UsagePace {
  UsagePaceState state = UsagePaceState::onPace;
  // 0 to 100; none without both ends of the window.
  std::optional<double> elapsedPercent;
  bool operator==(const UsagePace&) const = default;
};

// Exhausted from 95 % used; ahead when usage leads the time by 20 points or
// more; on pace otherwise, and always when the elapsed share is unknown.
UsagePace computeUsagePace(Instant reference, std::optional<Instant> resetsAt, std::optional<Instant> windowStart,
                           double usedPercent);

}  // namespace vessa
