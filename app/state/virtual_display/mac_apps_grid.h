#pragma once

// Where the "Apps & Displays" sheet puts its tiles: a grid whose last row
// is always full, so the rows nearest the display row are complete and a
// partial row stands at the top, pushed to the trailing side.

#include <cstddef>

namespace vessa {

inline constexpr double kMacAppsCellMaxWidth = 84;
inline constexpr double kMacAppsCellHeight = 114;
inline constexpr double kMacAppsCellSpacingAcross = 16;
inline constexpr double kMacAppsCellSpacingDown = 24;
// The widest a tile's icon, or a Dock strip tile, grows.
inline constexpr double kMacAppsTileMaxWidth = 80;

struct MacAppsGridGeometry {
  int columns = 1;
  int leadingEmpty = 0;    // empty cells before the first tile
  int rows = 0;
  double cellWidth = 0;    // the width one column gets
  double tileWidth = 0;    // the cell's width within 0..80, for the Dock strip
  double height = 0;       // exactly as tall as its rows

  bool operator==(const MacAppsGridGeometry&) const = default;
};

MacAppsGridGeometry macAppsGridGeometry(double width, std::size_t tiles);

}  // namespace vessa
