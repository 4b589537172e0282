/*
 * Checks the frame of a panel that is either a sheet or full screen, the blend between two frames,
 * and the easing curves. The frame comes from the window's size, safe insets and keyboard inset.
 */
#include "domain/kit/overlays/morphing_panel.h"

#include <gtest/gtest.h>

#include "domain/kit/animation_curves.h"

namespace vessa {
namespace {

TEST(MorphingPanel, a_sheet_sits_above_the_bottom_gap_and_full_screen_fills_the_window_within_its_safe_sides) {
  WindowMetrics window{.width = 1280, .height = 800, .safeLeft = 30, .safeRight = 10, .safeBottom = 34};
  auto sheet = morphingPanelFrame(window, false);
  EXPECT_EQ(sheet.width, 900);
  // The sheet is centred in the whole window, (1280 - 900) / 2 = 190, so the uneven safe sides do
  // not shift it.
  EXPECT_EQ(sheet.x, 190);
  EXPECT_DOUBLE_EQ(sheet.height, sheetMaxHeight(window));
  EXPECT_DOUBLE_EQ(sheet.y + sheet.height, 800 - 27.5) << "the bottom gap of a 34 inset";
  EXPECT_EQ(sheet.cornerRadius, 24);
  EXPECT_EQ(sheet.sheet, 1);

  auto full = morphingPanelFrame(window, true);
  // The safe sides leave 1280 - 30 - 10 = 1240 from x 30, while the bottom inset takes nothing off
  // the height.
  EXPECT_EQ(full, (MorphingPanelFrame{30, 0, 1240, 800, 0, 0}));

  window.keyboardInset = 300;
  auto lifted = morphingPanelFrame(window, false);
  EXPECT_DOUBLE_EQ(lifted.y + lifted.height, 800 - 27.5 - 300) << "above the keyboard";
  window.height = 100;
  EXPECT_EQ(morphingPanelFrame(window, false).height, 0) << "a covered window gives an empty panel";
}

TEST(MorphingPanel, every_property_moves_together) {
  MorphingPanelFrame sheet{190, 68, 900, 700, 24, 1};
  MorphingPanelFrame full{0, 0, 1280, 800, 0, 0};
  EXPECT_EQ(interpolate(sheet, full, 0), sheet);
  EXPECT_EQ(interpolate(sheet, full, 1), full);
  // These halfway values are exact in binary, so whole frames can be compared without a tolerance.
  EXPECT_EQ(interpolate(sheet, full, 0.5), (MorphingPanelFrame{95, 34, 1090, 750, 12, 0.5}));
}

TEST(AnimationCurves, ease_out_cubic_and_ease_match_their_reference_values) {
  struct Case {
    double t, easeOutCubic, ease;
  };
  // Times outside 0 to 1 are held at the ends: -1 gives 0 and 2 gives 1.
  for (auto c : {Case{0, 0, 0}, Case{0.25, 0.6003, 0.4085}, Case{0.5, 0.8751, 0.8024}, Case{0.75, 0.9760, 0.9605},
                 Case{1, 1, 1}, Case{-1, 0, 0}, Case{2, 1, 1}}) {
    EXPECT_NEAR(easeOutCubic(c.t), c.easeOutCubic, 1e-3) << c.t;
    EXPECT_NEAR(easeCurve(c.t), c.ease, 1e-3) << c.t;
  }
}

}  // namespace
}  // namespace vessa
