/*
 * Runs a CenteringDebt against a simulated list and checks when it asks for a scroll, whether that
 * scroll animates and when the debt ends. The calls follow the order a view makes them: select
 * records the row owed, attempt takes the row's place and may return a scroll, and scrolled
 * reports the position reached and tells whether to attempt again. ObservedList carries the
 * position from one step to the next.
 */
#include "domain/kit/centering_debt.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A list of 1,000 rows of 50 in a viewport of 500 that scrolls as asked,
// landing `shortfall` off the centre, alternately short and past it (as a
// jump to an unbuilt row lands on estimates that the built rows then move).
struct ObservedList {
  double viewport = 500;
  double rowExtent = 50;
  double position = 0;
  double shortfall = 0;

  // At position 0, row 8 leads at 400 and ends at 450, so it is displayed, while row 900 leads at
  // 45,000 and is not. Both comparisons are strict: a row that only touches an edge of the
  // viewport does not count.
  SelectedRowPlace placeOf(int index) const {
    double leading = index * rowExtent - position;
    bool displayed = leading + rowExtent > 0 && leading < viewport;
    return {displayed, leading, rowExtent, viewport};
  }
  // Row 900 centres at 45,000 + 25 - 250 = 44,775. With a shortfall of 30 the first scroll lands
  // at 44,745 and the next at 44,805, so the error never shrinks, however often the debt tries.
  void scrollToCentre(int index) {
    double exact = index * rowExtent + rowExtent / 2 - viewport / 2;
    position = exact - shortfall;
    shortfall = -shortfall;
  }
};

// Runs the debt as the list view does: attempt after each layout, until it
// stops asking.
int scrollsUntilSettled(CenteringDebt& debt, ObservedList& list, int index, bool* firstAnimated = nullptr) {
  int scrolls = 0;
  // The bound turns a debt that never settles into a wrong count instead of an endless loop.
  for (int round = 0; round < 10; ++round) {
    auto scroll = debt.attempt(1000, list.placeOf(index), list.position);
    if (!scroll) break;
    if (scrolls == 0 && firstAnimated != nullptr) *firstAnimated = scroll->animate;
    ++scrolls;
    list.scrollToCentre(scroll->index);
    if (!debt.scrolled(list.position)) break;
  }
  return scrolls;
}

TEST(CenteringDebt, a_selection_already_near_the_centre_does_not_scroll) {
  CenteringDebt debt;
  ObservedList list;
  // The position is 33, so row 5 leads at 217 and its middle is at 242, against a viewport centre
  // of 250.
  list.position = 5 * 50 + 25 - 250 + 8;  // row 5 sits 8 off the centre
  ASSERT_TRUE(debt.select(std::nullopt, 5));
  EXPECT_EQ(scrollsUntilSettled(debt, list, 5), 0);
  EXPECT_FALSE(debt.owing());
}

TEST(CenteringDebt, a_far_selection_jumps_then_makes_at_most_two_more_attempts) {
  struct Case {
    double shortfall;
    int scrolls;
  };
  for (auto c : {Case{0, 1}, Case{30, 3}}) {
    CenteringDebt debt;
    ObservedList list;
    list.shortfall = c.shortfall;
    ASSERT_TRUE(debt.select(std::nullopt, 900));
    bool animated = true;
    EXPECT_EQ(scrollsUntilSettled(debt, list, 900, &animated), c.scrolls) << "shortfall " << c.shortfall;
    EXPECT_FALSE(animated) << "not displayed: a jump";
    EXPECT_FALSE(debt.owing());
  }
}

TEST(CenteringDebt, a_displayed_selection_animates) {
  CenteringDebt debt;
  ObservedList list;
  ASSERT_TRUE(debt.select("row-8", 8));
  auto scroll = debt.attempt(1000, list.placeOf(8), list.position);
  ASSERT_TRUE(scroll.has_value());
  EXPECT_TRUE(scroll->animate);
}

TEST(CenteringDebt, a_user_scroll_abandons_the_centring_until_the_selection_changes) {
  CenteringDebt debt;
  ObservedList list;
  ASSERT_TRUE(debt.select("a", 900));
  // No attempt has been made yet, so this counts as the user's own scroll. The next test makes the
  // same call after an attempt, and there the debt survives it.
  debt.userScrolled();
  EXPECT_FALSE(debt.attempt(1000, list.placeOf(900), list.position).has_value());
  EXPECT_FALSE(debt.select("a", 900)) << "the same selection stays abandoned";
  EXPECT_TRUE(debt.select("b", 901));
  EXPECT_TRUE(debt.attempt(1000, list.placeOf(901), list.position).has_value());
}

TEST(CenteringDebt, a_scroll_of_its_own_is_not_a_user_scroll) {
  CenteringDebt debt;
  ObservedList list;
  ASSERT_TRUE(debt.select(std::nullopt, 900));
  ASSERT_TRUE(debt.attempt(1000, list.placeOf(900), list.position).has_value());
  debt.userScrolled();  // the notification of the attempt's own scroll
  list.shortfall = 30;
  list.scrollToCentre(900);
  EXPECT_TRUE(debt.scrolled(list.position));
  EXPECT_TRUE(debt.attempt(1000, list.placeOf(900), list.position).has_value());
}

TEST(CenteringDebt, no_selection_or_one_out_of_range_owes_nothing) {
  CenteringDebt debt;
  ObservedList list;
  EXPECT_FALSE(debt.select(std::nullopt, std::nullopt));
  EXPECT_FALSE(debt.attempt(1000, list.placeOf(0), 0).has_value());
  // select accepts a row past the end because the row count only arrives with attempt, which turns
  // it down.
  ASSERT_TRUE(debt.select(std::nullopt, 1200));
  EXPECT_FALSE(debt.attempt(1000, list.placeOf(1200), 0).has_value());
  ASSERT_TRUE(debt.select(std::nullopt, 3));
  debt.select(std::nullopt, std::nullopt);
  EXPECT_FALSE(debt.owing());
}

}  // namespace
}  // namespace vessa
