#include "state/kit/bars/app_bar_logo_painter.h"

#include <cairo.h>

namespace vessa {

void paintVessaAppBarLogo(cairo_t* cr, double size, Argb color) {
  // Drawn on a 16 grid and scaled, so the links keep their proportions at
  // any size.
  cairo_save(cr);
  cairo_scale(cr, size / 16, size / 16);
  setSourceArgb(cr, color);
  cairo_set_line_width(cr, 2);
  roundedRectangle(cr, KitRect{1.5, 4.5, 8, 7}, 3.5);
  cairo_stroke(cr);
  roundedRectangle(cr, KitRect{6.5, 4.5, 8, 7}, 3.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace vessa
