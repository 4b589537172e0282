/*
 * Fades a colour by restarting from the shown one whenever the target changes.
 */
#include "state/kit/color_transition.h"

#include <algorithm>

#include "theme/status_colors.h"

namespace vessa {

Argb ColorTransition::shownAt(MonoTime now) const {
  const double t = std::clamp(std::chrono::duration<double>(now - start_) / duration_, 0.0, 1.0);
  return lerpColor(from_, *target_, t);
}

Argb ColorTransition::at(Argb target, MonoTime now) {
  if (!target_) {
    target_ = target;
    from_ = target;
    // Backdated by a full duration, so the first colour counts as already arrived.
    start_ = now - duration_;
  } else if (*target_ != target) {
    // Must come first: shownAt still needs the old target and start.
    from_ = shownAt(now);
    target_ = target;
    start_ = now;
  }
  return shownAt(now);
}

}  // namespace vessa
