#pragma once

#include <cairo.h>

#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"

namespace vessa {

// An icon of the kit's font as markdown draws it beside text.
struct MarkdownIconStyle {
  KitIcon icon = KitIcon::info;
  double size = 14;
  Argb color = 0xFF000000;
  // 0 outlined, 1 filled: the nearer of the glyph's forms.
  double fill = 0;
  bool operator==(const MarkdownIconStyle&) const = default;
};

// The glyphs sit high in their em box; drawn this much lower than their
// place they line up with the text's baseline. Layout keeps the place.
inline constexpr double markdownIconDrop = 2;

// Paints the icon in the `size` square whose top left corner is at (x, y),
// centred, `markdownIconDrop` lower.
void paintMarkdownIcon(cairo_t* cr, const MarkdownIconStyle& icon, double x, double y);

// A task checkbox: a filled checked box, or an empty outline.
MarkdownIconStyle taskCheckboxIcon(bool checked, double size, Argb color);

}  // namespace vessa
