/*
 * Checks which end a released strip settles on, given its position and velocity, and which drags
 * count as horizontal.
 */
#include "domain/kit/strip_snap_target.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(StripSnap, a_fling_decides_by_direction_otherwise_the_nearer_pane) {
  constexpr double W = 900;
  struct Case {
    double max, position, velocity, target;
  };
  // Exactly half way goes to the far end. A speed of 300 is already a fling, so 10 at 300 goes to
  // 900, while 449 at 299 goes back to 0. A max of 0 or less gives 0.
  for (auto c : {Case{W, W / 2, 0, W}, Case{W, W / 2 - 0.1, 0, 0}, Case{W, 10, 300, W}, Case{W, W - 10, -300, 0},
                 Case{W, W - 10, -299, W}, Case{W, 449, 299, 0}, Case{W, 300, -299, 0}, Case{0, 5, 1000, 0},
                 Case{-10, 0, 0, 0}}) {
    EXPECT_EQ(resolveStripSnapTarget(c.max, c.position, c.velocity), c.target)
        << c.max << " " << c.position << " " << c.velocity;
  }
}

TEST(StripSnap, the_strip_takes_drags_at_least_as_wide_as_they_are_tall) {
  struct Case {
    double dx, dy;
    bool horizontal;
  };
  for (auto c : {Case{10, 10, true}, Case{-10, 11, false}, Case{-10, -10, true}, Case{30, 40, false},
                 Case{-30, 2, true}, Case{0, 0, true}, Case{0, -1, false}}) {
    EXPECT_EQ(isHorizontalStripIntent(c.dx, c.dy), c.horizontal) << c.dx << " " << c.dy;
  }
}

}  // namespace
}  // namespace vessa
