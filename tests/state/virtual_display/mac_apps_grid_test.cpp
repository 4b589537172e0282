#include "state/virtual_display/mac_apps_grid.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace vessa {
namespace {

struct GridCase {
  double width;
  std::size_t tiles;
  int columns;
  int leadingEmpty;
  int rows;
  double cellWidth;
  double tileWidth;
};

class MacAppsGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(MacAppsGridTest, the_last_row_is_full_and_the_strip_tiles_stay_within_80) {
  const auto& c = GetParam();
  const auto grid = macAppsGridGeometry(c.width, c.tiles);
  EXPECT_EQ(grid.columns, c.columns);
  EXPECT_EQ(grid.leadingEmpty, c.leadingEmpty);
  EXPECT_EQ(grid.rows, c.rows);
  EXPECT_NEAR(grid.cellWidth, c.cellWidth, 0.01);
  EXPECT_NEAR(grid.tileWidth, c.tileWidth, 0.01);
  EXPECT_DOUBLE_EQ(grid.height, c.rows == 0 ? 0 : c.rows * 114.0 + (c.rows - 1) * 24.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MacAppsGridTest,
                         testing::Values(
                             // Seven tiles in four columns: one empty cell opens the top row.
                             GridCase{400, 7, 4, 1, 2, 88, 80},
                             GridCase{250, 5, 3, 1, 2, 72.67, 72.67},
                             // Whole rows leave no gap.
                             GridCase{400, 4, 4, 0, 1, 88, 80}, GridCase{400, 12, 4, 0, 3, 88, 80},
                             GridCase{250, 6, 3, 0, 2, 72.67, 72.67},
                             // A narrow sheet still has one column; nothing gives no rows.
                             GridCase{60, 3, 1, 0, 3, 60, 60}, GridCase{0, 2, 1, 0, 2, 0, 0},
                             GridCase{400, 0, 4, 0, 0, 88, 80},
                             // Just over a cell's limit opens another column.
                             GridCase{101, 1, 2, 1, 1, 42.5, 42.5}));

}  // namespace
}  // namespace vessa
