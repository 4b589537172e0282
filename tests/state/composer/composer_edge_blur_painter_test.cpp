/*
 * Checks how the composer's edge blur is split into strips and what it paints. The first test
 * compares computed strips; the others build a backdrop surface, hand it to paintComposerEdgeBlur
 * and judge the result. Striped backdrops let rowContrast put a number on sharpness, while golden
 * images pin the look, also for noise and for a null backdrop. A painting test owns its backdrop
 * and destroys it only after the last golden callback has used it.
 */
#include "state/composer/composer_edge_blur_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "support/golden_image.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/composer/goldens";

TEST(ComposerEdgeBlurPainterTest, the_strips_reach_less_high_and_blur_more_towards_the_bottom) {
  // The heights are 4/4, 3/4, 2/4 and 1/4 of the first argument, and the blur doubles from strip
  // to strip until it equals the second: 1, 2, 4, 8.
  EXPECT_EQ(composerEdgeBlurStrips(8, 8), (std::array<EdgeBlurStrip, 4>{EdgeBlurStrip{8, 1}, EdgeBlurStrip{6, 2},
                                                                       EdgeBlurStrip{4, 4}, EdgeBlurStrip{2, 8}}));
  EXPECT_EQ(composerEdgeBlurStrips(16, 4)[3], (EdgeBlurStrip{4, 4}));
}

// Black and white columns eight pixels wide: how sharp a row still is shows
// how strongly it was blurred.
constexpr int kWidth = 256, kHeight = 8;

cairo_surface_t* stripes() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int x = 0; x < kWidth; x += 16) cairo_rectangle(cr, x, 0, 8, kHeight);
  cairo_fill(cr);
  cairo_destroy(cr);
  return surface;
}

// The spread of green levels in row `y` of the band painted over white.
int rowContrast(cairo_surface_t* painted, int y) {
  cairo_surface_flush(painted);
  const auto* row =
      reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(painted) + y * cairo_image_surface_get_stride(painted));
  int low = 255, high = 0;
  // Skips 64 pixels at either side, where the blur runs into the end of the backdrop; the 128 left
  // still span eight black and white pairs.
  for (int x = 64; x < kWidth - 64; ++x) {
    const int green = static_cast<int>((row[x] >> 8) & 0xFF);
    low = std::min(low, green);
    high = std::max(high, green);
  }
  return high - low;
}

TEST(ComposerEdgeBlurPainterTest, what_lies_behind_blurs_more_the_lower_the_row_and_fades_into_the_surface) {
  const Argb surface = AppTheme::light(0xFF4682B4).colorScheme.surface;
  cairo_surface_t* backdrop = stripes();
  cairo_surface_t* painted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(painted);
  paintComposerEdgeBlur(cr, backdrop, kWidth, kHeight, 8, 1, surface);
  cairo_destroy(cr);

  // Strips 8, 6, 4 and 2 high that stand on the bottom edge begin at rows 0, 2, 4 and 6, so row 0
  // lies in one of them, row 4 in three and row 7 in all four.
  const int top = rowContrast(painted, 0), middle = rowContrast(painted, 4), bottom = rowContrast(painted, 7);
  EXPECT_GT(top, middle);
  EXPECT_GT(middle, bottom);
  EXPECT_LT(bottom, 20) << "the strongest blur leaves the stripes nearly even";
  EXPECT_GT(top, 150) << "the lightest blur keeps them visible";
  cairo_surface_destroy(painted);

  EXPECT_TRUE(test::matchesGolden(goldens / "composer_edge_blur_stripes.png", kWidth, kHeight, [&](cairo_t* golden) {
    paintComposerEdgeBlur(golden, backdrop, kWidth, kHeight, 8, 1, surface);
  }));
  EXPECT_TRUE(test::matchesGolden(goldens / "composer_edge_blur_nothing_behind.png", kWidth, kHeight,
                                  [&](cairo_t* golden) {
                                    paintComposerEdgeBlur(golden, nullptr, kWidth, kHeight, 8, 1, surface);
                                  }));
  cairo_surface_destroy(backdrop);
}

// Translucent noise, a new value in every pixel: a lane, an edge or a
// rounding the blur gets wrong shows in the levels.
cairo_surface_t* noise(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned seed = 7;
  const auto next = [&] {
    // Unsigned arithmetic wraps on overflow, which this generator relies on; bits 16 to 23 are
    // returned because its low bits repeat after short cycles.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xFF;
  };
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < width; ++x) {
      const unsigned alpha = next();
      // Cairo's ARGB32 holds premultiplied colour, so no channel may exceed alpha: a value of 200
      // under alpha 128 is stored as 200 * 128 / 255 = 100.
      row[x] = alpha << 24 | next() * alpha / 255 << 16 | next() * alpha / 255 << 8 | next() * alpha / 255;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

TEST(ComposerEdgeBlurPainterTest, the_band_over_noise_keeps_every_level_at_any_width_and_scale) {
  struct Case {
    int width;
    int scale;
    const char* golden;
  };
  const Argb surface = AppTheme::light(0xFF4682B4).colorScheme.surface;
  // Width 1 leaves no neighbour at either side, and 13 is no multiple of 4 or 8, so pixels handled
  // in groups leave a remainder.
  for (const Case& c : {Case{1, 1, "composer_edge_blur_noise_1.png"}, Case{13, 1, "composer_edge_blur_noise_13.png"},
                        Case{13, 2, "composer_edge_blur_noise_13_at_2x.png"}}) {
    cairo_surface_t* backdrop = noise(c.width * c.scale, kHeight * c.scale);
    EXPECT_TRUE(test::matchesGolden(
        goldens / c.golden, c.width * c.scale, kHeight * c.scale,
        [&](cairo_t* golden) {
          // The backdrop is sized in device pixels, 26 by 16 for the last case, while the painter
          // gets the logical 13 by 8 and the scale.
          cairo_scale(golden, c.scale, c.scale);
          paintComposerEdgeBlur(golden, backdrop, c.width, kHeight, 8, c.scale, surface);
        },
        0))
        << c.golden;
    cairo_surface_destroy(backdrop);
  }
}

}  // namespace
}  // namespace vessa
