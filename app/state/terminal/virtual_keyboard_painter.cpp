/*
 * Draws the keys and the accent popup with cairo, working from a key's data and a rectangle. A key
 * is painted from the back forwards: its body, the faint hint at the top if it has one, then the
 * main label, with text taking precedence over an icon in both places. Icons are paths in a unit
 * square around the origin, which paintKbIcon moves and scales into place. KbKeyTexts keeps
 * laid-out text between paints. The popup's card has to be painted before its cells, since an
 * unpressed cell draws just its text.
 */
#include "state/terminal/virtual_keyboard_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace vessa {
namespace {

using Point = std::pair<double, double>;

// The hint sits this far below the top of the key; the main label then sits
// below the centre, at this part of the way to the bottom edge.
constexpr double kHintTop = 3;
constexpr double kLabelDrop = 0.34;
constexpr double kHintOpacity = 0.5;

// A path through `points`, given in units of the icon's size around its centre.
void polyline(cairo_t* cr, std::initializer_list<Point> points, bool close = false) {
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) {
      // Moving starts a new subpath, so several polylines can be gathered and stroked together
      // without a line joining them.
      cairo_move_to(cr, x, y);
      first = false;
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  // Closing gives the first corner a proper join; ending on the same point would leave two line
  // caps there.
  if (close) cairo_close_path(cr);
}

void arrowUp(cairo_t* cr) {
  // y grows downwards, so the tip is at the negative end.
  polyline(cr, {{0, 0.36}, {0, -0.34}});
  polyline(cr, {{-0.28, -0.08}, {0, -0.36}, {0.28, -0.08}});
}

void shiftOutline(cairo_t* cr, double top, double bottom) {
  // The head is 0.76 wide and 0.38 high, the stem 0.34 wide and reaching down to `bottom`.
  polyline(cr, {{0, top}, {0.38, top + 0.38}, {0.17, top + 0.38}, {0.17, bottom}, {-0.17, bottom},
                {-0.17, top + 0.38}, {-0.38, top + 0.38}},
           true);
}

void paintPaths(cairo_t* cr, KbIcon icon) {
  switch (icon) {
    case KbIcon::none: return;
    case KbIcon::arrowUp:
    case KbIcon::arrowDown:
    case KbIcon::arrowLeft:
    case KbIcon::arrowRight: {
      // In units of pi, clockwise on screen. For the right arrow a quarter turn takes the tip from
      // (0, -0.36) to (0.36, 0).
      const double turn = icon == KbIcon::arrowUp     ? 0
                          : icon == KbIcon::arrowRight ? 0.5
                          : icon == KbIcon::arrowDown  ? 1
                                                       : 1.5;
      cairo_rotate(cr, turn * M_PI);
      arrowUp(cr);
      break;
    }
    case KbIcon::shift: shiftOutline(cr, -0.38, 0.36); break;
    case KbIcon::capsLock:
      shiftOutline(cr, -0.42, 0.16);
      // Stroking also clears the path, so the fill below covers the bar alone and not the arrow.
      // The arrow ends at 0.16 to leave room for the bar, which runs from 0.27 to 0.38.
      cairo_stroke(cr);
      cairo_rectangle(cr, -0.17, 0.27, 0.34, 0.11);
      cairo_fill(cr);
      return;
    case KbIcon::backspace:
      polyline(cr, {{-0.44, 0}, {-0.2, -0.3}, {0.44, -0.3}, {0.44, 0.3}, {-0.2, 0.3}}, true);
      polyline(cr, {{-0.02, -0.12}, {0.22, 0.12}});
      polyline(cr, {{-0.02, 0.12}, {0.22, -0.12}});
      break;
    case KbIcon::clearAll:
      // Three lines of equal length, each set 0.09 further left than the one above, which gives
      // the slant.
      polyline(cr, {{-0.24, -0.26}, {0.42, -0.26}});
      polyline(cr, {{-0.33, 0}, {0.33, 0}});
      polyline(cr, {{-0.42, 0.26}, {0.24, 0.26}});
      break;
    case KbIcon::enter:
      polyline(cr, {{0.36, -0.32}, {0.36, 0.1}, {-0.36, 0.1}});
      polyline(cr, {{-0.14, -0.12}, {-0.36, 0.1}, {-0.14, 0.32}});
      break;
    case KbIcon::newLine:
      polyline(cr, {{-0.3, -0.36}, {-0.3, 0.12}, {0.36, 0.12}});
      polyline(cr, {{0.14, -0.1}, {0.36, 0.12}, {0.14, 0.34}});
      break;
    case KbIcon::swap:
      // Two arrows crossing paths: the upper to the right, the lower to the left.
      polyline(cr, {{-0.36, -0.2}, {0.36, -0.2}});
      polyline(cr, {{0.2, -0.36}, {0.36, -0.2}, {0.2, -0.04}});
      polyline(cr, {{0.36, 0.2}, {-0.36, 0.2}});
      polyline(cr, {{-0.2, 0.04}, {-0.36, 0.2}, {-0.2, 0.36}});
      break;
  }
  cairo_stroke(cr);
}

}  // namespace

