#include "domain/virtual_display/display_mini_layout.h"

#include <algorithm>

namespace vessa {
namespace {

// The window's frame on both sides, and the control bar under the video.
constexpr double kFrames = 12;
constexpr double kControlBar = 36;
constexpr double kMinimumWidth = 198;
// An anchor narrower than this, or this close to the right bound, is ignored.
constexpr double kAnchorMinimum = 210;

}  // namespace

DisplayMiniLayout resolveDisplayMiniLayout(bool miniPositionStored, bool theatre, const std::optional<DisplayRect>& anchor,
                                           double aspect, const DisplayBounds& bounds, double storedWidth) {
  double maximum = std::min(std::max(0.0, bounds.right - bounds.left - kFrames),
                            std::max(0.0, bounds.bottom - bounds.top - kFrames - kControlBar) * aspect);
  const bool anchored = anchor && anchor->width >= kAnchorMinimum && anchor->left < bounds.right - kAnchorMinimum;
  double left = bounds.left;
  double top = bounds.top;
  if (anchored) {
    left = std::clamp(anchor->left, bounds.left, std::max(bounds.left, bounds.right));
    top = std::clamp(anchor->top, bounds.top, std::max(bounds.top, bounds.bottom));
    double anchorWidth =
        std::max(0.0, std::min(bounds.right - left - kFrames, (bounds.bottom - top - kFrames - kControlBar) * aspect));
    anchorWidth = std::max(anchorWidth, std::min(maximum, kMinimumWidth));
    if (!miniPositionStored && !theatre) maximum = std::min(maximum, anchorWidth);
  }
  const double lowest = std::min(maximum, kMinimumWidth);
  const double width = theatre ? maximum : std::clamp(storedWidth, lowest, maximum);
  if (!anchored) {
    left = std::max(bounds.left, bounds.right - (kFrames + width));
    top = bounds.top;
  }
  return {left, top, width};
}

}  // namespace vessa
