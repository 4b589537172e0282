#pragma once

#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// How much larger the interface is drawn: auto is the same as standard,
// whatever the screen.
double uiScaleFactor(UiScaleMode mode);

// The logical area a scaled interface lays out in, and a length the system
// gives in unscaled units (a safe inset, a breakpoint width) seen from
// inside it.
inline double scaledLength(double length, double factor) { return factor > 0 ? length / factor : length; }

enum class SensorHousingSide { unknown, none, left, right };

struct HorizontalInsets {
  double left = 0;
  double right = 0;
  bool operator==(const HorizontalInsets&) const = default;
};

// The side insets the interface honours: none on a window at least 750 wide
// and 500 high; with both sides inset, the housing's side decides.
HorizontalInsets keptSafeInsets(double width, double height, HorizontalInsets insets, SensorHousingSide side);

}  // namespace vessa
