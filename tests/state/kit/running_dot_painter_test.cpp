/*
 * Paints one dot on an empty surface and samples single pixels at the centre, in the ring and
 * outside it.
 */
#include "state/kit/running_dot_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace vessa {
namespace {

// Premultiplied ARGB of an opaque or empty pixel.
std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  // The stride is in bytes, so the row is found before the cast to 32-bit pixels.
  auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

TEST(RunningDot, a_success_dot_inside_its_ring_and_nothing_beyond) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(surface);
  paintRunningDot(cr, 10, 10, 8, 0xFF00C853, 0xFF202020);
  cairo_destroy(cr);

  EXPECT_EQ(pixelAt(surface, 10, 10), 0xFF00C853u) << "the dot's centre";
  // The ring spans 4 to 5.5 from the centre at 10. Pixel 14 covers 4 to 5 and lies fully inside
  // it, while pixel 17 starts at 7.
  EXPECT_EQ(pixelAt(surface, 14, 10), 0xFF202020u) << "within the 1.5 ring outside the 4 radius";
  EXPECT_EQ(pixelAt(surface, 17, 10), 0u) << "beyond the ring";
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace vessa
