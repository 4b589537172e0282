#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace vessa {

// The extents of a long list's rows along the scroll axis: rows measured once
// built keep their size, the others count the mean of those measured (or a
// first guess), so the list's total and a row's offset are known without
// building every row. Offsets and lookups cost O(log n) through a Fenwick
// tree, so a list of 100,000 rows opens as fast as one of 1,000.
class VirtualListExtents {
 public:
  explicit VirtualListExtents(double firstEstimate = 48) : firstEstimate_(firstEstimate) {}

  // Keeps the measured sizes of the rows that stay, by index.
  void setItemCount(std::size_t count);
  std::size_t itemCount() const { return measured_.size(); }

  // Records a built row's size; true when it changed.
  bool measure(std::size_t index, double extent);
  // Rows inserted or removed before others shift their measurements.
  void insert(std::size_t index, std::size_t count);
  void remove(std::size_t index, std::size_t count);

  double estimate() const;
  double extentOf(std::size_t index) const;
  bool isMeasured(std::size_t index) const { return index < measured_.size() && measured_[index] >= 0; }
  // The distance from the first row's leading edge to this row's.
  double offsetOf(std::size_t index) const;
  double total() const { return offsetOf(measured_.size()); }
  // The row covering `offset` (the last one past the end); none when empty.
  std::optional<std::size_t> indexAt(double offset) const;

 private:
  void rebuild();
  void add(std::size_t index, double delta);
  double measuredPrefix(std::size_t count) const;
  std::size_t measuredBefore(std::size_t count) const;

  double firstEstimate_;
  // -1 while not measured.
  std::vector<double> measured_;
  // Fenwick trees over the measured sizes and over which rows are measured.
  std::vector<double> sizeTree_;
  std::vector<double> countTree_;
  double measuredSum_ = 0;
  std::size_t measuredCount_ = 0;
};

}  // namespace vessa
