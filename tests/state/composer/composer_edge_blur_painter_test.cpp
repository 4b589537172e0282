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

const std::filesystem::path goldens = VESSA_TESTS_DIR "/state/composer/goldens";

TEST(ComposerEdgeBlurPainterTest, the_strips_reach_less_high_and_blur_more_towards_the_bottom) {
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

}  // namespace
}  // namespace vessa