void paintKbIcon(cairo_t* cr, KbIcon icon, double x, double y, double size, Argb color, double opacity) {
  if (icon == KbIcon::none) return;
  // Keeps the scale, the line settings and any rotation made by paintPaths from reaching what is
  // drawn next.
  cairo_save(cr);
  setSourceArgb(cr, color, opacity);
  cairo_translate(cr, x, y);
  // The scale applies to the pen too, hence the division by size below. At size 20 the width is 2
  // / 20 = 0.1 units, or 2 pixels; at size 10 the minimum of 1.2 holds, as 0.12 units.
  cairo_scale(cr, size, size);
  // The path is in units of the size; the stroke stays about 2 pixels wide.
  cairo_set_line_width(cr, std::max(1.2, size / 10) / size);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  paintPaths(cr, icon);
  cairo_restore(cr);
}

const KitText* KbKeyTexts::lay(cairo_t* cr, Laid& slot, const std::optional<std::string>& text,
                               const KitTextStyle& style) {
  // Null tells paintKbKey to draw the icon instead.
  if (!text) return nullptr;
  // Text is laid out again only when it or one of these style fields differs. Colour is given at
  // painting, so pressing a key costs no new layout. The returned pointer refers into the slot and
  // holds until that slot is laid again.
  const bool same = slot.laid && slot.text == *text && slot.style.family == style.family &&
                    slot.style.size == style.size && slot.style.lineHeight == style.lineHeight;
  if (!same) {
    slot.text = *text;
    slot.style = style;
    slot.laid.emplace(cr, *text, style);
  }
  return &*slot.laid;
}

const KitText* KbKeyTexts::label(cairo_t* cr, const KbKey& key, const std::string& fontFamily) {
  // Label and hint have separate slots, so a key showing both does not push one out with the
  // other. An object shared by keys with different labels would lay out text again at each change
  // of key.
  return lay(cr, label_, key.label,
             {.family = fontFamily, .size = key.smallLabel ? kbSmallLabelSize : kbLabelSize});
}

const KitText* KbKeyTexts::hint(cairo_t* cr, const KbKey& key, const std::string& fontFamily) {
  return lay(cr, hint_, key.hintLabel, {.family = fontFamily, .size = kbHintLabelSize, .lineHeight = 1});
}

void paintKbKey(cairo_t* cr, const KbKey& key, const KitRect& body, const KbPalette& palette, bool pressed,
                const std::string& fontFamily, KbKeyTexts& texts) {
  const auto colors = kbKeyColors(palette, key.look(), pressed);
  // Half the shorter side makes the ends fully round: a body 60 by 44 gets a radius of 22.
  roundedRectangle(cr, body, std::min(body.width, body.height) / 2);
  setSourceArgb(cr, colors.fill);
  cairo_fill(cr);

  const double centreX = body.x + body.width / 2;
  double centreY = body.y + body.height / 2;
  if (key.hasHint()) {
    if (const auto* hint = texts.hint(cr, key, fontFamily)) {
      hint->paint(cr, centreX - hint->width() / 2, body.y + kHintTop, colors.text, kHintOpacity);
    } else {
      // An icon is placed by its centre and text by its top, so half the icon's size is added to
      // start both at the same height.
      paintKbIcon(cr, key.hintIcon, centreX, body.y + kHintTop + kbHintIconSize / 2, kbHintIconSize, colors.text,
                  kHintOpacity);
    }
    // Makes room for the hint: in a body 44 high the centre moves down by 0.34 * 22, about 7.5.
    centreY += kLabelDrop * body.height / 2;
  }
  if (const auto* label = texts.label(cr, key, fontFamily)) {
    label->paint(cr, centreX - label->width() / 2, centreY - label->height() / 2, colors.text);
  } else {
    // A key with neither label nor icon paints nothing here, as paintKbIcon returns at once for
    // none.
    paintKbIcon(cr, key.icon, centreX, centreY, kbIconSize, colors.text);
  }
}

void paintAccentCard(cairo_t* cr, const KitRect& card, const KbPalette& palette, Argb shadow) {
  // Painted first and set 3 lower, so the card covers all but the shadow's edges.
  paintSoftShadow(cr, KitRect{card.x, card.y + 3, card.width, card.height}, kbAccentPopupRadius,
                  kbAccentPopupRadius, shadow, 0.22, kbAccentShadowReach - 4, 0);
  roundedRectangle(cr, card, kbAccentPopupRadius);
  setSourceArgb(cr, palette.keyFill);
  cairo_fill(cr);
}

void paintAccentCell(cairo_t* cr, const KitRect& cell, const std::string& accent, const KbPalette& palette,
                     bool pressed, const std::string& fontFamily) {
  if (pressed) {
    roundedRectangle(cr, cell, kbAccentPopupRadius);
    setSourceArgb(cr, palette.keyPressedFill);
    cairo_fill(cr);
  }
  // Laid out anew at each call, without the caching that key labels have. Text wider than the cell
  // gets a negative offset and spills equally on both sides.
  KitText text(cr, accent, {.family = fontFamily, .size = kbAccentSize});
  text.paint(cr, cell.x + (cell.width - text.width()) / 2, cell.y + (cell.height - text.height()) / 2,
             palette.keyText);
}

}  // namespace vessa
