/*
 * Measures that a band laid over striped content blurs it, and more strongly towards the bottom.
 * The window is drawn into an image in memory, and the difference between the brightest and
 * darkest pixel of a row stands for sharpness: high for crisp black and white stripes, low for an
 * even grey.
 */
#include "ui/composer/composer_edge_blur.h"

#include <cairo.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdint>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// Black and white columns eight pixels wide under a band at the bottom of
// an overlay, as the timeline places it above the composer.
class ComposerEdgeBlurTest : public test::GtkTest {
 protected:
  static bool stripes(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_source_rgb(0, 0, 0);
    // The pattern repeats every 16 pixels: black from 0 to 7, white from 8 to 15.
    for (int x = 0; x < width; x += 16) cr->rectangle(x, 0, 8, height);
    cr->fill();
    return true;
  }
  // The spread of green levels along row `y` of the window's picture.
  static int rowContrast(cairo_surface_t* picture, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read. The stride
    // counts bytes, hence it is added before the cast to pixels.
    cairo_surface_flush(picture);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                        y * cairo_image_surface_get_stride(picture));
    int low = 255, high = 0;
    // The 128 pixels in the middle span eight full stripe pairs and keep clear of the side edges.
    for (int x = 64; x < 192; ++x) {
      const int green = static_cast<int>((row[x] >> 8) & 0xFF);
      low = std::min(low, green);
      high = std::max(high, green);
    }
    return high - low;
  }
};

TEST_F(ComposerEdgeBlurTest, the_band_blurs_the_content_under_it_more_towards_its_bottom) {
  Gtk::Window window;
  window.set_default_size(256, 100);
  Gtk::Overlay overlay;
  Gtk::DrawingArea content;
  content.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>& cr) {
    return stripes(cr, content.get_allocated_width(), content.get_allocated_height());
  });
  ui::ComposerEdgeBlur band(content, [] { return AppTheme::light(0xFF4682B4); });
  overlay.add(content);
  overlay.add_overlay(band);
  overlay.set_overlay_pass_through(band, true);
  window.add(overlay);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return band.get_mapped() && band.get_allocated_height() == 8; }));
  EXPECT_EQ(band.get_allocated_width(), 256);
  int x = -1, y = -1;
  ASSERT_TRUE(band.translate_coordinates(content, 0, 0, x, y));
  // The band is 8 high in a window of 100, so it starts at 100 - 8 = 92.
  EXPECT_EQ(y, 92) << "along the lower edge";

  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 100);
  cairo_t* cr = cairo_create(picture);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  EXPECT_GT(rowContrast(picture, 80), 250) << "above the band the content is sharp";
  EXPECT_LT(rowContrast(picture, 99), 20) << "at its bottom the stripes are nearly even";
  // Rows 92 and 97 both lie within the band, so this compares its top with a row further down.
  EXPECT_GT(rowContrast(picture, 92), rowContrast(picture, 97));
  cairo_surface_destroy(picture);
}

}  // namespace
}  // namespace vessa
