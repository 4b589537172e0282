/*
 * Computes the control row's width and whether it fits centred, and turns an offset drag into a
 * bounded offset and haptic ticks; nothing here keeps state.
 */
#include "domain/terminal_controls/terminal_control_bar.h"

#include <algorithm>
#include <cmath>

#include "domain/terminal/terminal_controls_prefs.h"

namespace vessa {

TerminalControlRowPlacement terminalControlRowPlacement(std::size_t controls, double availableWidth) {
  const double count = static_cast<double>(controls);
  // Without controls, count - 1 would yield a width of -8. Three controls take 3 * 40 + 2 * 8 =
  // 136, so they are centred only when more than 152 is available.
  const double width = controls == 0 ? 0 : count * kTerminalControlSize + (count - 1) * kTerminalControlGap;
  return {.rowWidth = width, .centred = width < availableWidth - kTerminalControlRowSlack};
}

long terminalSinkTickOf(double px) { return std::lround(px / 8); }

double terminalSinkDragPx(double startPx, double dy) {
  return std::clamp(startPx + dy, 0.0, TerminalSinkEntry::kMaxPx);
}

}  // namespace vessa
