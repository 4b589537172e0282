#pragma once

#include <optional>
#include <span>

#include "domain/kit/overlays/overlay_size_rules.h"

namespace vessa {

// The side of the operation bar (the app frame decides it).
enum class OpBarSide { bottom, left, right };

struct OperationBarConfig {
  OpBarSide side = OpBarSide::bottom;
  double thickness = 44;
  double innerPadding = 8;
  bool unbounded = false;
  bool liftWithKeyboard = false;
  bool collapsed = false;
  std::optional<double> minBottomGap;
};

struct EdgePadding {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const EdgePadding&) const = default;
};

// The bar's padding around its content; a collapsed bottom bar is only a
// strip as high as its bottom padding.
EdgePadding operationBarPadding(const OperationBarConfig& bar, const WindowMetrics& window);

// What the width estimate of a bar row's actions knows of one action: a
// fixed spacer (its width), a text button (its text's width in the
// label-medium style) or any other view; plus the padding around it.
struct BarActionExtent {
  enum class Kind { spacer, textButton, other };
  Kind kind = Kind::other;
  double width = 0;
  double padding = 0;
};
// A text button counts at least 40 with 16 around its text, any other view 40.
double estimateActionsWidth(std::span<const BarActionExtent> actions);

// What a title with actions does in a given width: one row when the title
// fits beside the actions in `maxLines`, else the title stacked over them.
enum class BarRowShape { row, stacked };
// `titleLines` tells how many lines the title takes in a width.
template <class TitleLines>
BarRowShape adaptiveBarRowShape(double width, double actionsWidth, int maxLines, TitleLines titleLines) {
  double space = width - actionsWidth - 12;
  if (space <= 40) return BarRowShape::stacked;
  return titleLines(space) <= maxLines ? BarRowShape::row : BarRowShape::stacked;
}

// The width of a one-line title held to `titleMaxWidth`: what the actions
// and the 12 before them leave, at most the maximum; 0 leaves it out.
double singleLineTitleWidth(double width, double actionsWidth, double titleMaxWidth);

// Where the selection chips' strip goes, its top left corner, given the
// area, the safe padding, the strip's size and the selection's anchors.
struct ChipPlacement {
  double x = 0, y = 0;
  bool operator==(const ChipPlacement&) const = default;
};
ChipPlacement placeSelectionChips(double areaWidth, double areaHeight, const EdgePadding& padding, double stripWidth,
                                  double stripHeight, double anchorX, double anchorY, double primaryAnchorY);

}  // namespace vessa
