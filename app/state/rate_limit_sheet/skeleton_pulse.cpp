/*
 * Derives the opacity from the tick alone, along a cosine, with no state kept.
 */
#include "state/rate_limit_sheet/skeleton_pulse.h"

#include <cmath>
#include <numbers>

namespace vessa {

double skeletonPulseOpacity(std::int64_t tick) {
  constexpr std::int64_t period = 1100;
  // The second modulo keeps negative ticks in range: -100 becomes 1000, a phase of about 0.91.
  const double phase = static_cast<double>(((tick % period) + period) % period) / period;
  return 0.45 + 0.45 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
}

}  // namespace vessa
