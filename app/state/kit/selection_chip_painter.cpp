/*
 * Measures and paints a strip of text chips on an inverse surface. Layout and painting create
 * labels through the same helper, so the boxes match the text. The strip painter works in layers:
 * shadow and surface, then the chips, then the dividers between them.
 */
#include "state/kit/selection_chip_painter.h"

#include <cairo.h>

#include <cmath>

namespace vessa {
namespace {

constexpr double paddingX = 14, dividerWidth = 1, dividerHeight = 20, radius = 10;

KitText chipLabel(cairo_t* cr, const std::string& label, const std::string& family) {
  return KitText(cr, label, KitTextStyle{family, 14, 500});
}

}  // namespace

SelectionChipColors selectionChipColors(const ColorScheme& scheme) {
  // A scheme colour of 0 counts as not set; surface and foreground then fall back separately to
  // the ordinary pair, swapped.
  const Argb surface = scheme.inverseSurface != 0 ? scheme.inverseSurface : scheme.onSurface;
  const Argb foreground = scheme.onInverseSurface != 0 ? scheme.onInverseSurface : scheme.surface;
  return {surface, foreground, withOpacity(foreground, 0.2)};
}

SelectionChipLayout layoutSelectionChips(const std::vector<std::string>& labels, const std::string& fontFamily) {
  ScratchContext scratch;
  SelectionChipLayout layout;
  double x = 0;
  for (const auto& label : labels) {
    // A divider precedes each chip but the first. Chips 100 and 80 wide put the divider at 100,
    // the second chip at 101 and the total at 181; no labels give a width of 0.
    if (!layout.chips.empty()) {
      layout.dividers.push_back({x, 0, dividerWidth, selectionChipHeight});
      x += dividerWidth;
    }
    const double width = std::ceil(chipLabel(scratch.cr, label, fontFamily).width() + 2 * paddingX);
    layout.chips.push_back({x, 0, width, selectionChipHeight});
    x += width;
  }
  layout.width = x;
  return layout;
}

void paintSelectionChipSurface(cairo_t* cr, double width, double height, const SelectionChipColors& colors) {
  // Elevation 3: a soft shadow of black at 35 %, a little below the strip.
  constexpr int steps = 5;
  // Five stacked shapes stand in for a blur: their spreads run from 5 down to 1, and their overlap
  // darkens towards the strip.
  for (int i = steps; i >= 1; --i) {
    const double spread = i * (selectionChipShadowInset - 1) / steps;
    setSourceArgb(cr, 0xFF000000u, 0.35 / steps);
    roundedRectangle(cr, KitRect{-spread, -spread + 1.5, width + 2 * spread, height + 2 * spread}, radius + spread);
    cairo_fill(cr);
  }
  setSourceArgb(cr, colors.surface);
  roundedRectangle(cr, KitRect{0, 0, width, height}, radius);
  cairo_fill(cr);
}

void paintSelectionChipDivider(cairo_t* cr, const KitRect& box, const SelectionChipColors& colors) {
  setSourceArgb(cr, colors.divider);
  // In a box 44 high the divider starts 12 down.
  cairo_rectangle(cr, box.x, box.y + (box.height - dividerHeight) / 2, dividerWidth, dividerHeight);
  cairo_fill(cr);
}

void paintSelectionChip(cairo_t* cr, const std::string& label, const KitRect& box, const SelectionChipColors& colors,
                        const std::string& fontFamily, bool highlighted, bool focused) {
  if (highlighted || focused) {
    // Focus decides the tint when the chip is also highlighted.
    setSourceArgb(cr, colors.foreground, focused ? 0.12 : 0.08);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
  }
  auto text = chipLabel(cr, label, fontFamily);
  text.paint(cr, box.x + (box.width - text.width()) / 2, box.y + (box.height - text.height()) / 2, colors.foreground);
}

void paintSelectionChipStrip(cairo_t* cr, const std::vector<std::string>& labels, const SelectionChipColors& colors,
                             const std::string& fontFamily) {
  auto layout = layoutSelectionChips(labels, fontFamily);
  paintSelectionChipSurface(cr, layout.width, selectionChipHeight, colors);
  cairo_save(cr);
  roundedRectangle(cr, KitRect{0, 0, layout.width, selectionChipHeight}, radius);
  // The clip comes after the surface, whose shadow lies outside this outline, and keeps the chips
  // and dividers within the rounded corners.
  cairo_clip(cr);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    paintSelectionChip(cr, labels[i], layout.chips[i], colors, fontFamily, false, false);
  }
  for (const auto& divider : layout.dividers) paintSelectionChipDivider(cr, divider, colors);
  cairo_restore(cr);
}

}  // namespace vessa
