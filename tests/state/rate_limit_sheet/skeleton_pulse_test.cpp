/*
 * Checks the skeleton's opacity at chosen ticks of its rise and fall.
 */
#include "state/rate_limit_sheet/skeleton_pulse.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A cycle takes 1100 ticks, so 2200 + 825 lies halfway down the third: 0.675.
TEST(SkeletonPulse, breathes_between_045_and_09_every_11_seconds) {
  const std::pair<std::int64_t, double> cases[] = {
      {0, 0.45}, {550, 0.9}, {1100, 0.45}, {1650, 0.9}, {275, 0.675}, {2200 + 825, 0.675},
  };
  for (const auto& [tick, opacity] : cases) EXPECT_NEAR(skeletonPulseOpacity(tick), opacity, 1e-9) << tick;
}

}  // namespace
}  // namespace vessa
