#include "state/timeline/inner_scroll_handoff_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

using Kind = WheelRoute::Kind;

// An inner list 1000 px long in a 300 px window: it moves from 0 to 700.
ScrollExtent innerAt(double pixels) { return {pixels, 0, 700}; }

struct Step {
  std::uint32_t timeMs;
  double dy;
  std::optional<ScrollExtent> inner;
  WheelRoute expected;
  // Released before this event: pointer down, leave or a fling stopping.
  bool releaseFirst = false;
};

const WheelRoute nothing{};
WheelRoute inner(double delta) { return {Kind::scrollInner, delta, 0}; }
WheelRoute outer(double delta) { return {Kind::scrollOuter, delta, 0}; }
WheelRoute nudge(int direction) { return {Kind::nudge, 0, direction}; }

TEST(InnerScrollHandoffRouterTest, each_gesture_goes_to_one_scrollable) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"mid list: the inner list takes the gesture",
       {{1000, 1, innerAt(300), inner(1)}, {1016, 1, innerAt(350), inner(1)}, {1032, -1, innerAt(400), inner(-1)}}},
      {"at its end: the gesture stays, nudges once and then does nothing",
       {{1000, 1, innerAt(650), inner(1)},
        {1016, 1, innerAt(700), nudge(-1)},
        {1032, 1, innerAt(700), nothing},
        {1048, 1, innerAt(700), nothing}}},
      {"after more than 400 ms a turn at the end goes to the timeline",
       {{1000, 1, innerAt(690), inner(1)},
        {1016, 1, innerAt(700), nudge(-1)},
        {1516, 1, innerAt(700), outer(1)},
        {1532, 1, innerAt(700), outer(1)}}},
      {"400 ms exactly is still the same gesture",
       {{1000, 1, innerAt(700), outer(1)}, {1400, -1, innerAt(700), outer(-1)}}},
      {"a time stamp going back starts a new gesture",
       {{1000, 1, innerAt(700), outer(1)}, {900, -1, innerAt(700), inner(-1)}}},
      {"a gesture started at the end keeps going to the timeline when turned back",
       {{1000, 1, innerAt(700), outer(1)}, {1016, -1, innerAt(700), outer(-1)}}},
      {"scrolling up at the top goes to the timeline", {{1000, -1, innerAt(0), outer(-1)}}},
      {"half a pixel from an end counts as the end",
       {{1000, 1, innerAt(699.6), outer(1)}, {2000, -1, innerAt(0.4), outer(-1)}, {3000, -1, innerAt(0.6), inner(-1)}}},
      {"content that fits goes straight to the timeline", {{1000, 1, ScrollExtent{0, 0, 0}, outer(1)}}},
      {"an inner list without a known range goes to the timeline",
       {{1000, 1, std::nullopt, outer(1)}, {1016, 1, innerAt(300), outer(1)}}},
      {"the inner range going away while latched moves nothing",
       {{1000, 1, innerAt(300), inner(1)}, {1016, 1, std::nullopt, nothing}}},
      {"moving again after the edge re-arms the nudge",
       {{1000, 1, innerAt(700), outer(1)},
        {2000, -1, innerAt(10), inner(-1)},
        {2016, -1, innerAt(0), nudge(1)},
        {2032, -1, innerAt(0), nothing}}},
      {"a reversed inner list moves against the wheel",
       {{1000, 1, ScrollExtent{100, 0, 700, true}, inner(-1)}, {2000, 1, ScrollExtent{0, 0, 700, true}, outer(1)}}},
      {"an event without a vertical delta does not extend the gesture",
       {{1000, 1, innerAt(300), inner(1)}, {1600, 0, innerAt(300), nothing}, {1700, 1, innerAt(700), outer(1)}}},
      {"a pointer down ends the gesture",
       {{1000, 1, innerAt(690), inner(1)},
        {1016, 1, innerAt(700), nudge(-1)},
        {1032, 1, innerAt(700), outer(1), true}}},
  };
  for (const auto& c : cases) {
    InnerScrollHandoffRouter router;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      if (step.releaseFirst) router.releaseWheelLatch();
      EXPECT_EQ(router.route(step.timeMs, step.dy, step.inner), step.expected) << c.name << ", event " << i;
    }
  }
}

TEST(InnerScrollHandoffRouterTest, forwarding_moves_the_timeline_only_where_it_can_move) {
  struct Case {
    ScrollExtent outer;
    double delta;
    std::optional<double> moved;
  };
  const Case cases[] = {
      {{500, 0, 2000}, 40, 40},
      {{500, 0, 2000}, -40, -40},
      {{1990, 0, 2000}, 40, 40},  // clamped at the end, still a move
      {{2000, 0, 2000}, 40, std::nullopt},
      {{0, 0, 2000}, -40, std::nullopt},
      {{0, 0, 2000}, 40, 40},
      {{500, 0, 2000, true}, 40, -40},
      {{0, 0, 2000, true}, 40, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outerScrollDelta(c.outer, c.delta), c.moved) << c.outer.pixels << " by " << c.delta;
  }
}

TEST(InnerScrollHandoffRouterTest, the_nudge_goes_out_the_wheels_way_and_springs_back) {
  EXPECT_EQ(nudgeOffset(0, -1), 0);
  EXPECT_DOUBLE_EQ(nudgeOffset(120, -1), -8);
  EXPECT_DOUBLE_EQ(nudgeOffset(120, 1), 8);
  EXPECT_EQ(nudgeOffset(300, 1), 0);
  EXPECT_EQ(nudgeOffset(1000, 1), 0);
  // Out fast, then past its furthest point on the way back before it settles.
  EXPECT_GT(nudgeOffset(40, 1), 4);
  double furthest = 0;
  for (double ms = 120; ms < 300; ms += 5) furthest = std::max(furthest, nudgeOffset(ms, 1));
  EXPECT_GT(furthest, 8);
  EXPECT_LT(furthest, 10);
  EXPECT_LT(nudgeOffset(299, 1), 0.5);
}

}  // namespace
}  // namespace vessa
