#include "state/display_window/display_window_painter.h"

#include <cairo.h>

#include "theme/app_theme.h"

namespace vessa {

void paintDisplayWindowShadow(cairo_t* cr, const KitRect& window, const AppTheme& theme) {
  // Cairo has no blur: rings of falling strength spread over the blur width
  // read as one, at 12 % of the shadow colour in total.
  constexpr int kRings = 8;
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (int ring = kRings; ring >= 1; --ring) {
    const double spread = kDisplayShadowBlur * ring / kRings;
    const KitRect outer{window.x - spread, window.y - spread, window.width + 2 * spread, window.height + 2 * spread};
    roundedRectangle(cr, outer, kDisplayWindowRadius + spread);
    roundedRectangle(cr, window, kDisplayWindowRadius);
    setSourceArgb(cr, theme.colorScheme.shadow, 0.12 / kRings * 2 * (1 - (ring - 1.0) / kRings));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paintDisplayWindowFrame(cairo_t* cr, const KitRect& window, const AppTheme& theme) {
  roundedRectangle(cr, window, kDisplayWindowRadius);
  setSourceArgb(cr, theme.colorScheme.secondaryContainer);
  cairo_fill(cr);
}

}  // namespace vessa
