#pragma once

#include <array>
#include <optional>
#include <vector>

#include "state/chat_bubbles/trailing_meta_layout.h"

typedef struct _PangoLayout PangoLayout;

namespace vessa {

// The top and bottom of one text line, in the caller's coordinates.
struct LineBounds {
  double top = 0, bottom = 0;
  bool operator==(const LineBounds&) const = default;
};

// The line of `layout` whose y range (its spacing split evenly above and
// below) holds `y`, in layout coordinates.
std::optional<LineBounds> layoutLineAt(PangoLayout* layout, double y);

// The text line under height `y` of a box `width` wide holding
// `paragraphs` (all in the box's coordinates): probed at 0.5, then 0.25,
// then 0.75 of the width, so a probe in empty space beside a short
// paragraph still finds its line through another. A paragraph spans the
// width its layout wraps at, else that of its widest line. None without a
// positive width or when no probe lands on text.
std::optional<LineBounds> lineBoundsAmong(const std::vector<TrailingMetaParagraph>& paragraphs, double width,
                                          double y);

// What the head clip window keeps after a measure.
struct HeadClipState {
  // Taken off the maximum height so the window ends at a line's top.
  double trim = 0;
  bool clipped = false;
  bool operator==(const HeadClipState&) const = default;
};

// A measure of a child `childHeight` tall under a window of `maxHeight`,
// given the line under the window's bottom edge less 1 px (child
// coordinates): the new state, or none when it differs from `shown` by
// less than half a pixel of trim and not in the clipped flag. A line cut by
// the edge is hidden whole, unless it is taller than what would remain.
std::optional<HeadClipState> measureHeadClip(double childHeight, double maxHeight,
                                             const std::optional<LineBounds>& lineAtEdge, const HeadClipState& shown);

// The stops of the fade over the last 12 px of a clipped window `height`
// tall (a height that is not positive counts as 1): opaque, opaque, clear.
std::array<double, 3> headClipFadeStops(double height);

}  // namespace vessa
