#include "theme/cam16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

// The sRGB transfer function rounded half up, as the published algorithm
// rounds a linear component.
int transferRounded(double linear) {
  const double normalized = linear / 100.0;
  const double encoded = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return std::clamp(static_cast<int>(std::floor(encoded * 255.0 + 0.5)), 0, 255);
}

TEST(Srgb, a_linear_component_rounds_as_the_transfer_function_does) {
  for (double linear = -1; linear <= 101; linear += 1.0 / 1021) {
    EXPECT_EQ(srgb::delinearized(linear), transferRounded(linear)) << linear;
  }
  for (double plane : srgb::criticalPlanes()) {
    for (double linear : {plane, std::nextafter(plane, 0.0), std::nextafter(plane, 200.0)}) {
      EXPECT_EQ(srgb::delinearized(linear), transferRounded(linear)) << linear;
    }
  }
}

// Counting planes stands in for the transfer function only clear of them:
// on or next to a plane the count is refused.
TEST(Srgb, planes_are_counted_only_clear_of_them) {
  const auto& planes = srgb::criticalPlanes();
  for (int i = 0; i < static_cast<int>(planes.size()); ++i) {
    const double plane = planes[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(srgb::planesBelow(plane * (1 - 1e-9)), i);
    EXPECT_EQ(srgb::planesBelow(plane * (1 + 1e-9)), i + 1);
    EXPECT_EQ(srgb::planesBelow(plane), -1);
    EXPECT_EQ(srgb::planesBelow(plane * (1 + 1e-13)), -1);
  }
  EXPECT_EQ(srgb::planesBelow(-5), 0);
  EXPECT_EQ(srgb::planesBelow(100.005), 255);
  EXPECT_EQ(srgb::planesBelow(std::nan("")), -1);
}

}  // namespace
}  // namespace vessa
