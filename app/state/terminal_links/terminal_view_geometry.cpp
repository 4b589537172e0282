/*
 * Converts between view pixels and buffer cells; both directions use the same padding, cell size
 * and scroll position, so they agree on where a cell lies.
 */
#include "state/terminal_links/terminal_view_geometry.h"

#include <cmath>

namespace vessa {

TerminalCellPosition TerminalViewGeometry::cellAt(double x, double y) const {
  if (cellWidth <= 0 || cellHeight <= 0) return {-1, -1};
  // Rounding down, unlike a plain cast, puts a point just left of the padding in column -1, not 0.
  // With topRow 10.5 and cells 20 high, a point 15 below the padding is in row floor(11.25) = 11.
  return {static_cast<int>(std::floor(topRow + (y - paddingTop) / cellHeight)),
          static_cast<int>(std::floor((x - paddingLeft) / cellWidth))};
}

TerminalCellOffset TerminalViewGeometry::offsetOf(int row, int column) const {
  return {paddingLeft + column * cellWidth, paddingTop + (row - topRow) * cellHeight};
}

int TerminalViewGeometry::firstRow() const { return static_cast<int>(std::floor(topRow)); }

TerminalGhostGeometry TerminalViewGeometry::ghostGeometry() const {
  // The callback holds a copy, so it outlives this object and keeps the scroll position of this
  // moment.
  return {cellWidth, cellHeight, [grid = *this](int row, int column) { return grid.offsetOf(row, column); }};
}

}  // namespace vessa
