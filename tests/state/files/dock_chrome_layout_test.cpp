/*
 * Checks the geometry and look of the file dock in its three presentations: over the composer
 * beside the chat, full screen, and as a windowed sheet. Geometry and the full screen flag choose
 * the presentation, which together with window, composer and theme gives a frame of box, radius,
 * surface, border and barrier. The second test blends and scales such frames, as a moving dock
 * needs. The functions under test are called with plain values, with no widget or loop behind
 * them.
 */
#include "state/files/dock_chrome_layout.h"

#include <gtest/gtest.h>

#include <optional>


namespace vessa {
namespace {

WindowMetrics window(double width, double height, double keyboard = 0, double safeLeft = 0, double safeRight = 0) {
  WindowMetrics metrics;
  metrics.width = width;
  metrics.height = height;
  metrics.keyboardInset = keyboard;
  metrics.safeLeft = safeLeft;
  metrics.safeRight = safeRight;
  return metrics;
}

TEST(DockChromeLayoutTest, each_presentation_has_its_box_radius_surface_and_barrier) {
  const auto theme = AppTheme::dark(defaultThemeSeed);
  const auto& scheme = theme.colorScheme;
  // The composer spans 500 to 660 in a window 700 high. A keyboard of 100 ends the free space at
  // 600, which leaves a height of 100. One of 300 ends it at 400, above the composer's top, so the
  // height stops at 0 instead of going negative.
  const KitRect composer{0, 500, 700, 160};
  const struct {
    const char* name;
    FileDockGeometry geometry;
    bool fullscreen;
    WindowMetrics window;
    std::optional<KitRect> composer;
    // Left, top, width, height. A windowed box in 1000 by 700 has side margins of 72 and keeps 60
    // above and 8 below: 1000 - 144 = 856 and 700 - 68 = 632. At 2000 wide the cap of 900 applies,
    // and (2000 - 900) / 2 puts the left edge at 550. With a left inset of 40 the width stays 856
    // but is centred in the remaining 960: 40 + 104 / 2 = 92.
    KitRect box;
    double radius;
    Argb surface;
    // 1 in the windowed cases and 0 in the others, so the loop also derives from it whether the
    // barrier takes taps and whether a border may appear.
    double sheet;
  } cases[] = {
      {"beside chat lies over the composer", FileDockGeometry::stack, false, window(700, 700), composer,
       {0, 500, 700, 160}, 16, scheme.surface, 0},
      {"beside chat ignores full screen", FileDockGeometry::stack, true, window(700, 700), composer,
       {0, 500, 700, 160}, 16, scheme.surface, 0},
      {"beside chat ends above the keyboard", FileDockGeometry::stack, false, window(700, 700, 100), composer,
       {0, 500, 700, 100}, 16, scheme.surface, 0},
      {"beside chat never ends above its top", FileDockGeometry::stack, false, window(700, 700, 300), composer,
       {0, 500, 700, 0}, 16, scheme.surface, 0},
      {"beside chat without a composer is empty", FileDockGeometry::stack, false, window(700, 700), std::nullopt,
       {0, 0, 0, 0}, 16, scheme.surface, 0},
      {"full screen keeps off the side insets", FileDockGeometry::sheet, true, window(1000, 700, 0, 10, 20),
       std::nullopt, {10, 0, 970, 700}, 0, theme.frameBackground, 0},
      {"windowed in a wide window", FileDockGeometry::sheet, false, window(1000, 700), std::nullopt,
       {72, 60, 856, 632}, 24, AppTheme::overlaySurfaceColor(scheme), 1},
      {"windowed is at most 900 wide", FileDockGeometry::sheet, false, window(2000, 900), std::nullopt,
       {550, 60, 900, 832}, 24, AppTheme::overlaySurfaceColor(scheme), 1},
      {"windowed in a narrow short window", FileDockGeometry::sheet, false, window(400, 450), std::nullopt,
       {16, 8, 368, 434}, 24, AppTheme::overlaySurfaceColor(scheme), 1},
      {"windowed stays above the keyboard", FileDockGeometry::sheet, false, window(1000, 700, 200), std::nullopt,
       {72, 60, 856, 432}, 24, AppTheme::overlaySurfaceColor(scheme), 1},
      {"windowed is centred between the safe insets", FileDockGeometry::sheet, false, window(1000, 700, 0, 40, 0),
       std::nullopt, {92, 60, 856, 632}, 24, AppTheme::overlaySurfaceColor(scheme), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto presentation = dockChromePresentation(c.geometry, c.fullscreen);
    const auto frame = dockChromeFrame(presentation, c.window, c.composer, theme);
    EXPECT_EQ(frame.box, c.box);
    EXPECT_EQ(frame.cornerRadius, c.radius);
    EXPECT_EQ(frame.surface, c.surface);
    EXPECT_EQ(frame.sheet, c.sheet);
    EXPECT_EQ(dockBarrierTakesTaps(presentation), c.sheet == 1) << "only the windowed sheet's barrier parks";
    // Whether a windowed sheet has a border depends on the colour scheme, so the expectation asks
    // the theme instead of fixing an answer.
    EXPECT_EQ(frame.border.has_value(), c.sheet == 1 && AppTheme::overlayBorder(scheme).has_value());
  }
}

TEST(DockChromeLayoutTest, a_change_moves_box_radius_surface_and_barrier_together) {
  const auto theme = AppTheme::light(defaultThemeSeed);
  const auto from = dockChromeFrame(DockChromePresentation::windowed, window(1000, 700), std::nullopt, theme);
  const auto to = dockChromeFrame(DockChromePresentation::fullScreen, window(1000, 700), std::nullopt, theme);
  // With equal surfaces the checks on the blended colour below could not hold, so the theme must
  // tell the two apart.
  ASSERT_NE(from.surface, to.surface);
  // Both ends must come back exactly, without rounding, so that a finished change equals the frame
  // it was heading for.
  EXPECT_EQ(interpolate(from, to, 0), from);
  EXPECT_EQ(interpolate(from, to, 1), to);
  const auto half = interpolate(from, to, 0.5);
  // Halfway between {72, 60, 856, 632} and {0, 0, 1000, 700}. The radius goes from 24 to 0 and the
  // barrier from 1 to 0, which gives 12 and 0.5.
  EXPECT_EQ(half.box, (KitRect{36, 30, 928, 666}));
  EXPECT_EQ(half.cornerRadius, 12);
  EXPECT_EQ(half.sheet, 0.5);
  EXPECT_NE(half.surface, from.surface);
  EXPECT_NE(half.surface, to.surface);
  // Scaling multiplies the position as well as the size: 72 becomes 144 and 856 becomes 1712.
  EXPECT_EQ(scaled(from, 2).box, (KitRect{144, 120, 1712, 1264}));
  EXPECT_EQ(scaled(from, 2).cornerRadius, 48);
}

}  // namespace
}  // namespace vessa
