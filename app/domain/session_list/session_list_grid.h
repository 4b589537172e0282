#pragma once

// How a session list packs its session rows into grid rows of equal cards
// when the list has the whole window, while headers and dividers keep the
// full width.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/base/errors.h"

namespace vessa {

inline constexpr int kSessionGridMaxColumns = 4;
inline constexpr double kSessionGridCellWidth = 320;
inline constexpr double kSessionGridGap = 12;
// Cards never grow wider than this, however wide the window.
inline constexpr double kSessionGridMaxCellWidth = 480;

struct SessionGridMetrics {
  int columns = 1;
  double padding = 12;
  bool operator==(const SessionGridMetrics&) const = default;
};

// The most 320 px cells with 12 px gaps that fit, 1 to 4.
int gridColumnsFor(double width);
// Outside list focus the list is one column whatever its width.
SessionGridMetrics sessionGridMetrics(bool listFocus, double width);
// How wide the centred grid may grow; one column is not bounded.
double sessionGridMaxWidth(int columns, double padding);

// Consecutive runs of `columns` items, the last one shorter.
template <class Item>
std::vector<std::vector<Item>> chunkRows(const std::vector<Item>& items, int columns) {
  if (columns < 1) throw ArgumentError("columns: Invalid value");
  std::vector<std::vector<Item>> chunks;
  chunks.reserve((items.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
  for (std::size_t start = 0; start < items.size(); start += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(items.size(), start + static_cast<std::size_t>(columns));
    chunks.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                        items.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

// The list items of a grid, each a list of row indices: a row that is not a
// grid item stands alone, a run of grid items is cut into rows of
// `columns`.
std::vector<std::vector<int>> sessionGridGroups(int rowCount, const std::function<bool(int)>& isGridItem,
                                                int columns);

}  // namespace vessa
