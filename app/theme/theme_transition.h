#pragma once

#include "core/async/clock.h"
#include "theme/app_theme.h"

namespace vessa {

// Two themes mixed at factor t (0 is `from`, 1 is `to`): every colour role,
// the frame colour and the status colours channel by channel; what cannot be
// mixed (brightness, font) switches halfway.
AppTheme lerpTheme(const AppTheme& from, const AppTheme& to, double t);

// The colours custom painters draw with while the theme changes: they move
// linearly from the old theme to the new one over 200 ms. CSS-styled widgets
// take the new theme at once; only hand-painted views animate.
class ThemeTransition {
 public:
  static constexpr Duration duration = milliseconds(200);

  explicit ThemeTransition(AppTheme theme);

  // A change while one runs starts from the colours shown at `now`, so
  // nothing jumps.
  void retarget(const AppTheme& target, MonoTime now);
  AppTheme at(MonoTime now) const;
  bool running(MonoTime now) const;
  const AppTheme& target() const { return to_; }

 private:
  AppTheme from_;
  AppTheme to_;
  MonoTime start_{};
};

}  // namespace vessa
