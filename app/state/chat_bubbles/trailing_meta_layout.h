#pragma once

#include <optional>
#include <vector>

typedef struct _PangoLayout PangoLayout;

namespace vessa {

struct MetaPoint {
  double x = 0, y = 0;
  bool operator==(const MetaPoint&) const = default;
};

struct MetaSize {
  double width = 0, height = 0;
  bool operator==(const MetaSize&) const = default;
};

// A text line's box in its paragraph's coordinates.
struct TextLineBounds {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TextLineBounds&) const = default;
};

// One text paragraph found under a bubble's body, in the body's coordinates.
struct TrailingMetaParagraph {
  MetaPoint origin;
  MetaSize size;
  bool laidOut = true;
  bool leftToRight = true;
  // The last line of visible text; none for a paragraph of blanks.
  std::optional<TextLineBounds> lastLine;
  // Owned by the view it came from; valid until that view lays out again.
  PangoLayout* layout = nullptr;
};

// The line of the layout's last non-blank character: the boxes of its last
// four UTF-16 units, those on the lowest line joined.
std::optional<TextLineBounds> lastLineBounds(PangoLayout* layout);

// Where the meta goes at the right end of the body's last line, or none
// when it must go below: the last paragraph is missing, right-to-left or
// off the body, more than 24 px of something else ends the body, the line
// leaves less than the meta's width plus `reserve` (and 8 px), or another
// paragraph stands beside the last line there.
std::optional<MetaPoint> trailingMetaSlot(MetaSize body, const std::vector<TrailingMetaParagraph>& paragraphs,
                                          MetaSize meta, double reserve);

// The two children placed: the body at the origin, the meta on the last line
// or 2 px below the body, right-aligned.
struct TrailingMetaArrangement {
  MetaPoint meta;
  MetaSize size;
  bool onLastLine = false;
  bool operator==(const TrailingMetaArrangement&) const = default;
};

TrailingMetaArrangement arrangeTrailingMeta(MetaSize body, MetaSize meta, bool enabled,
                                            const std::optional<MetaPoint>& slot);

// What a layout that sizes itself to its content asks for: room for the meta
// beside a one-line body when enabled.
double trailingMetaMaxIntrinsicWidth(double body, double meta, double reserve, bool enabled);
double trailingMetaMinIntrinsicWidth(double body, double meta);

}  // namespace vessa
