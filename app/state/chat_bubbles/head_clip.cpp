/*
 * Finds the text line under a height in a box and works out how far a clipped window must shrink
 * to end at that line's top. lineBoundsAmong shifts a probe point into a paragraph's own
 * coordinates, asks layoutLineAt for the line there and shifts the hit back. measureHeadClip
 * weighs such a line against the maximum height and the state on show, and headClipFadeStops
 * places the fade.
 */
#include "state/chat_bubbles/head_clip.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "state/kit/pango_owned.h"

namespace vessa {

std::optional<LineBounds> layoutLineAt(PangoLayout* layout, double y) {
  if (!layout) return std::nullopt;
  std::optional<LineBounds> found;
  const PangoLayoutIterPtr iter(pango_layout_get_iter(layout));
  do {
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter.get(), &top, &bottom);
    const LineBounds line{double(top) / PANGO_SCALE, double(bottom) / PANGO_SCALE};
    // Both ends count, so a y on the border of two lines goes to the upper one, which is met
    // first.
    if (y >= line.top && y <= line.bottom) {
      found = line;
      break;
    }
  } while (pango_layout_iter_next_line(iter.get()));
  return found;
}

std::optional<LineBounds> lineBoundsAmong(const std::vector<TrailingMetaParagraph>& paragraphs, double width,
                                          double y) {
  // NaN passes on purpose: the horizontal comparisons below are then false, so height alone picks
  // the paragraph.
  if (!(width > 0) && !std::isnan(width)) return std::nullopt;
  for (double fraction : {0.5, 0.25, 0.75}) {
    const double x = width * fraction;
    for (const auto& paragraph : paragraphs) {
      if (!paragraph.layout || !paragraph.laidOut) continue;
      const int wrapWidth = pango_layout_get_width(paragraph.layout);
      // Pango gives -1 when no wrap width is set, and the paragraph's own width then decides.
      const double spans = std::max(paragraph.size.width, wrapWidth > 0 ? double(wrapWidth) / PANGO_SCALE : 0.0);
      const double localX = x - paragraph.origin.x;
      const double localY = y - paragraph.origin.y;
      if (localX < 0 || localY < 0 || localX > spans || localY > paragraph.size.height) continue;
      if (auto line = layoutLineAt(paragraph.layout, localY)) {
        return LineBounds{line->top + paragraph.origin.y, line->bottom + paragraph.origin.y};
      }
    }
  }
  return std::nullopt;
}

std::optional<HeadClipState> measureHeadClip(double childHeight, double maxHeight,
                                             const std::optional<LineBounds>& lineAtEdge, const HeadClipState& shown) {
  HeadClipState next;
  next.clipped = childHeight > maxHeight + 0.5;
  if (next.clipped && lineAtEdge && lineAtEdge->bottom > maxHeight + 0.5) {
    // What would stay above the cut line must at least match that line, or
    // a single huge line (a heading, an image) would clip to nothing.
    const double kept = lineAtEdge->top;
    // With a maximum of 240, a line from 230 to 250 keeps 230, at least its own 20, so trim is 10.
    // A line from 0 to 400 would keep 0, so trim stays 0 and the line is cut.
    if (kept >= lineAtEdge->bottom - lineAtEdge->top) next.trim = maxHeight - lineAtEdge->top;
  }
  if (std::abs(next.trim - shown.trim) < 0.5 && next.clipped == shown.clipped) return std::nullopt;
  return next;
}

std::array<double, 3> headClipFadeStops(double height) {
  const double h = height > 0 ? height : 1;
  // At 48 px the fade starts at 0.75; at 12 px or less it covers the whole window.
  return {0, std::clamp(1 - 12 / h, 0.0, 1.0), 1};
}

}  // namespace vessa
