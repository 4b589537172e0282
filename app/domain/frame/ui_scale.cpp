#include "domain/frame/ui_scale.h"

#include <algorithm>

namespace vessa {

double uiScaleFactor(UiScaleMode mode) {
  switch (mode) {
    case UiScaleMode::compact:
      return 0.9;
    case UiScaleMode::large:
      return 1.1;
    case UiScaleMode::automatic:
    case UiScaleMode::standard:
      return 1.0;
  }
  return 1.0;
}

HorizontalInsets keptSafeInsets(double width, double height, HorizontalInsets insets, SensorHousingSide side) {
  insets.left = std::max(0.0, insets.left);
  insets.right = std::max(0.0, insets.right);
  if (width >= 750 && height >= 500) return {};
  if (insets.left > 0 && insets.right > 0) {
    if (side == SensorHousingSide::left) insets.right = 0;
    if (side == SensorHousingSide::right) insets.left = 0;
  }
  return insets;
}

}  // namespace vessa
