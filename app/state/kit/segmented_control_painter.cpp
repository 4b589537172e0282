/*
 * Measures and paints a row of joined segments, each a label with an optional icon. Layout and
 * painting build a segment's parts through the same function, so each box fits what is drawn in
 * it. The control painter takes the boxes from the layout, moves the origin to each in turn and
 * has the segment painted there: surface first, then icon and label, then the focus ring when
 * asked for.
 */
#include "state/kit/segmented_control_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

// The pill radius is half the height, which makes the outer ends half circles; change the two
// together.
constexpr double height = 40, gap = 2.5, paddingX = 14, iconSize = 16, iconGap = 6, pill = 20, join = 4;

struct SegmentParts {
  std::optional<KitText> icon;
  KitText label;
};

SegmentParts partsOf(cairo_t* cr, const SegmentPaint& segment, const std::string& family) {
  SegmentParts parts{std::nullopt, KitText(cr, segment.label, segmentLabelStyle(segment.selected, family))};
  if (segment.icon) parts.icon.emplace(KitText::icon(cr, *segment.icon, iconSize));
  return parts;
}

double contentWidth(const SegmentParts& parts) {
  // Counts the icon at its nominal size, the same step paintSegment takes before the label.
  return (parts.icon ? iconSize + iconGap : 0) + parts.label.width();
}

}  // namespace

SegmentCorners segmentCorners(int index, int count) {
  // A lone segment is both first and last, so it is handled before either end.
  if (count <= 1) return {pill, pill, pill, pill};
  if (index == 0) return {pill, join, join, pill};
  if (index == count - 1) return {join, pill, pill, join};
  return {join, join, join, join};
}

std::vector<KitRect> layoutSegmentedControl(const std::vector<SegmentPaint>& segments, const std::string& family) {
  ScratchContext scratch;
  std::vector<KitRect> boxes;
  double x = 0;
  for (const auto& segment : segments) {
    auto parts = partsOf(scratch.cr, segment, family);
    // Rounded up to whole units: content 51.3 wide gives 79.3, so the box is 80 and the next one
    // starts at 82.5.
    double width = std::ceil(contentWidth(parts) + 2 * paddingX);
    boxes.push_back({x, 0, width, height});
    x += width + gap;
  }
  return boxes;
}

Argb segmentContent(bool selected, const ColorScheme& scheme) {
  if (selected) return scheme.onPrimary;
  // A scheme colour of 0 counts as not set and falls back to the plainer role.
  return scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
}

KitTextStyle segmentLabelStyle(bool selected, const std::string& family) { return {family, 14, selected ? 600 : 500}; }

void paintSegmentSurface(cairo_t* cr, Argb fill, int index, int count, double width) {
  const KitRect box{0, 0, width, height};
  auto corners = segmentCorners(index, count);
  setSourceArgb(cr, fill);
  roundedRectangle(cr, box, corners.topLeft, corners.topRight, corners.bottomRight, corners.bottomLeft);
  cairo_fill(cr);
}

void paintSegmentFocus(cairo_t* cr, Argb content, int index, int count, double width) {
  auto corners = segmentCorners(index, count);
  setSourceArgb(cr, content, 0.6);
  cairo_set_line_width(cr, 2);
  // The path runs 3 inside the box, so the 2-wide stroke covers 2 to 4 from the edge. The radii
  // shrink by the same 3 to stay parallel to the outline: 20 becomes 17 and 4 becomes 1.
  roundedRectangle(cr, KitRect{3, 3, width - 6, height - 6}, std::max(0.0, corners.topLeft - 3),
                   std::max(0.0, corners.topRight - 3), std::max(0.0, corners.bottomRight - 3),
                   std::max(0.0, corners.bottomLeft - 3));
  cairo_stroke(cr);
}

Argb segmentFill(bool selected, const ColorScheme& scheme) {
  if (selected) return scheme.primary;
  return scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
}

void paintSegment(cairo_t* cr, const SegmentPaint& segment, int index, int count, double width,
                  const ColorScheme& scheme, const std::string& family, bool focused) {
  const Argb content = segmentContent(segment.selected, scheme);
  // An explicit fill replaces the surface colour only; the content colour still follows the
  // selected flag.
  paintSegmentSurface(cr, segment.fill.value_or(segmentFill(segment.selected, scheme)), index, count, width);
  auto parts = partsOf(cr, segment, family);
  double x = paddingX;
  if (parts.icon) {
    parts.icon->paint(cr, x, (height - parts.icon->height()) / 2, content);
    x += iconSize + iconGap;
  }
  parts.label.paint(cr, x, (height - parts.label.height()) / 2, content, segment.enabled ? 1 : 0.5);
  if (focused) paintSegmentFocus(cr, content, index, count, width);
}

void paintSegmentedControl(cairo_t* cr, const std::vector<SegmentPaint>& segments, const ColorScheme& scheme,
                           const std::string& family) {
  auto boxes = layoutSegmentedControl(segments, family);
  const int count = static_cast<int>(segments.size());
  for (int i = 0; i < count; ++i) {
    const auto& box = boxes[static_cast<std::size_t>(i)];
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    paintSegment(cr, segments[static_cast<std::size_t>(i)], i, count, box.width, scheme, family);
    cairo_restore(cr);
  }
}

}  // namespace vessa
