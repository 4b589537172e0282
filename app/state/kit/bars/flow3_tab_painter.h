#pragma once

#include <string>

#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"

namespace vessa {

// The selected tab's mark: a bar 3 high along the top edge of `area`, as
// wide as it, with its bottom corners rounded by 3. Nothing for an empty
// area.
void paintFlow3TabIndicator(cairo_t* cr, const KitRect& area, Argb color);

// A tab of the design's tab bar: an 18 glyph over its label, 4 apart,
// centred in the tab; the selected one carries the indicator. The icon font
// has a single filled form of each glyph, so selection shows by the
// indicator and the colour the bar gives.
struct Flow3TabPaint {
  std::string label;
  KitIcon icon = KitIcon::info;
  bool selected = false;
  Argb content = 0;
  Argb indicator = 0;
  std::string fontFamily = "Sans";
};
// The tab's natural size.
KitRect layoutFlow3Tab(const Flow3TabPaint& paint);
void paintFlow3Tab(cairo_t* cr, const Flow3TabPaint& paint, double width, double height);

}  // namespace vessa
