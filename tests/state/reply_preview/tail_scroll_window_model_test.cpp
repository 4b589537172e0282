/*
 * Checks the rules of a scroll window that shows the tail of a reply, where offset 0 is the newest
 * end and larger offsets reach back to older text. The model is fed scroll metrics and answers
 * with what to do: follow the tail, trim or move so that no line is cut, play a hint, report
 * overflow. It also keeps apart scrolls by the reader and scrolls by the window, because following
 * depends on the difference.
 */
#include "state/reply_preview/tail_scroll_window_model.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TailScrollMetrics at(double pixels, double maxExtent = 500) { return {pixels, 0, maxExtent}; }

// Following ends and resumes only by the reader's own scrolls.
TEST(TailWindowFollowing, changes_only_through_the_readers_scrolls) {
  struct Step {
    std::string what;
    double pixels;
    bool following;
    bool changed;
  };
  // One model lives through the whole table, so the order of the rows matters. A move counts as
  // the reader's only between start and end: the jump to 0 after the first end does not resume
  // following, while 0.5 within the second scroll does.
  TailScrollWindowModel model;
  const Step steps[] = {
      {"program", 40, true, false},  // a scroll the window made itself
      {"start", 0, true, false},
      {"user", 0.4, true, false},
      {"user", 30, false, true},
      {"user", 60, false, false},
      {"end", 60, false, false},
      {"program", 0, false, false},
      {"start", 60, false, false},
      {"user", 0.5, true, true},
      {"end", 0.5, true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what + " " + std::to_string(step.pixels));
    bool changed = false;
    if (step.what == "start") model.userScrollStarted();
    if (step.what == "user" || step.what == "program") changed = model.scrolled(at(step.pixels));
    if (step.what == "end") changed = model.userScrollEnded(at(step.pixels));
    EXPECT_EQ(changed, step.changed);
    EXPECT_EQ(model.following(), step.following);
  }
  EXPECT_FALSE(model.userDriving());
  // Taking the report clears it, so the two scrolls above yield a single true.
  EXPECT_TRUE(model.takeUserScrollReport());
  EXPECT_FALSE(model.takeUserScrollReport());
}

TEST(TailWindowFollowing, jumps_to_the_tail_only_while_following) {
  TailScrollWindowModel model;
  // An offset of 0.4 already counts as the tail and asks for no jump; 20 asks for one to 0.
  EXPECT_EQ(model.followTailTarget(at(0.4)), std::nullopt);
  EXPECT_EQ(model.followTailTarget(at(20)), 0);
  model.userScrollStarted();
  model.scrolled(at(20));
  EXPECT_EQ(model.followTailTarget(at(20)), std::nullopt);
}

