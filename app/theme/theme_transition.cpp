/*
 * Blends two themes and runs that blend against a clock passed in by the caller. Nothing here
 * ticks: at() computes the theme for a given moment, and running() tells whether another frame is
 * needed.
 */
#include "theme/theme_transition.h"

#include <algorithm>

namespace vessa {

AppTheme lerpTheme(const AppTheme& from, const AppTheme& to, double t) {
  AppTheme mixed = t < 0.5 ? from : to;
  for (const auto& role : colorRoleNames()) {
    mixed.colorScheme.*role.member = lerpColor(from.colorScheme.*role.member, to.colorScheme.*role.member, t);
  }
  mixed.frameBackground = lerpColor(from.frameBackground, to.frameBackground, t);
  mixed.statusColors = from.statusColors.lerp(&to.statusColors, t);
  return mixed;
}

ThemeTransition::ThemeTransition(AppTheme theme) : from_(theme), to_(std::move(theme)) {}

void ThemeTransition::retarget(const AppTheme& target, MonoTime now) {
  // Asking again for the current target must not restart the clock.
  if (target == to_) return;
  // Has to come first: at() still reads the old target and start time.
  from_ = at(now);
  to_ = target;
  start_ = now;
}

AppTheme ThemeTransition::at(MonoTime now) const {
  if (!running(now)) return to_;
  double t = std::chrono::duration<double>(now - start_) / std::chrono::duration<double>(duration);
  return lerpTheme(from_, to_, std::clamp(t, 0.0, 1.0));
}

// Equal themes never run, which keeps a new transition idle. At exactly 200 ms this is false and
// at() returns the target itself.
bool ThemeTransition::running(MonoTime now) const { return from_ != to_ && now - start_ < duration; }

}  // namespace vessa
