#include "domain/kit/list_anchoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace vessa {
namespace {

// A list in scroll coordinates (for a reversed chat list, row 0 is the newest
// at the bottom and offsets grow upwards): rows keyed by name, a viewport of
// 400 and the rows within 100 of it laid out.
struct ScrolledList {
  std::vector<std::pair<std::string, double>> rows;
  double scrollOffset = 0;
  double viewport = 400;
  double cache = 100;
  int corrections = 0;

  std::vector<LaidOutRow> laidOut() const {
    std::vector<LaidOutRow> out;
    double offset = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      double extent = rows[i].second;
      if (offset + extent > scrollOffset - cache && offset < scrollOffset + viewport + cache) {
        out.push_back({i, offset, extent});
      }
      offset += extent;
    }
    return out;
  }
  double total() const {
    double sum = 0;
    for (const auto& row : rows) sum += row.second;
    return sum;
  }
  // Lays out as a scroll view does: a correction shifts the offset and lays
  // out again.
  void layout(ListAnchoring& anchoring) {
    for (int pass = 0; pass < 4; ++pass) {
      auto rowsNow = laidOut();
      AnchoringPass info{scrollOffset, viewport, viewport, 0, total(), rowsNow};
      auto correction = anchoring.layout(info);
      if (!correction) return;
      ++corrections;
      scrollOffset += *correction;
    }
  }
  // Where each visible row's leading edge is on screen.
  std::map<std::string, double> screenPlaces() const {
    std::map<std::string, double> places;
    for (const auto& row : laidOut()) {
      if (row.layoutOffset + row.extent > scrollOffset && row.layoutOffset < scrollOffset + viewport) {
        places[rows[row.index].first] = row.layoutOffset - scrollOffset;
      }
    }
    return places;
  }
  ListAnchoring anchoring() {
    return ListAnchoring(
        [this](int index) -> std::optional<std::string> {
          if (index < 0 || index >= static_cast<int>(rows.size())) return std::nullopt;
          return rows[index].first;
        },
        [this](const std::string& key) -> std::optional<int> {
          for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            if (rows[i].first == key) return i;
          }
          return std::nullopt;
        });
  }
};

ScrolledList chatOfTwentyRows() {
  ScrolledList list;
  for (int i = 0; i < 20; ++i) list.rows.push_back({"m" + std::to_string(i), 100});
  list.scrollOffset = 600;  // scrolled up, away from the newest rows
  return list;
}

TEST(ListAnchoring, a_row_below_the_viewport_that_grows_leaves_the_visible_rows_in_place) {
  auto list = chatOfTwentyRows();
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  auto before = list.screenPlaces();
  ASSERT_FALSE(before.empty());

  list.rows[2].second += 120;  // streaming into a newer message below the viewport
  list.layout(anchoring);
  EXPECT_EQ(list.screenPlaces(), before);
  EXPECT_DOUBLE_EQ(list.scrollOffset, 720);
  EXPECT_EQ(list.corrections, 1);
}

TEST(ListAnchoring, following_the_end_never_corrects) {
  auto list = chatOfTwentyRows();
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  anchoring.setFollowing(true);
  list.rows[2].second += 120;
  list.layout(anchoring);
  EXPECT_DOUBLE_EQ(list.scrollOffset, 600);
  EXPECT_EQ(anchoring.anchorKey(), std::nullopt);
}

TEST(ListAnchoring, a_removed_anchor_row_corrects_by_the_highest_index_row_visible_at_the_snapshot) {
  auto list = chatOfTwentyRows();
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  // The anchor is the visible row farthest along (the topmost): m9 spans
  // 900..1000 of a viewport 600..1000.
  ASSERT_EQ(anchoring.anchorKey(), "m9");
  auto before = list.screenPlaces();

  // The anchor goes and a row below the viewport grows at the same time.
  list.rows.erase(list.rows.begin() + 9);
  list.rows[1].second += 50;
  list.layout(anchoring);
  auto after = list.screenPlaces();
  // m8 was the highest-index row visible at the snapshot: it stays put.
  EXPECT_EQ(after.at("m8"), before.at("m8"));
  EXPECT_DOUBLE_EQ(list.scrollOffset, 650);
}

TEST(ListAnchoring, a_correction_is_asked_for_once_even_when_the_scroll_view_does_not_apply_it) {
  auto list = chatOfTwentyRows();
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  list.rows[2].second += 120;
  auto rows = list.laidOut();
  AnchoringPass pass{list.scrollOffset, 400, 400, 0, list.total(), rows};
  EXPECT_TRUE(anchoring.layout(pass).has_value());
  EXPECT_FALSE(anchoring.layout(pass).has_value());
}

TEST(ListAnchoring, rows_measured_in_the_passes_after_a_correction_are_corrected_too) {
  auto list = chatOfTwentyRows();
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  auto before = list.screenPlaces();

  // One row grows; the pass after its correction measures two more, one
  // of them shrinking, as rows that lay out late do.
  const std::pair<int, double> measurements[] = {{2, 120}, {1, 5}, {3, -4}};
  for (auto [row, change] : measurements) {
    list.rows[row].second += change;
    auto rows = list.laidOut();
    AnchoringPass pass{list.scrollOffset, 400, 400, 0, list.total(), rows};
    auto correction = anchoring.layout(pass);
    ASSERT_TRUE(correction.has_value()) << "row " << row;
    EXPECT_DOUBLE_EQ(*correction, change) << "row " << row;
    list.scrollOffset += *correction;
  }
  list.layout(anchoring);
  EXPECT_EQ(list.screenPlaces(), before);
}

TEST(ListAnchoring, content_shorter_than_the_viewport_records_no_anchor) {
  ScrolledList list;
  list.rows = {{"a", 100}, {"b", 100}};
  auto anchoring = list.anchoring();
  list.layout(anchoring);
  EXPECT_EQ(anchoring.anchorKey(), std::nullopt);
  list.rows[0].second = 200;
  list.layout(anchoring);
  EXPECT_EQ(list.corrections, 0);
}

TEST(ListAnchoring, without_keys_nothing_is_anchored) {
  auto list = chatOfTwentyRows();
  ListAnchoring anchoring(nullptr, nullptr);
  list.layout(anchoring);
  list.rows[2].second += 120;
  list.layout(anchoring);
  EXPECT_EQ(list.corrections, 0);
}

TEST(CenteringGap, equal_space_before_and_after_short_content_and_none_once_it_fills) {
  struct Case {
    double content, viewport, gap;
  };
  for (auto c : {Case{200, 600, 200}, Case{600, 600, 0}, Case{800, 600, 0}, Case{0, 600, 0}}) {
    EXPECT_DOUBLE_EQ(centeringGap(c.content, c.viewport), c.gap) << c.content << " in " << c.viewport;
  }
}

}  // namespace
}  // namespace vessa