TEST(TailWindowSnap, never_shows_a_line_cut_at_the_top_edge) {
  struct Case {
    std::string name;
    double pixels;
    std::optional<TailLineBounds> line;
    double givenHeight;
    double trimBefore;
    TailSnap snap;
  };
  // The window's top edge is at y 100.
  const Case cases[] = {
      {"no line", 0, std::nullopt, 240, 0, {}},
      {"a line starting at the edge", 0, TailLineBounds{99.6, 118}, 240, 0, {}},
      {"at the tail the cut part is trimmed", 0, TailLineBounds{92, 110}, 240, 0, {10.0, std::nullopt}},
      {"trims add up", 0, TailLineBounds{92, 110}, 240, 10, {20.0, std::nullopt}},
      {"never lower than 96", 0, TailLineBounds{92, 110}, 100, 0, {}},
      {"a sliver is left", 0, TailLineBounds{90, 100.4}, 240, 0, {}},
      {"mostly hidden: scrolled out", 200, TailLineBounds{84, 104}, 240, 0, {std::nullopt, 196.0}},
      {"mostly shown: scrolled in whole", 200, TailLineBounds{96, 116}, 240, 0, {std::nullopt, 204.0}},
      {"held at the range's end", 498, TailLineBounds{96, 116}, 240, 0, {std::nullopt, 500.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TailScrollWindowModel model;
    model.heightGiven(c.givenHeight);
    // The earlier trim is made through snap itself, with a line whose bottom lies trimBefore px
    // below the edge. The 10 px cut off next then brings the total to 20.
    if (c.trimBefore > 0) model.snap(100, TailLineBounds{95, 100 + c.trimBefore}, at(0), c.givenHeight);
    ASSERT_EQ(model.trim(), c.trimBefore);
    // At the tail the window gets shorter: of a line from 92 to 110, 10 px show below the edge, so
    // 10 is trimmed. Elsewhere the offset moves by the smaller part: 84 to 104 shows 4 px, so 200
    // drops to 196; 96 to 116 hides 4 px, so 200 rises to 204.
    EXPECT_EQ(model.snap(100, c.line, at(c.pixels), c.givenHeight), c.snap);
  }

  TailScrollWindowModel model;
  model.heightGiven(240);
  model.snap(100, TailLineBounds{92, 110}, at(0), 240);
  EXPECT_EQ(model.windowHeight(240), 230);
  model.heightGiven(240);
  EXPECT_EQ(model.trim(), 10) << "the same height keeps the trim";
  model.heightGiven(300);
  EXPECT_EQ(model.trim(), 0);
  model.userScrollStarted();
  EXPECT_EQ(model.snap(100, TailLineBounds{92, 110}, at(0), 300), TailSnap{}) << "not while the reader drives";
}

TEST(TailWindowHint, plays_once_and_counts_even_when_nothing_can_move) {
  TailScrollWindowModel model;
  EXPECT_FALSE(model.takeHint(false));
  EXPECT_TRUE(model.takeHint(true));
  EXPECT_FALSE(model.takeHint(true));
  // The hint moves 14 px from the current offset but stays in range: 95 + 14 would be 109, so it
  // stops at 100. A range of 0.5 px is too small for a hint.
  EXPECT_EQ(TailScrollWindowModel::hintTarget(at(0, 100)), 14);
  EXPECT_EQ(TailScrollWindowModel::hintTarget(at(0, 0.5)), std::nullopt);
  EXPECT_EQ(TailScrollWindowModel::hintTarget(at(95, 100)), 100);
}

TEST(TailWindowOverflow, reports_the_first_value_then_only_changes) {
  TailScrollWindowModel model;
  EXPECT_EQ(model.overflowReport(at(0, 0)), false);
  EXPECT_EQ(model.overflowReport(at(0, 0.5)), std::nullopt);
  // Up to 0.5 px of range counts as no overflow, so the call before had nothing new to tell; 0.6
  // flips the value.
  EXPECT_EQ(model.overflowReport(at(0, 0.6)), true);
  EXPECT_EQ(model.overflowReport(at(0, 80)), std::nullopt);
}

TEST(TailWindowFades, mark_the_edges_with_more_beyond_them) {
  struct Case {
    std::optional<TailScrollMetrics> metrics;
    double height;
    TailFades fades;
  };
  const Case cases[] = {
      {std::nullopt, 200, {14, 0, 0.07, 1}},
      {TailScrollMetrics{0, 0, 0}, 200, {0, 0, 0, 1}},
      {TailScrollMetrics{0, 0, 300}, 200, {14, 0, 0.07, 1}},
      {TailScrollMetrics{300, 0, 300}, 200, {0, 14, 0, 0.93}},
      {TailScrollMetrics{2, 0, 301}, 200, {14, 0, 0.07, 1}},  // 2 px counts as none
      {TailScrollMetrics{100, 0, 300}, 20, {14, 14, 0.5, 0.5}},
      {TailScrollMetrics{100, 0, 300}, 0, {14, 14, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    // A fade is 14 px deep and its stop is that depth as a share of the height: 14 / 200 = 0.07 at
    // the top, 1 - 0.07 = 0.93 at the bottom. The share is capped at 0.5, so at height 20, where
    // 14 / 20 is 0.7, the two fades meet in the middle and do not cross.
    auto fades = tailFades(c.metrics, c.height);
    EXPECT_EQ(fades.top, c.fades.top);
    EXPECT_EQ(fades.bottom, c.fades.bottom);
    EXPECT_DOUBLE_EQ(fades.topStop, c.fades.topStop);
    EXPECT_DOUBLE_EQ(fades.bottomStop, c.fades.bottomStop);
  }
}

}  // namespace
}  // namespace vessa
