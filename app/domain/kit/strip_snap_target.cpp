#include "domain/kit/strip_snap_target.h"

#include <cmath>

namespace vessa {

double resolveStripSnapTarget(double maxExtent, double position, double velocity) {
  if (maxExtent <= 0) return 0;
  if (std::abs(velocity) >= 300) return velocity > 0 ? maxExtent : 0;
  return position >= maxExtent / 2 ? maxExtent : 0;
}

bool isHorizontalStripIntent(double dx, double dy) { return std::abs(dx) >= std::abs(dy); }

}  // namespace vessa
