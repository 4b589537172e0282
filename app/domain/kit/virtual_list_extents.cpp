#include "domain/kit/virtual_list_extents.h"

#include <cmath>

namespace vessa {

void VirtualListExtents::setItemCount(std::size_t count) {
  if (count == measured_.size()) return;
  measured_.resize(count, -1);
  rebuild();
}

void VirtualListExtents::insert(std::size_t index, std::size_t count) {
  if (index > measured_.size()) index = measured_.size();
  measured_.insert(measured_.begin() + static_cast<std::ptrdiff_t>(index), count, -1);
  rebuild();
}

void VirtualListExtents::remove(std::size_t index, std::size_t count) {
  if (index >= measured_.size()) return;
  auto end = std::min(measured_.size(), index + count);
  measured_.erase(measured_.begin() + static_cast<std::ptrdiff_t>(index),
                  measured_.begin() + static_cast<std::ptrdiff_t>(end));
  rebuild();
}

void VirtualListExtents::rebuild() {
  std::size_t n = measured_.size();
  sizeTree_.assign(n + 1, 0);
  countTree_.assign(n + 1, 0);
  measuredSum_ = 0;
  measuredCount_ = 0;
  // Linear build: each node passes its sum to its parent once.
  for (std::size_t i = 1; i <= n; ++i) {
    if (measured_[i - 1] >= 0) {
      sizeTree_[i] += measured_[i - 1];
      countTree_[i] += 1;
      measuredSum_ += measured_[i - 1];
      ++measuredCount_;
    }
    std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) {
      sizeTree_[parent] += sizeTree_[i];
      countTree_[parent] += countTree_[i];
    }
  }
}

void VirtualListExtents::add(std::size_t index, double delta) {
  for (std::size_t i = index + 1; i < sizeTree_.size(); i += i & (~i + 1)) sizeTree_[i] += delta;
}

bool VirtualListExtents::measure(std::size_t index, double extent) {
  if (index >= measured_.size() || extent < 0) return false;
  double old = measured_[index];
  if (old == extent) return false;
  if (old < 0) {
    for (std::size_t i = index + 1; i < countTree_.size(); i += i & (~i + 1)) countTree_[i] += 1;
    ++measuredCount_;
    old = 0;
  }
  measured_[index] = extent;
  add(index, extent - old);
  measuredSum_ += extent - old;
  return true;
}

double VirtualListExtents::estimate() const {
  return measuredCount_ == 0 ? firstEstimate_ : measuredSum_ / static_cast<double>(measuredCount_);
}

double VirtualListExtents::extentOf(std::size_t index) const {
  if (index >= measured_.size()) return 0;
  return measured_[index] >= 0 ? measured_[index] : estimate();
}

double VirtualListExtents::measuredPrefix(std::size_t count) const {
  double sum = 0;
  for (std::size_t i = count; i > 0; i -= i & (~i + 1)) sum += sizeTree_[i];
  return sum;
}

std::size_t VirtualListExtents::measuredBefore(std::size_t count) const {
  double sum = 0;
  for (std::size_t i = count; i > 0; i -= i & (~i + 1)) sum += countTree_[i];
  return static_cast<std::size_t>(std::llround(sum));
}

double VirtualListExtents::offsetOf(std::size_t index) const {
  if (index > measured_.size()) index = measured_.size();
  std::size_t known = measuredBefore(index);
  return measuredPrefix(index) + static_cast<double>(index - known) * estimate();
}

std::optional<std::size_t> VirtualListExtents::indexAt(double offset) const {
  std::size_t n = measured_.size();
  if (n == 0) return std::nullopt;
  if (offset <= 0) return 0;
  // Descends the trees: the largest count of leading rows whose total stays
  // at or below the offset.
  double guess = estimate();
  std::size_t position = 0;
  double size = 0, measuredRows = 0;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    std::size_t next = position + step;
    if (next > n) continue;
    double nextSize = size + sizeTree_[next];
    double nextMeasured = measuredRows + countTree_[next];
    double total = nextSize + (static_cast<double>(next) - nextMeasured) * guess;
    if (total <= offset) {
      position = next;
      size = nextSize;
      measuredRows = nextMeasured;
    }
  }
  return position < n ? position : n - 1;
}

}  // namespace vessa
