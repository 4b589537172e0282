/*
 * Pins the numbers that size overlays, from margins, padding and the bottom gap up to panel widths
 * and the heights of sheets and dialogs, then the usage grid's columns and the spring that settles
 * a strip. The height tests write out their sums term by term, and the gap checked on its own
 * turns up in them again as 27.5 and 8.
 */
#include "domain/kit/overlays/overlay_size_rules.h"

#include <gtest/gtest.h>

#include "domain/kit/strip_snap_physics.h"

namespace vessa {
namespace {

TEST(OverlaySizeRules, the_wide_layout_starts_at_750) {
  struct Case {
    double width, margin, padding;
  };
  for (auto c : {Case{749, 16, 16}, Case{750, 72, 25}, Case{1280, 72, 25}, Case{320, 16, 16}}) {
    EXPECT_EQ(overlayHorizontalMarginFor(c.width), c.margin) << c.width;
    EXPECT_EQ(overlayPaddingFor(c.width), c.padding) << c.width;
  }
}

TEST(OverlaySizeRules, bottom_gap_from_the_system_inset) {
  struct Case {
    double inset, gap;
  };
  // The gap does not simply grow with the inset. The cases from 10 to 40 fit three quarters of the
  // inset plus 2 (34 gives 25.5 + 2 = 27.5), smaller ones stay at 8, 48 and 60 fit the inset plus
  // 8, and those from 55.5 to 56 give 24.
  for (auto c : {Case{0, 8}, Case{4, 8}, Case{10, 9.5}, Case{34, 27.5}, Case{40, 32}, Case{48, 56}, Case{55.5, 24},
                 Case{55.8, 24}, Case{56, 24}, Case{60, 68}}) {
    EXPECT_DOUBLE_EQ(bottomGapFor(c.inset), c.gap) << c.inset;
  }
}

TEST(OverlaySizeRules, the_safe_area_stands_in_for_the_margin_rather_than_adding_to_it) {
  WindowMetrics narrow{.width = 400, .height = 800, .safeLeft = 100};
  EXPECT_EQ(overlayHorizontalMarginWithSafeArea(narrow), 100);
  narrow.safeLeft = -5;
  EXPECT_EQ(overlayHorizontalMarginWithSafeArea(narrow), 16);
}

TEST(OverlaySizeRules, panel_width_is_at_most_900_and_keeps_the_margins) {
  struct Case {
    double width, panel;
  };
  // A width of 1000 loses 72 on each side and leaves 856, and 740 loses 16 on each side and leaves
  // 708. At 20 the margins exceed the window, so the width stops at 0.
  for (auto c : {Case{1280, 900}, Case{1000, 856}, Case{740, 708}, Case{20, 0}}) {
    EXPECT_EQ(overlayPanelMaxWidth(WindowMetrics{.width = c.width, .height = 800}), c.panel) << c.width;
  }
}

TEST(OverlaySizeRules, sheet_heights_leave_the_top_inset_the_bottom_gap_and_the_keyboard) {
  WindowMetrics window{.width = 800, .height = 900, .safeBottom = 34, .physicalTop = 48, .devicePixelRatio = 2,
                       .uiScale = 1.2, .keyboardInset = 100};
  EXPECT_DOUBLE_EQ(sheetTopInset(window), 20 + 60);
  EXPECT_DOUBLE_EQ(sheetMaxHeight(window), 900 - 80 - 27.5 - 100);
  window.height = 499;
  // With a height of 499 the top inset falls from 80 to 28, although the physical top is
  // unchanged.
  EXPECT_DOUBLE_EQ(sheetTopInset(window), 28);
  window.keyboardInset = 1000;
  EXPECT_EQ(sheetMaxHeight(window), 0) << "a covered window gives an empty panel, not a negative one";
  WindowMetrics dialog{.width = 800, .height = 600, .safeTop = 10, .safeBottom = 0};
  EXPECT_DOUBLE_EQ(dialogMaxContentHeight(dialog), 600 - 10 - 72 - 8 - 50);
}

TEST(UsageGrid, two_columns_from_520) {
  auto narrow = usageGridLayout(519);
  EXPECT_EQ(narrow.columns, 1);
  EXPECT_EQ(narrow.boxWidth, 519);
  auto wide = usageGridLayout(520);
  EXPECT_EQ(wide.columns, 2);
  // The two boxes share what is left after a space of 28: (520 - 28) / 2 = 246.
  EXPECT_EQ(wide.boxWidth, 246);
}

TEST(StripSnap, the_spring_settles_on_the_target_without_overshooting) {
  // Position 200 is nearer to 0, but a velocity of 400 is a fling towards the far end, hence the
  // target of 900.
  auto settle = stripSnapSimulation(0, 900, 200, 400);
  ASSERT_TRUE(settle.has_value());
  EXPECT_EQ(settle->target(), 900);
  double highest = 0;
  for (double t = 0; t < 3; t += 0.01) highest = std::max(highest, settle->position(t));
  EXPECT_LE(highest, 900.001) << "damping ratio 1.1";
  EXPECT_TRUE(settle->done(3));
  EXPECT_FALSE(stripSnapSimulation(0, 900, 900, 0).has_value()) << "already resting on a pane";
  EXPECT_FALSE(stripSnapSimulation(0, 900, -20, 0).has_value()) << "out of range: the parent physics decides";
}

}  // namespace
}  // namespace vessa
