/*
 * Paints the prompt box and the send button, and works out the box's look while it moves between
 * two states. The transition runs no timer: it derives the look from the time passed in, so a
 * moving box needs repeated calls with a fresh time.
 */
#include "state/composer/agent_composer_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "theme/status_colors.h"

namespace vessa {

namespace {

constexpr double kSendGlyph = 22;

}  // namespace

ComposerBubbleLook ComposerBubbleTransition::shownAt(MonoTime now) const {
  if (!target_) return from_;
  // Halfway, at 75 ms, t is 0.5 and eased is 1 - 0.125 = 0.875, so most of the change shows early.
  // The clamp holds the look on the target afterwards.
  const double t = std::clamp(std::chrono::duration<double>(now - start_) / kDuration, 0.0, 1.0);
  const double eased = 1 - std::pow(1 - t, 3);
  return {from_.focus + (target_->focus - from_.focus) * eased,
          from_.radius + (target_->radius - from_.radius) * eased};
}

ComposerBubbleLook ComposerBubbleTransition::at(const ComposerBubbleLook& target, MonoTime now) {
  if (!target_) {
    target_ = target;
    from_ = target;
    // Starting a full duration in the past makes moving() false at once.
    start_ = now - kDuration;
    return target;
  }
  if (target != *target_) {
    // Must come before target_ and start_ change, because shownAt reads both. A turn halfway then
    // continues from the look showing, without a jump.
    from_ = shownAt(now);
    target_ = target;
    start_ = now;
  }
  return shownAt(now);
}

void paintComposerBubble(cairo_t* cr, const KitRect& box, const ComposerBubbleLook& look, const ColorScheme& colors) {
  cairo_save(cr);
  const double radius = look.radius;
  paintSoftShadow(cr, box, radius, radius, colors.shadow, 0.08, 5, 0);
  roundedRectangle(cr, box, radius);
  setSourceArgb(cr, colors.surfaceContainerLow);
  cairo_fill(cr);
  const Argb border = lerpColor(colors.outlineVariant, colors.primary, look.focus);
  // The border grows from 1 to 1.6 wide; at focus 0.5 it is 1.3.
  strokeRoundedBorder(cr, box, radius, border, 1 + 0.6 * look.focus);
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
  // Ink and opacity switch at once with looksActive, whereas the fill is whatever the caller
  // passes.
  glyph.paint(cr, half - glyph.width() / 2, half - glyph.height() / 2, ink, looksActive ? 1 : 0.38);
  cairo_restore(cr);
}

}  // namespace vessa
