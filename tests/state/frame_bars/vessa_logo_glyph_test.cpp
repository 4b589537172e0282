/*
 * Checks that the logo glyph is loaded from an assets folder, kept, and painted as a shape in a
 * given colour. A small PNG is written to a temporary folder, loaded and painted on a fresh
 * surface, where one pixel inside and one outside the shape are read back.
 */
#include "state/frame_bars/vessa_logo_glyph.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Straight (not premultiplied) ARGB of one pixel.
std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  // Pending drawing has to be flushed before the memory is read directly. Cairo stores this format
  // premultiplied, which equals the straight value for the fully opaque and fully clear pixels
  // read here.
  cairo_surface_flush(surface);
  const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// A 16 square glyph whose left half is opaque red and right half clear.
void writeGlyph(const std::filesystem::path& assets) {
  std::filesystem::create_directories(assets / "icons");
  cairo_surface_t* glyph = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(glyph);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 8, 16);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(glyph, (assets / "icons" / "logo_glyph.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(glyph);
}

TEST(VessaLogoGlyph, the_glyphs_shape_is_drawn_in_the_given_colour_and_a_missing_file_draws_nothing) {
  test::TempDir assets;
  writeGlyph(assets.path());
  test::TempDir empty;
  test::LogCapture log;
  cairo_surface_t* glyph = vessaLogoGlyph(assets.path());
  ASSERT_NE(glyph, nullptr);
  // The pointer is shared between calls, so the test does not destroy it.
  EXPECT_EQ(vessaLogoGlyph(assets.path()), glyph) << "read once";
  EXPECT_EQ(vessaLogoGlyph(empty.path()), nullptr);

  for (cairo_surface_t* drawn : {glyph, static_cast<cairo_surface_t*>(nullptr)}) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(target);
    paintVessaLogoGlyph(cr, drawn, 32, 0xff2060a0);
    cairo_destroy(cr);
    // Scaled from 16 to 32, the red half covers x from 0 to 15, so x = 4 is inside and x = 28
    // outside. A null glyph leaves the target clear.
    EXPECT_EQ(pixel(target, 4, 16), drawn ? 0xff2060a0u : 0u) << "inside the shape, recoloured";
    EXPECT_EQ(pixel(target, 28, 16), 0u) << "outside the shape";
    cairo_surface_destroy(target);
  }
}

}  // namespace
}  // namespace vessa
