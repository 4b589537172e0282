#pragma once

#include "domain/terminal/terminal_ghost_text.h"
#include "state/terminal_links/link_aware_terminal_controller.h"

namespace vessa {

// Where an emulator view draws its cells, in logical pixels from the view's
// top-left corner: the grid starts after the padding, and the scroll
// position says which buffer row is at the top.
struct TerminalViewGeometry {
  double cellWidth = 0;
  double cellHeight = 0;
  double paddingLeft = 0;
  double paddingTop = 0;
  // In buffer rows; between two rows while a scroll stops half way.
  double topRow = 0;
  int columns = 0;
  int rows = 0;

  // The cell under a local position, in buffer coordinates; outside the grid
  // it names a cell no link covers.
  TerminalCellPosition cellAt(double x, double y) const;
  TerminalCellOffset offsetOf(int row, int column) const;
  // The buffer row whose cells the view's top line shows.
  int firstRow() const;
  // The ghost painter's view of the same grid.
  TerminalGhostGeometry ghostGeometry() const;
};

}  // namespace vessa
