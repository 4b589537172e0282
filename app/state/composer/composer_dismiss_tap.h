#pragma once

// Whether a pointer press and release on the content beside a composer was
// a short tap that takes the focus away from it: the primary button alone,
// released within 500 ms and less than 18 pixels from where it went down.

#include <optional>

#include "core/async/clock.h"

namespace vessa {

class ComposerDismissTap {
 public:
  static constexpr Duration kLongestTap = milliseconds(500);
  static constexpr double kSlop = 18;

  // `primaryOnly`: exactly the primary button is down.
  void press(bool primaryOnly, double x, double y, MonoTime at);
  // True when the gesture was such a tap; the press is forgotten either way.
  bool release(double x, double y, MonoTime at, bool cancelled);

 private:
  struct Down {
    double x = 0, y = 0;
    MonoTime at{};
  };
  std::optional<Down> down_;
};

}  // namespace vessa
