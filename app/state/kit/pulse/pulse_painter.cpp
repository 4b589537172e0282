/*
 * Draws animated progress marks with cairo from the values passed in and keeps nothing between
 * frames. The two icon painters move the origin to the middle of the box, turn or scale there, and
 * paint the glyph back by half its measured size, so it stays centred. The sweep fills a track and
 * lays a gradient band over it.
 */
#include "state/kit/pulse/pulse_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "theme/cairo_owned.h"

namespace vessa {

void paintPulseSpinner(cairo_t* cr, double size, Argb color, double phase) {
  auto glyph = KitText::icon(cr, KitIcon::progressActivity, size);
  cairo_save(cr);
  cairo_translate(cr, size / 2, size / 2);
  cairo_rotate(cr, phase * 2 * M_PI);
  glyph.paint(cr, -glyph.width() / 2, -glyph.height() / 2, color);
  cairo_restore(cr);
}

void paintBreathingIcon(cairo_t* cr, KitIcon icon, double size, Argb color, double scale, double opacity) {
  auto glyph = KitText::icon(cr, icon, size);
  cairo_save(cr);
  cairo_translate(cr, size / 2, size / 2);
  cairo_scale(cr, scale, scale);
  glyph.paint(cr, -glyph.width() / 2, -glyph.height() / 2, color, opacity);
  cairo_restore(cr);
}

void paintSweep(cairo_t* cr, double width, double height, Argb color, Argb track, double phase, bool stalled) {
  cairo_save(cr);
  setSourceArgb(cr, track);
  cairo_rectangle(cr, 0, 0, std::max(0.0, width), height);
  cairo_fill(cr);
  if (width > 0 && !stalled) {
    const double bandWidth = 0.45 * width;
    // The band travels from just outside the left edge to just outside the right: for a width of
    // 100, left runs from -45 to 100.
    const double left = -0.45 * width + 1.45 * width * phase;
    const CairoPatternPtr band(cairo_pattern_create_linear(left, 0, left + bandWidth, 0));
    auto stop = [&](double offset, double alpha) {
      cairo_pattern_add_color_stop_rgba(band.get(), offset, ((color >> 16) & 0xFF) / 255.0,
                                        ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0, alpha);
    };
    stop(0, 0);
    stop(0.5, 1);
    stop(1, 0);
    // Cuts the band to the track by hand: with width 100 and left -20 it fills 0 to 25.
    cairo_rectangle(cr, std::max(0.0, left), 0, std::min(width, left + bandWidth) - std::max(0.0, left), height);
    cairo_set_source(cr, band.get());
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace vessa
