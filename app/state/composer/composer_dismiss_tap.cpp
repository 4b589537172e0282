/*
 * Remembers one press and compares the release with it in time and distance.
 */
#include "state/composer/composer_dismiss_tap.h"

#include <cmath>
#include <utility>

namespace vessa {

void ComposerDismissTap::press(bool primaryOnly, double x, double y, MonoTime at) {
  if (!primaryOnly) {
    down_.reset();
    return;
  }
  down_ = Down{x, y, at};
}

bool ComposerDismissTap::release(double x, double y, MonoTime at, bool cancelled) {
  // Taking the press out first means a second release finds none.
  const auto down = std::exchange(down_, std::nullopt);
  if (!down || cancelled || at - down->at >= kLongestTap) return false;
  // Moving 12 right and 12 down is about 17 pixels, still a tap.
  return std::hypot(x - down->x, y - down->y) < kSlop;
}

}  // namespace vessa
