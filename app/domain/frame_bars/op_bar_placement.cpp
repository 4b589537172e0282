#include "domain/frame_bars/op_bar_placement.h"

#include <algorithm>

namespace vessa {

std::string opBarSideText(OpBarSide side) {
  switch (side) {
    case OpBarSide::bottom:
      return "OpBarSide.bottom";
    case OpBarSide::left:
      return "OpBarSide.left";
    case OpBarSide::right:
      return "OpBarSide.right";
  }
  return "OpBarSide.bottom";
}

OpBarSide resolveOpBarSide(const EdgePadding& safePadding, bool enabled, double windowWidth, double windowHeight) {
  if (!enabled) return OpBarSide::bottom;
  if (windowHeight >= 750) return OpBarSide::bottom;
  if (std::min(windowWidth, windowHeight) < 450) return OpBarSide::bottom;
  if (std::max(windowWidth, windowHeight) > 940) return OpBarSide::bottom;
  return safePadding.left > safePadding.right ? OpBarSide::left : OpBarSide::right;
}

bool opBarCollapsed(const OpBarCollapseInputs& inputs) {
  if (!(inputs.keyboardInset > 0)) return false;
  if (inputs.sessionSearchFocused) return false;
  if (!inputs.tabOpen) return true;
  return inputs.inputAssist != InputAssistMode::keyboard;
}

}  // namespace vessa
