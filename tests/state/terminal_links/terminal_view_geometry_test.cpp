/*
 * Checks the conversion between pixel positions in a terminal view and its rows and columns, in
 * both directions, including a scroll position that lies between two rows.
 */
#include "state/terminal_links/terminal_view_geometry.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(TerminalViewGeometry, cells_and_offsets_meet_after_the_padding_and_the_scroll_position) {
  const TerminalViewGeometry grid{
      .cellWidth = 8, .cellHeight = 20, .paddingLeft = 2, .paddingTop = 1, .topRow = 100, .columns = 80, .rows = 24};
  // Points inside the padding are rounded down, not clamped: x = 1 gives (1 - 2) / 8, whose floor
  // is column -1. The last case is the bottom right cell, row 100 + 23.
  const struct {
    double x;
    double y;
    TerminalCellPosition cell;
  } cases[] = {
      {2, 1, {100, 0}},
      {9.9, 20.9, {100, 0}},
      {10, 21, {101, 1}},
      {1, 0.5, {99, -1}},
      {2 + 8 * 79 + 7, 1 + 20 * 23 + 19, {123, 79}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(grid.cellAt(c.x, c.y), c.cell);
  }
  EXPECT_EQ(grid.offsetOf(101, 3), (TerminalCellOffset{26, 21}));
  EXPECT_EQ(grid.ghostGeometry().offsetOf(101, 3), grid.offsetOf(101, 3));
  EXPECT_EQ(grid.firstRow(), 100);

  TerminalViewGeometry halfway = grid;
  halfway.topRow = 99.5;
  EXPECT_EQ(halfway.firstRow(), 99);
  EXPECT_EQ(halfway.cellAt(2, 1), (TerminalCellPosition{99, 0})) << "the lower half of row 99 shows at the top";
  // Half a row of 20 is scrolled out, so row 100 starts at 0.5 * 20 + 1 = 11.
  EXPECT_EQ(halfway.offsetOf(100, 0).y, 11);
}

}  // namespace
}  // namespace vessa
