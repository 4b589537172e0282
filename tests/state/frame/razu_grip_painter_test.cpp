/*
 * Pins the sizes and colours of the divider grip, then compares its painting with one golden image
 * per brightness. razuGripLook turns a growth progress, two flags and the theme into a look, and
 * paintRazuDividerGrip draws that look without needing the state behind it.
 */
#include "state/frame/razu_grip_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/golden_image.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/frame/goldens";

TEST(RazuGripPainter, dragging_grows_the_dots_and_the_state_picks_their_colour) {
  const auto theme = AppTheme::light(0xFF4682B4);
  const auto& scheme = theme.colorScheme;
  const auto dragging = razuGripLook(1, true, true, theme);
  EXPECT_EQ(dragging, (RazuGripLook{4, 2.8, 52, scheme.primary, 0.82}));
  EXPECT_EQ(razuGripLook(0, false, true, theme), (RazuGripLook{3.5, 2.4, 48, scheme.onSurfaceVariant, 0.7}));
  EXPECT_EQ(razuGripLook(0, false, false, theme), (RazuGripLook{3.5, 2.4, 48, scheme.outlineVariant, 0.78}));
  // Half way, a size is the mean of its two ends: (3.5 + 4) / 2 = 3.75 for the dots and (48 + 52)
  // / 2 = 50 for the box.
  const auto halfway = razuGripLook(0.5, false, true, theme);
  EXPECT_DOUBLE_EQ(halfway.dotSize, 3.75);
  EXPECT_DOUBLE_EQ(halfway.boxHeight, 50);
}

TEST(RazuGripPainter, grips_at_rest_disabled_and_dragged_in_both_brightnesses) {
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    const auto golden = goldens / (brightness == Brightness::dark ? "razu_grip_dark.png" : "razu_grip_light.png");
    const RazuGripLook looks[] = {razuGripLook(0, false, true, theme), razuGripLook(0, false, false, theme),
                                  razuGripLook(1, true, true, theme)};
    EXPECT_TRUE(test::matchesGolden(golden, 64, [&](cairo_t* cr) {
      // The surface goes down first, so the grips are compared on the background of their own
      // theme.
      setSourceArgb(cr, theme.colorScheme.surface);
      cairo_paint(cr);
      double x = 8;
      for (const auto& look : looks) {
        // Save and restore undo the translation, so the grips land at x = 8, 28 and 48 instead of
        // adding up their offsets.
        cairo_save(cr);
        cairo_translate(cr, x, 0);
        paintRazuDividerGrip(cr, 64, look);
        cairo_restore(cr);
        x += 20;
      }
    }));
  }
}

}  // namespace
}  // namespace vessa
