#include "state/composer/agent_composer_painter.h"

#include <cairo.h>

#include <numbers>

namespace vessa {

namespace {

constexpr double kSendGlyph = 22;

}  // namespace

void paintComposerBubble(cairo_t* cr, const KitRect& box, double radius, bool focused, const ColorScheme& colors) {
  cairo_save(cr);
  paintSoftShadow(cr, box, radius, radius, colors.shadow, 0.08, 5, 0);
  roundedRectangle(cr, box, radius);
  setSourceArgb(cr, colors.surfaceContainerLow);
  cairo_fill(cr);
  strokeRoundedBorder(cr, box, radius, focused ? colors.primary : colors.outlineVariant, focused ? 1.6 : 1);
  cairo_restore(cr);
}

Argb composerSendFill(bool looksActive, const ColorScheme& colors) {
  return looksActive ? colors.primary : colors.surfaceContainerHighest;
}

void paintComposerSendButton(cairo_t* cr, Argb fill, bool looksActive, const ColorScheme& colors) {
  cairo_save(cr);
  const double half = kComposerSendButtonSize / 2;
  cairo_arc(cr, half, half, half, 0, 2 * std::numbers::pi);
  setSourceArgb(cr, fill);
  cairo_fill(cr);
  const KitText glyph = KitText::icon(cr, KitIcon::arrowUpward, kSendGlyph);
  const Argb ink = looksActive ? colors.onPrimary : colors.onSurface;
  glyph.paint(cr, half - glyph.width() / 2, half - glyph.height() / 2, ink, looksActive ? 1 : 0.38);
  cairo_restore(cr);
}

}  // namespace vessa
