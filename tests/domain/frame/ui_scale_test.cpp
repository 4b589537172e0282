#include "domain/frame/ui_scale.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(UiScale, factors_by_mode_and_lengths_seen_from_inside) {
  struct Case {
    UiScaleMode mode;
    double factor;
  };
  for (auto c : {Case{UiScaleMode::automatic, 1.0}, Case{UiScaleMode::standard, 1.0}, Case{UiScaleMode::compact, 0.9},
                 Case{UiScaleMode::large, 1.1}}) {
    EXPECT_EQ(uiScaleFactor(c.mode), c.factor);
  }
  // Compact on 1000 x 800: about 1111 x 889 logical, a top inset of 20 is
  // about 22.2, and the 750 breakpoint falls at 675 real pixels.
  EXPECT_NEAR(scaledLength(1000, 0.9), 1111.1, 0.1);
  EXPECT_NEAR(scaledLength(800, 0.9), 888.9, 0.1);
  EXPECT_NEAR(scaledLength(20, 0.9), 22.2, 0.1);
  EXPECT_NEAR(scaledLength(675, 0.9), 750, 1e-9);
}

TEST(SafeInsets, wide_windows_drop_them_and_the_housing_side_decides_between_two) {
  struct Case {
    double width, height;
    HorizontalInsets insets;
    SensorHousingSide side;
    HorizontalInsets kept;
  };
  for (auto c : {Case{844, 390, {44, 44}, SensorHousingSide::none, {44, 44}},
                 Case{800, 600, {44, 44}, SensorHousingSide::none, {0, 0}},
                 Case{600, 800, {0, 30}, SensorHousingSide::none, {0, 30}},
                 Case{844, 390, {44, 44}, SensorHousingSide::left, {44, 0}},
                 Case{844, 390, {-3, 44}, SensorHousingSide::right, {0, 44}}}) {
    EXPECT_EQ(keptSafeInsets(c.width, c.height, c.insets, c.side), c.kept) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace vessa
