/*
 * Works out how many equal cards fit side by side and cuts the list's rows to match.
 * sessionGridMetrics takes the padding off both sides before gridColumnsFor counts cells, so the
 * column count already allows for it, and sessionGridGroups needs a count of at least 1 because
 * chunkRows throws below that, even for an empty list.
 */
#include "domain/session_list/session_list_grid.h"

#include <algorithm>
#include <cmath>

namespace vessa {

int gridColumnsFor(double width) {
  if (!std::isfinite(width)) return 1;
  // n cells need only n - 1 gaps, so one gap is added to the width to make a plain division work:
  // 1000 gives 1012 / 332, just over 3, hence 3 columns.
  const double fit = std::floor((width + kSessionGridGap) / (kSessionGridCellWidth + kSessionGridGap));
  return static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(kSessionGridMaxColumns)));
}

SessionGridMetrics sessionGridMetrics(bool listFocus, double width) {
  if (!listFocus) return {.columns = 1, .padding = 12};
  const double padding = width >= 1200 ? 24 : 16;
  const double available = std::max(0.0, width - 2 * padding);
  return {.columns = gridColumnsFor(available), .padding = padding};
}

double sessionGridMaxWidth(int columns, double padding) {
  if (columns <= 1) return INFINITY;
  return columns * kSessionGridMaxCellWidth + (columns - 1) * kSessionGridGap + 2 * padding;
}

std::vector<std::vector<int>> sessionGridGroups(int rowCount, const std::function<bool(int)>& isGridItem,
                                                int columns) {
  std::vector<std::vector<int>> groups;
  std::vector<int> run;
  const auto flushRun = [&] {
    for (auto& chunk : chunkRows(run, columns)) groups.push_back(std::move(chunk));
    run.clear();
  };
  for (int index = 0; index < rowCount; ++index) {
    if (isGridItem(index)) {
      run.push_back(index);
      continue;
    }
    // The open run goes out before the full-width row to keep list order: with 2 columns, a header
    // followed by three sessions gives {0}, {1, 2}, {3}.
    flushRun();
    groups.push_back({index});
  }
  flushRun();
  return groups;
}

}  // namespace vessa
