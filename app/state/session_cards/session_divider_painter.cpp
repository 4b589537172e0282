/*
 * Draws two pieces of a session list straight onto a Cairo context, a centred label between two
 * hairlines and a round-cornered filter toggle, and builds the label's wording and glyph choice.
 * Both painters draw from the origin of the context they are given and bracket their work with
 * save and restore.
 */
#include "state/session_cards/session_divider_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"

namespace vessa {
namespace {

constexpr double kRuleOpacity = 0.12;
constexpr double kTextOpacity = 0.5;
constexpr double kTrailingOpacity = 0.4;
constexpr double kTrailingSize = 16;
constexpr double kTextGap = 8;
constexpr double kToggleIconSize = 20;
constexpr double kToggleInactiveRadius = 8;

}  // namespace

std::string sessionTimeDividerText(std::string_view label, int count) {
  return std::string(label) + " · " + std::to_string(count) + (count == 1 ? " session" : " sessions");
}

KitIcon pinnedHeaderGlyph(bool expanded) { return expanded ? KitIcon::keyboardArrowDown : KitIcon::unfoldMore; }

void paintSessionDivider(cairo_t* cr, double width, const std::string& text, std::optional<KitIcon> trailing,
                         const AppTheme& theme) {
  const ColorScheme& scheme = theme.colorScheme;
  // The 4 is the gap between text and glyph, so a trailing icon takes 20 in all. At width 400 the
  // text may then use 400 * 0.8 - 20 = 300.
  const double trailingWidth = trailing ? kTrailingSize + 4 : 0;
  KitText label(cr, text, KitTextStyle{theme.fontFamily, 12, 500});
  label.setWidth(std::max(0.0, width * 0.8 - trailingWidth), 1);
  const double blockWidth = label.width() + trailingWidth;
  const double left = std::round((width - blockWidth) / 2);
  const double middle = std::floor(kSessionDividerHeight / 2);
  cairo_save(cr);
  setSourceArgb(cr, scheme.onSurface, kRuleOpacity);
  // With width 400, a label 100 wide and an icon, the block is 120 and starts at 140. This rule
  // runs from 0 to 132, the next from 268 to 400. The clamp keeps a narrow width from giving a
  // negative length.
  cairo_rectangle(cr, 0, middle, std::max(0.0, left - kTextGap), 1);
  cairo_rectangle(cr, left + blockWidth + kTextGap, middle, std::max(0.0, width - left - blockWidth - kTextGap), 1);
  cairo_fill(cr);
  label.paint(cr, left, (kSessionDividerHeight - label.height()) / 2, scheme.onSurface, kTextOpacity);
  if (trailing) {
    const auto glyph = KitText::icon(cr, *trailing, kTrailingSize);
    glyph.paint(cr, left + label.width() + 4, (kSessionDividerHeight - glyph.height()) / 2, scheme.onSurface,
                kTextOpacity * kTrailingOpacity);
  }
  cairo_restore(cr);
}

void paintFilterToggle(cairo_t* cr, KitIcon filled, KitIcon outlined, double activeness, const ColorScheme& scheme) {
  const double t = std::clamp(activeness, 0.0, 1.0);
  const double size = kFilterToggleSize;
  cairo_save(cr);
  if (t > 0) {
    // Pill-shaped when active: the radius reaches half the size.
    const double radius = kToggleInactiveRadius + (size / 2 - kToggleInactiveRadius) * t;
    setSourceArgb(cr, scheme.tertiaryContainer, t);
    roundedRectangle(cr, {0, 0, size, size}, radius);
    cairo_fill(cr);
  }
  const bool active = t >= 0.5;
  const Argb color = active ? scheme.onTertiaryContainer : scheme.primary;
  const auto glyph = KitText::icon(cr, active ? filled : outlined, kToggleIconSize);
  glyph.paint(cr, (size - glyph.width()) / 2, (size - glyph.height()) / 2, color);
  cairo_restore(cr);
}

}  // namespace vessa
