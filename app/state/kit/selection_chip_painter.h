#pragma once

#include <string>
#include <vector>

#include "state/kit/kit_paint.h"
#include "theme/color_scheme.h"

namespace vessa {

struct SelectionChipColors {
  Argb surface = 0;
  Argb foreground = 0;
  Argb divider = 0;
};
// The inverse surface and the colour drawn on it; dividers at 20 %.
SelectionChipColors selectionChipColors(const ColorScheme& scheme);

// The strip holds its chips 44 high, each as wide as its one-line label plus
// 14 on either side, with a divider 1 wide between two chips.
inline constexpr double selectionChipHeight = 44;
// Room kept around the strip for its shadow.
inline constexpr double selectionChipShadowInset = 6;

struct SelectionChipLayout {
  std::vector<KitRect> chips;
  std::vector<KitRect> dividers;
  double width = 0;
};
SelectionChipLayout layoutSelectionChips(const std::vector<std::string>& labels, const std::string& fontFamily);

// The strip's rounded surface over its shadow; the shadow spills up to the
// inset beyond the `width` × `height` box at the origin.
void paintSelectionChipSurface(cairo_t* cr, double width, double height, const SelectionChipColors& colors);
// A divider 20 high, centred in `box`.
void paintSelectionChipDivider(cairo_t* cr, const KitRect& box, const SelectionChipColors& colors);
// A chip's label centred in `box`, over a tint while hovered or focused.
void paintSelectionChip(cairo_t* cr, const std::string& label, const KitRect& box, const SelectionChipColors& colors,
                        const std::string& fontFamily, bool highlighted, bool focused);
// The whole strip at the origin, as the toolbar draws it.
void paintSelectionChipStrip(cairo_t* cr, const std::vector<std::string>& labels, const SelectionChipColors& colors,
                             const std::string& fontFamily);

}  // namespace vessa
