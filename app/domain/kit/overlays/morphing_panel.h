#pragma once

#include "domain/kit/overlays/overlay_size_rules.h"

namespace vessa {

// The morphing overlay's panel in the route's coordinates: as a bottom
// sheet, full screen, or on the way between the two.
struct MorphingPanelFrame {
  double x = 0, y = 0, width = 0, height = 0;
  double cornerRadius = 0;
  // 1 as a sheet, 0 full screen. The barrier, the shadow and the border fade
  // with it, and the fill moves from the overlay surface to the page colour.
  double sheet = 0;
  bool operator==(const MorphingPanelFrame&) const = default;
};

MorphingPanelFrame morphingPanelFrame(const WindowMetrics& window, bool fullscreen);
// `t` 0 is `from`, 1 is `to`.
MorphingPanelFrame interpolate(const MorphingPanelFrame& from, const MorphingPanelFrame& to, double t);

}  // namespace vessa
