#pragma once

// The geometry and the offset drag of the control bar under a terminal:
// pure arithmetic the bar's model and view share.

#include <cstddef>

namespace vessa {

inline constexpr double kTerminalControlBarHeight = 52;
inline constexpr double kTerminalControlSize = 40;
inline constexpr double kTerminalControlGap = 8;
// Room the row keeps beside it before it scrolls instead of centring.
inline constexpr double kTerminalControlRowSlack = 16;
inline constexpr double kTerminalControlRowPadding = 8;
// How far the floating offset label may stand out above and below the bar.
inline constexpr double kTerminalControlOverflow = 48;

struct TerminalControlRowPlacement {
  double rowWidth = 0;
  // Centred in the bar; else it scrolls, starting from its Send end.
  bool centred = true;
  bool operator==(const TerminalControlRowPlacement&) const = default;
};

TerminalControlRowPlacement terminalControlRowPlacement(std::size_t controls, double availableWidth);

// One haptic tick per 8 pixels of the offset.
long terminalSinkTickOf(double px);

// The offset a drag that started at `startPx` shows after moving `dy`
// down (negative up): kept within what an entry can hold.
double terminalSinkDragPx(double startPx, double dy);

}  // namespace vessa
