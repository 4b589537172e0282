#include "state/display_window/display_window_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/golden_image.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/display_window/goldens";

// The rounded frame in the secondary container colour, its 20 corners and
// the shadow falling 8 beyond it, over the frame's surface.
TEST(DisplayWindowPainter, the_window_has_a_rounded_frame_and_a_soft_shadow_in_both_brightnesses) {
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    const auto golden =
        goldens / (brightness == Brightness::dark ? "display_window_dark.png" : "display_window_light.png");
    EXPECT_TRUE(test::matchesGolden(golden, 96, [&](cairo_t* cr) {
      setSourceArgb(cr, theme.colorScheme.surface);
      cairo_paint(cr);
      const KitRect window{12, 8, 72, 84};
      paintDisplayWindowShadow(cr, window, theme);
      paintDisplayWindowFrame(cr, window, theme);
      // The screen inside the 6 of frame, above the 36 of the bar.
      cairo_rectangle(cr, window.x + 6, window.y + 6, window.width - 12, window.height - 12 - 36);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_fill(cr);
    }));
  }
}

}  // namespace
}  // namespace vessa
