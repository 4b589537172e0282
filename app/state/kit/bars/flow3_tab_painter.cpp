/*
 * Measures and paints one tab of the tab bar, glyph over label. Layout and painting share the
 * label's style and the constants below, so a change to one of them moves both.
 */
#include "state/kit/bars/flow3_tab_painter.h"

#include <cairo.h>

#include <cmath>

namespace vessa {

namespace {

constexpr double iconSize = 18;
constexpr double gap = 4;
constexpr double indicatorHeight = 3;

KitText labelOf(cairo_t* cr, const Flow3TabPaint& paint) {
  return KitText(cr, paint.label, KitTextStyle{paint.fontFamily, 14, 500});
}

}  // namespace

void paintFlow3TabIndicator(cairo_t* cr, const KitRect& area, Argb color) {
  if (area.width <= 0 || area.height <= 0) return;
  cairo_save(cr);
  setSourceArgb(cr, color);
  // The bar keeps its full 3 even when the area is lower than that.
  roundedRectangle(cr, KitRect{area.x, area.y, area.width, indicatorHeight}, 0, 0, 3, 3);
  cairo_fill(cr);
  cairo_restore(cr);
}

KitRect layoutFlow3Tab(const Flow3TabPaint& paint) {
  ScratchContext scratch;
  auto label = labelOf(scratch.cr, paint);
  // A label 40 wide and 17 high gives 40 + 32 = 72 by 3 + 6 + 18 + 4 + 17 + 6 = 54; a label
  // narrower than the glyph counts as 18.
  return {0, 0, std::ceil(std::max(iconSize, label.width()) + 2 * 16),
          std::ceil(indicatorHeight + 6 + iconSize + gap + label.height() + 6)};
}

void paintFlow3Tab(cairo_t* cr, const Flow3TabPaint& paint, double width, double height) {
  auto icon = KitText::icon(cr, paint.icon, iconSize);
  auto label = labelOf(cr, paint);
  const double content = iconSize + gap + label.height();
  // Centred over the full height, indicator included: at 54 high with 39 of content the glyph
  // starts at 7.5, below the bar.
  double y = (height - content) / 2;
  icon.paint(cr, (width - icon.width()) / 2, y, paint.content);
  label.paint(cr, (width - label.width()) / 2, y + iconSize + gap, paint.content);
  if (paint.selected) paintFlow3TabIndicator(cr, KitRect{0, 0, width, height}, paint.indicator);
}

}  // namespace vessa
