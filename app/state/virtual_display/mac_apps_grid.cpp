/*
 * Derives columns, leading padding, cell sizes and total height from a width and a tile count.
 */
#include "state/virtual_display/mac_apps_grid.h"

#include <algorithm>
#include <cmath>

namespace vessa {

MacAppsGridGeometry macAppsGridGeometry(double width, std::size_t tiles) {
  MacAppsGridGeometry grid;
  width = std::max(0.0, width);
  // Width 375 with 10 tiles gives ceil(375 / 100) = 4 columns, 2 leading empty cells, 12 / 4 = 3
  // rows and height 3 * 114 + 2 * 24 = 390.
  grid.columns = std::max(1, static_cast<int>(std::ceil(width / (kMacAppsCellMaxWidth + kMacAppsCellSpacingAcross))));
  const auto columns = static_cast<std::size_t>(grid.columns);
  // The outer modulo turns a full row of padding into 0, as for 8 tiles in 4 columns.
  grid.leadingEmpty = static_cast<int>((columns - tiles % columns) % columns);
  const auto cells = tiles + static_cast<std::size_t>(grid.leadingEmpty);
  grid.rows = static_cast<int>(cells / columns);
  grid.cellWidth = std::max(0.0, (width - (grid.columns - 1) * kMacAppsCellSpacingAcross) / grid.columns);
  grid.tileWidth = std::clamp(grid.cellWidth, 0.0, kMacAppsTileMaxWidth);
  grid.height = grid.rows == 0 ? 0 : grid.rows * kMacAppsCellHeight + (grid.rows - 1) * kMacAppsCellSpacingDown;
  return grid;
}

}  // namespace vessa
