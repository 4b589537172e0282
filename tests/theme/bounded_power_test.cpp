#include "theme/bounded_power.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

// The solver takes a decision from bounded powers only when it is clear of
// powerError; a power that strays further would let it round where exact
// powers round the other way.
TEST(BoundedPower, stays_within_its_error_for_the_solver_exponents) {
  for (double exponent : {0.42, 1.0 / 0.42, 1.0 / 0.9, 0.759, 1.0 / 2.4}) {
    double worst = 0;
    // A step that is no fraction of the tables' intervals, so the
    // mantissas vary.
    for (double log2x = -60; log2x <= 40; log2x += 1.0 / 1021) {
      const double x = std::exp2(log2x);
      const double exact = std::pow(x, exponent);
      worst = std::max(worst, std::abs(bounded::power(x, exponent) - exact) / exact);
    }
    EXPECT_LT(worst, bounded::powerError) << "exponent " << exponent;
  }
  EXPECT_EQ(bounded::power(0.0, 0.42), 0.0);
}

}  // namespace
}  // namespace vessa
