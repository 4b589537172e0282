#include "domain/usage_pace/usage_pace.h"

#include <algorithm>

namespace vessa {

UsagePace computeUsagePace(Instant reference, std::optional<Instant> resetsAt, std::optional<Instant> windowStart,
                           double usedPercent) {
  UsagePace pace;
  if (resetsAt && windowStart) {
    const auto length = *resetsAt - *windowStart;
    if (length.count() > 0) {
      const double elapsed = static_cast<double>((reference - *windowStart).count()) / length.count() * 100.0;
      pace.elapsedPercent = std::clamp(elapsed, 0.0, 100.0);
    }
  }
  if (usedPercent >= 95) {
    pace.state = UsagePaceState::exhausted;
  } else if (pace.elapsedPercent && usedPercent - *pace.elapsedPercent >= 20) {
    pace.state = UsagePaceState::ahead;
  }
  return pace;
}

}  // namespace vessa
