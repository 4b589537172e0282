/*
 * Draws a panel on its way between a page and a raised sheet, with frame.sheet as the measure of
 * progress. At 0 only the panel's fill is drawn; above 0 the barrier, the shadow and the border
 * come in with it. The backdrop goes first, then the panel's content, then the border, all from
 * one set of colours taken from the theme.
 */
#include "state/kit/overlays/morphing_chrome_painter.h"

#include <cairo.h>

#include "state/kit/kit_paint.h"
#include "theme/status_colors.h"

namespace vessa {

MorphingChromeColors morphingChromeColors(const AppTheme& theme) {
  return {AppTheme::overlaySurfaceColor(theme.colorScheme), theme.frameBackground,
          AppTheme::overlayBorder(theme.colorScheme)};
}

void morphingPanelPath(cairo_t* cr, const MorphingPanelFrame& frame) {
  roundedRectangle(cr, KitRect{frame.x, frame.y, frame.width, frame.height}, frame.cornerRadius);
}

void paintPanelShadow(cairo_t* cr, const KitRect& panel, double cornerRadius, double strength) {
  // Black at 30 %, 10 down, blurred over 24: rings of falling strength
  // stand in for the blur.
  constexpr int rings = 12;
  constexpr double blur = 24;
  for (int ring = rings; ring >= 1; --ring) {
    // The rings reach 12, 11, down to 1 px beyond the panel. At full strength each adds 0.025 of
    // black, which builds up to about 0.26 where all twelve overlap.
    const double spread = blur / 2 * ring / rings;
    const KitRect shadow{panel.x - spread, panel.y + 10 - spread, panel.width + 2 * spread,
                         panel.height + 2 * spread};
    setSourceArgb(cr, 0xFF000000, 0.3 * strength / rings);
    roundedRectangle(cr, shadow, cornerRadius + spread);
    cairo_fill(cr);
  }
}

void paintMorphingBackdrop(cairo_t* cr, double width, double height, const MorphingPanelFrame& frame,
                           const MorphingChromeColors& colors) {
  cairo_save(cr);
  if (frame.sheet > 0) {
    setSourceArgb(cr, AppTheme::overlayBarrierColor, frame.sheet);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    paintPanelShadow(cr, KitRect{frame.x, frame.y, frame.width, frame.height}, frame.cornerRadius, frame.sheet);
  }
  if (frame.width > 0 && frame.height > 0) {
    setSourceArgb(cr, lerpColor(colors.page, colors.surface, frame.sheet));
    morphingPanelPath(cr, frame);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paintMorphingBorder(cairo_t* cr, const MorphingPanelFrame& frame, const MorphingChromeColors& colors) {
  if (!colors.border || frame.sheet <= 0) return;
  // withOpacity replaces the alpha, so the border's own alpha is multiplied in by hand: 0x80 at
  // sheet 0.5 becomes 0x40.
  strokeRoundedBorder(cr, KitRect{frame.x, frame.y, frame.width, frame.height}, frame.cornerRadius,
                      withOpacity(colors.border->color, ((colors.border->color >> 24) / 255.0) * frame.sheet),
                      colors.border->width);
}

}  // namespace vessa
