/*
 * Chooses the shape and colours of chat bubbles and paints them with cairo. The choosing functions
 * fill a BubbleDecoration from the colour scheme, and paintBubbleDecoration() draws whichever of
 * fill and border is set, the border on top.
 */
#include "state/chat_bubbles/bubble_decoration.h"

#include <cairo.h>

#include <algorithm>

namespace vessa {

BubbleCornerRadii chatBubbleRadius(bool isUser) {
  constexpr double round = 14, speaker = 4;
  // The values are positional: the tight corner is second for the user and first for everyone
  // else.
  if (isUser) return {round, speaker, round, round};
  return {speaker, round, round, round};
}

BubbleDecoration chatBubbleDecoration(const ColorScheme& scheme, bool isUser) {
  BubbleDecoration decoration;
  decoration.radii = chatBubbleRadius(isUser);
  if (isUser) {
    decoration.fill = scheme.primaryContainer;
  } else {
    // No fill is set, so the surface behind the bubble shows through inside the outline.
    decoration.border = BorderSide{0.7, scheme.outlineVariant};
  }
  return decoration;
}

BubbleDecoration chatPeerBubbleDecoration(const ColorScheme& scheme) {
  BubbleDecoration decoration;
  decoration.radii = chatBubbleRadius(false);
  // Deeper on a dark surface, lighter over a light one, so it reads as a
  // tint of the chat rather than a block of colour in both.
  decoration.fill = scheme.isDark() ? lerpColor(scheme.tertiaryContainer, 0xFF000000, 0.15)
                                    : withOpacity(scheme.tertiaryContainer, 0.7);
  return decoration;
}

namespace {

void roundedPath(cairo_t* cr, const KitRect& rect, const BubbleCornerRadii& radii) {
  roundedRectangle(cr, rect, radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft);
}

}  // namespace

void paintBubbleDecoration(cairo_t* cr, const KitRect& rect, const BubbleDecoration& decoration) {
  if (rect.width <= 0 || rect.height <= 0) return;
  cairo_save(cr);
  if (decoration.fill) {
    // cairo_fill() consumes the path, so the border has to build its own.
    roundedPath(cr, rect, decoration.radii);
    setSourceArgb(cr, *decoration.fill);
    cairo_fill(cr);
  }
  if (decoration.border && decoration.border->width > 0) {
    // A stroke is centred on its path, so the path moves in by half the width to keep the line
    // inside the rectangle. A width of 0.7 insets by 0.35 and turns a radius of 14 into 13.65,
    // which keeps the curves parallel. The clamps stop a tiny bubble from getting negative sizes.
    const double half = decoration.border->width / 2;
    const KitRect inner{rect.x + half, rect.y + half, std::max(0.0, rect.width - 2 * half),
                        std::max(0.0, rect.height - 2 * half)};
    auto radii = decoration.radii;
    for (double* corner : {&radii.topLeft, &radii.topRight, &radii.bottomLeft, &radii.bottomRight}) {
      *corner = std::max(0.0, *corner - half);
    }
    roundedPath(cr, inner, radii);
    setSourceArgb(cr, decoration.border->color);
    cairo_set_line_width(cr, decoration.border->width);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace vessa
