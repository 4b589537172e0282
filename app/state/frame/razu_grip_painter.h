#pragma once

// The razu divider's grip in Cairo: a column of three dots in the middle of
// the 8-pixel divider, larger and in the primary colour while dragged.

#include "state/kit/kit_paint.h"

namespace vessa {

struct AppTheme;

inline constexpr double kRazuGripWidth = 8;

struct RazuGripLook {
  double dotSize = 0;
  double dotGap = 0;
  double boxHeight = 0;
  Argb color = 0;
  double opacity = 0;
  bool operator==(const RazuGripLook&) const = default;
};
// `dragged` runs from 0 at rest to 1 while dragging, so a size change can
// ease between the two.
RazuGripLook razuGripLook(double dragged, bool dragging, bool enabled, const AppTheme& theme);

// Paints into a grip of `height` from its top left corner.
void paintRazuDividerGrip(cairo_t* cr, double height, const RazuGripLook& look);

}  // namespace vessa
