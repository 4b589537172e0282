/*
 * Checks the offsets, total and lookups of VirtualListExtents against a plain model that sums the
 * rows. An unmeasured row counts as the mean of the measured ones, or 48 while there are none, so
 * one measurement can move offsets all over the list. Each change must be made to both sides
 * alike.
 */
#include "domain/kit/virtual_list_extents.h"

#include <gtest/gtest.h>

#include <random>

namespace vessa {
namespace {

// The same answers by summing every row.
struct NaiveExtents {
  std::vector<double> measured;
  double firstEstimate = 48;
  double estimate() const {
    double sum = 0;
    int count = 0;
    for (double m : measured) {
      // A negative extent marks a row not yet measured, so it stays out of the mean.
      if (m >= 0) sum += m, ++count;
    }
    return count == 0 ? firstEstimate : sum / count;
  }
  double offsetOf(std::size_t index) const {
    double offset = 0;
    for (std::size_t i = 0; i < index; ++i) offset += measured[i] >= 0 ? measured[i] : estimate();
    return offset;
  }
};

TEST(VirtualListExtents, offsets_and_lookups_agree_with_summing_every_row) {
  VirtualListExtents extents;
  NaiveExtents naive;
  extents.setItemCount(500);
  naive.measured.assign(500, -1);
  EXPECT_DOUBLE_EQ(extents.total(), 500 * 48);
  // The fixed seed repeats the same sequence on each run. 300 draws over 500 rows leave at least
  // 200 rows unmeasured.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::size_t index = random() % 500;
    double extent = 20 + random() % 200;
    extents.measure(index, extent);
    naive.measured[index] = extent;
  }
  extents.insert(10, 5);
  naive.measured.insert(naive.measured.begin() + 10, 5, -1);
  extents.remove(100, 20);
  naive.measured.erase(naive.measured.begin() + 100, naive.measured.begin() + 120);
  ASSERT_EQ(extents.itemCount(), naive.measured.size());
  for (std::size_t i = 0; i <= naive.measured.size(); i += 7) {
    EXPECT_NEAR(extents.offsetOf(i), naive.offsetOf(i), 1e-6) << i;
  }
  for (std::size_t i = 0; i < naive.measured.size(); i += 11) {
    // Aiming at the middle of the row keeps tiny rounding differences at its edges from picking a
    // neighbour.
    double middle = naive.offsetOf(i) + (naive.measured[i] >= 0 ? naive.measured[i] : naive.estimate()) / 2;
    EXPECT_EQ(extents.indexAt(middle), i);
  }
  EXPECT_EQ(extents.indexAt(-5), 0u);
  EXPECT_EQ(extents.indexAt(1e12), naive.measured.size() - 1);
}

TEST(VirtualListExtents, an_empty_list_has_no_rows) {
  VirtualListExtents extents;
  EXPECT_EQ(extents.indexAt(0), std::nullopt);
  EXPECT_EQ(extents.total(), 0);
}

}  // namespace
}  // namespace vessa
