#pragma once

#include <optional>

#include "core/async/clock.h"
#include "theme/cam16.h"

namespace vessa {

// A painted colour moving to each new one it is given, in a straight line
// over `duration` from the colour that shows; the first shows at once.
class ColorTransition {
 public:
  explicit ColorTransition(Duration duration) : duration_(duration) {}

  // The colour to show at `now` on the way to `target`.
  Argb at(Argb target, MonoTime now);
  bool moving(MonoTime now) const { return target_ && now < start_ + duration_; }

 private:
  Argb shownAt(MonoTime now) const;

  Duration duration_;
  std::optional<Argb> target_;
  Argb from_ = 0;
  MonoTime start_{};
};

}  // namespace vessa
