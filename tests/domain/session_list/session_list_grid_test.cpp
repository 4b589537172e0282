/*
 * Checks the layout arithmetic of the session grid. An available width gives a column count and
 * padding, those two give the maximum width, and a column count also bounds how many cards share
 * one row of indexes. The tests share no state, so their order does not matter.
 */
#include "domain/session_list/session_list_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace vessa {
namespace {

struct FocusCase {
  double width;
  SessionGridMetrics metrics;
  double maxWidth;
};

TEST(SessionGridMetrics, list_focus_packs_as_many_cells_as_fit) {
  // The maximum width is columns × 480, plus gaps of 12, plus the padding twice: 2 columns with
  // padding 16 give 960 + 12 + 32 = 1004. One column has no limit. The 1199 and 1200 rows pin the
  // step from padding 16 to 24.
  const FocusCase cases[] = {
      {700, {.columns = 2, .padding = 16}, 1004},
      {1199, {.columns = 3, .padding = 16}, 1496},
      {1200, {.columns = 3, .padding = 24}, 1512},
      {2000, {.columns = 4, .padding = 24}, 2004},
      {300, {.columns = 1, .padding = 16}, INFINITY},
      {0, {.columns = 1, .padding = 16}, INFINITY},
  };
  for (const auto& c : cases) {
    const SessionGridMetrics metrics = sessionGridMetrics(true, c.width);
    EXPECT_EQ(metrics, c.metrics) << c.width;
    EXPECT_EQ(sessionGridMaxWidth(metrics.columns, metrics.padding), c.maxWidth) << c.width;
  }
}

TEST(SessionGridMetrics, without_list_focus_is_one_column_at_any_width) {
  for (const double width : {300.0, 700.0, 1200.0, 5000.0}) {
    EXPECT_EQ(sessionGridMetrics(false, width), (SessionGridMetrics{.columns = 1, .padding = 12})) << width;
  }
}

TEST(GridColumnsFor, counts_cells_of_320_with_gaps_of_12) {
  // n columns need 320n + 12(n - 1), so two start at 652, three at 984 and four at 1316. Four is
  // the cap, and a negative or NaN width falls back to one.
  const std::pair<double, int> cases[] = {{651, 1}, {652, 2}, {983, 2}, {984, 3}, {1316, 4}, {99999, 4},
                                          {-40, 1}, {NAN, 1}};
  for (const auto& [width, columns] : cases) EXPECT_EQ(gridColumnsFor(width), columns) << width;
}

TEST(SessionGridGroups, full_width_rows_break_runs_of_cards) {
  const std::vector<std::string> keys = {"new-session", "status", "header", "s1", "s2", "s3", "divider", "s4", "footer"};
  const std::set<std::string> cards = {"s1", "s2", "s3", "s4"};
  const auto isCard = [&](int index) { return cards.contains(keys[static_cast<std::size_t>(index)]); };
  // s1 and s2 fill a row, so s3 starts the next one. The divider at index 6 ends that run, which
  // is why s4 does not move up beside s3 although there is room.
  EXPECT_EQ(sessionGridGroups(static_cast<int>(keys.size()), isCard, 2),
            (std::vector<std::vector<int>>{{0}, {1}, {2}, {3, 4}, {5}, {6}, {7}, {8}}));
  EXPECT_EQ(sessionGridGroups(static_cast<int>(keys.size()), isCard, 3),
            (std::vector<std::vector<int>>{{0}, {1}, {2}, {3, 4, 5}, {6}, {7}, {8}}));
  EXPECT_TRUE(sessionGridGroups(0, isCard, 2).empty());
}

TEST(ChunkRows, cuts_into_rows_with_a_shorter_last_row) {
  EXPECT_EQ(chunkRows(std::vector<int>{1, 2, 3, 4, 5}, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
  EXPECT_TRUE(chunkRows(std::vector<int>{}, 3).empty());
}

TEST(ChunkRows, rejects_fewer_than_one_column) {
  for (const int columns : {0, -1}) {
    try {
      chunkRows(std::vector<int>{1}, columns);
      // Reached only if chunkRows returns, so a missing exception fails the test instead of
      // passing unnoticed.
      ADD_FAILURE() << columns;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "columns: Invalid value");
    }
  }
}

}  // namespace
}  // namespace vessa
