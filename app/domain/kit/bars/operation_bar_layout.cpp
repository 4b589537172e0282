#include "domain/kit/bars/operation_bar_layout.h"

#include <algorithm>

namespace vessa {

EdgePadding operationBarPadding(const OperationBarConfig& bar, const WindowMetrics& window) {
  const bool keyboardUp = window.keyboardInset > 0;
  if (bar.side == OpBarSide::bottom) {
    if (bar.collapsed) return {0, 0, 0, window.keyboardInset + 8};
    double bottom = std::max(bottomGapFor(window.safeBottom), bar.minBottomGap.value_or(0));
    if (bar.liftWithKeyboard && keyboardUp) bottom = window.keyboardInset + 8;
    const double side = window.width >= wideLayoutWidth ? 80 : 24;
    return {side, bar.innerPadding, side, bottom};
  }
  const double top = std::max(8.0, window.safeTop);
  const double bottom = keyboardUp ? window.keyboardInset + 8 : bottomGapFor(window.safeBottom);
  if (bar.side == OpBarSide::left) return {std::max(8.0, window.safeLeft), top, bar.innerPadding, bottom};
  return {bar.innerPadding, top, std::max(8.0, window.safeRight), bottom};
}

double singleLineTitleWidth(double width, double actionsWidth, double titleMaxWidth) {
  return std::max(0.0, std::min(titleMaxWidth, width - actionsWidth - 12));
}

double estimateActionsWidth(std::span<const BarActionExtent> actions) {
  double total = 0;
  for (const auto& action : actions) {
    total += action.padding;
    switch (action.kind) {
      case BarActionExtent::Kind::spacer:
        total += action.width;
        break;
      case BarActionExtent::Kind::textButton:
        total += std::max(40.0, action.width + 16);
        break;
      case BarActionExtent::Kind::other:
        total += 40;
        break;
    }
  }
  return total;
}

ChipPlacement placeSelectionChips(double areaWidth, double areaHeight, const EdgePadding& padding, double stripWidth,
                                  double stripHeight, double anchorX, double anchorY, double primaryAnchorY) {
  double minX = padding.left;
  double maxX = areaWidth - padding.right - stripWidth;
  double x = maxX < minX ? minX : std::clamp(anchorX - stripWidth / 2, minX, maxX);
  const double bottomLimit = areaHeight - padding.bottom;
  double below = std::max(anchorY + 8, padding.top);
  if (below + stripHeight <= bottomLimit) return {x, below};
  double above = primaryAnchorY - 8 - stripHeight;
  if (above >= padding.top) return {x, above};
  double lowest = bottomLimit - stripHeight;
  if (lowest > padding.top) return {x, lowest};
  return {x, padding.top};
}

}  // namespace vessa
