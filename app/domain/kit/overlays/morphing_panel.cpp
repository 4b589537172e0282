#include "domain/kit/overlays/morphing_panel.h"

#include <algorithm>

namespace vessa {

MorphingPanelFrame morphingPanelFrame(const WindowMetrics& window, bool fullscreen) {
  MorphingPanelFrame frame;
  if (fullscreen) {
    frame.width = overlayContentWidth(window);
    frame.height = window.height;
    frame.x = std::max(window.safeLeft, 0.0);
    frame.y = 0;
    frame.cornerRadius = 0;
    frame.sheet = 0;
    return frame;
  }
  frame.width = overlayPanelMaxWidth(window);
  frame.height = sheetMaxHeight(window);
  frame.x = (window.width - frame.width) / 2;
  frame.y = window.height - sheetBottomGap(window) - window.keyboardInset - frame.height;
  frame.cornerRadius = 24;
  frame.sheet = 1;
  return frame;
}

MorphingPanelFrame interpolate(const MorphingPanelFrame& from, const MorphingPanelFrame& to, double t) {
  if (t >= 1) return to;
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(from.x, to.x),       mix(from.y, to.y),
          mix(from.width, to.width), mix(from.height, to.height),
          mix(from.cornerRadius, to.cornerRadius), mix(from.sheet, to.sheet)};
}

}  // namespace vessa
