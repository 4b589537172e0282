#pragma once

#include <optional>

namespace vessa {

// A rectangle in the frame's logical pixels.
struct DisplayRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const DisplayRect&) const = default;
};

// The limits a floating display window keeps its outer edges within.
struct DisplayBounds {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const DisplayBounds&) const = default;
};

struct DisplayMiniLayout {
  double left = 0;
  double top = 0;
  double videoWidth = 0;
  bool operator==(const DisplayMiniLayout&) const = default;
};

// Where a mini window starts and how wide its video is: over the anchor
// (the detail area) when that is wide enough, else in the top-right corner;
// in theatre mode as wide as fits.
DisplayMiniLayout resolveDisplayMiniLayout(bool miniPositionStored, bool theatre, const std::optional<DisplayRect>& anchor,
                                           double aspect, const DisplayBounds& bounds, double storedWidth);

}  // namespace vessa
