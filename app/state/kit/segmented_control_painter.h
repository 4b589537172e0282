#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/kit/kit_paint.h"
#include "theme/color_scheme.h"

namespace vessa {

// One segment as painted: its label, optional icon, whether selected.
struct SegmentPaint {
  std::string label;
  std::optional<KitIcon> icon;
  bool selected = false;
  bool enabled = true;
  // The fill drawn while it moves; the selection's own otherwise.
  std::optional<Argb> fill;
};

// Primary when selected, else the highest surface container.
Argb segmentFill(bool selected, const ColorScheme& scheme);

// On-primary when selected, else the on-surface-variant colour.
Argb segmentContent(bool selected, const ColorScheme& scheme);
// The label's text style: label-large, 600 when selected.
KitTextStyle segmentLabelStyle(bool selected, const std::string& fontFamily);

// Corner radii of segment `index` of `count` (top left, top right, bottom
// right, bottom left): pill ends, tight joins.
struct SegmentCorners {
  double topLeft, topRight, bottomRight, bottomLeft;
  bool operator==(const SegmentCorners&) const = default;
};
SegmentCorners segmentCorners(int index, int count);

// The segments' boxes, left to right: 40 high, 2.5 apart, each as wide as
// its content plus 14 on either side.
std::vector<KitRect> layoutSegmentedControl(const std::vector<SegmentPaint>& segments, const std::string& fontFamily);
// One segment in a box of `width` × 40 at the origin.
void paintSegment(cairo_t* cr, const SegmentPaint& segment, int index, int count, double width,
                  const ColorScheme& scheme, const std::string& fontFamily, bool focused = false);
// The parts of a segment whose content is views of its own: its fill
// beneath them and the focus ring over them.
void paintSegmentSurface(cairo_t* cr, Argb fill, int index, int count, double width);
void paintSegmentFocus(cairo_t* cr, Argb content, int index, int count, double width);
void paintSegmentedControl(cairo_t* cr, const std::vector<SegmentPaint>& segments, const ColorScheme& scheme,
                           const std::string& fontFamily);

}  // namespace vessa
