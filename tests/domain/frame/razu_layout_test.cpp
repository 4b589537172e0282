#include "domain/frame/razu_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vessa {
namespace {

constexpr auto none = std::nullopt;
const RazuPaneChoice both{};
const RazuPaneChoice detailOnly{.detailOnly = true};
const RazuPaneChoice listOnly{.listOnly = true};

TEST(RazuLayout, the_window_is_wide_from_750_and_never_for_a_width_that_is_not_a_number) {
  EXPECT_TRUE(isWideLayout(750));
  EXPECT_FALSE(isWideLayout(749.9));
  EXPECT_FALSE(isWideLayout(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(isWideLayout(std::numeric_limits<double>::infinity()));
}

TEST(RazuLayout, detail_focus_wins_and_the_account_surface_shows_both_panes) {
  struct Case {
    bool accountSurface;
    RazuLayoutMode deviceDefault;
    std::optional<RazuLayoutMode> projectMode;
    bool detailFocus, listFocus;
    RazuPaneChoice expected;
  };
  using enum RazuLayoutMode;
  const Case cases[] = {
      {false, both, none, false, false, {both, false, false}},
      {false, both, none, true, true, {both, true, false}},
      {false, both, none, false, true, {both, false, true}},
      {false, listOnly, terminalOnly, false, false, {terminalOnly, true, false}},
      {false, terminalOnly, none, false, true, {terminalOnly, true, false}},
      {false, both, listOnly, false, false, {listOnly, false, true}},
      {true, terminalOnly, listOnly, true, true, {both, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(razuPaneChoice(c.accountSurface, c.deviceDefault, c.projectMode, c.detailFocus, c.listFocus), c.expected)
        << c.accountSurface << c.detailFocus << c.listFocus;
  }
  EXPECT_EQ(razuFocusOf(RazuLayoutMode::listOnly, true, false), RazuFocus::detail);
  EXPECT_EQ(razuFocusOf(RazuLayoutMode::both, false, true), RazuFocus::list);
  EXPECT_EQ(razuFocusOf(RazuLayoutMode::both, false, false), RazuFocus::none);
}

TEST(RazuLayout, the_gate_opens_when_both_sources_answered_or_the_fallback_forced_it) {
  EXPECT_FALSE(razuContentShown(false, true, false, false));
  EXPECT_FALSE(razuContentShown(false, false, true, false));
  EXPECT_TRUE(razuContentShown(false, true, true, false));
  EXPECT_TRUE(razuContentShown(false, false, false, true));
  EXPECT_TRUE(razuContentShown(true, false, false, false));
}

TEST(RazuLayout, the_rail_keeps_between_72_and_what_leaves_the_razu_240) {
  struct Case {
    double body;
    std::optional<double> live, stored;
    bool detailOnly;
    double expected;
  };
  const Case cases[] = {
      {312, none, none, false, 72},  {311, none, none, false, 0},  {1000, none, none, false, 90},
      {1000, none, 400, false, 320}, {1000, 150, 400, false, 150}, {330, none, 300, false, 90},
      {1000, none, 40, false, 72},   {1000, none, none, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(railWidth(c.body, c.live, c.stored, c.detailOnly), c.expected) << c.body;
  }
  EXPECT_EQ(railDragWidth(1000, 90, 500), 320);
  EXPECT_EQ(railDragWidth(1000, 90, -50), 72);
  EXPECT_EQ(railDragWidth(1000, 90, 30), 120);
}

TEST(RazuLayout, a_rail_dropped_near_the_default_snaps_to_it_and_stores_nothing) {
  EXPECT_EQ(railDrop(97), (RailDrop{90, none}));
  EXPECT_EQ(railDrop(82), (RailDrop{90, none}));
  EXPECT_EQ(railDrop(99), (RailDrop{99, 99}));
  EXPECT_EQ(railDrop(81), (RailDrop{81, 81}));
}

TEST(RazuLayout, the_detail_keeps_200_and_a_focused_pane_takes_the_divider_too) {
  struct Case {
    double razu;
    RazuPaneChoice choice;
    std::optional<double> live, stored;
    RazuWidths expected;
  };
  const Case cases[] = {
      {800, both, none, none, {792, 592, 320, 472}},
      {400, both, none, none, {392, 192, 192, 200}},
      {800, both, 250, 500, {792, 592, 250, 542}},
      {800, both, none, 700, {792, 592, 592, 200}},
      {800, detailOnly, none, 300, {800, 600, 0, 800}},
      {800, listOnly, none, 300, {800, 600, 800, 0}},
      {150, both, none, none, {142, 0, 0, 142}},
      {4, both, none, none, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(razuWidths(c.razu, c.choice, c.live, c.stored), c.expected) << c.razu;
  }
}

TEST(RazuLayout, a_divider_dropped_under_180_hands_the_razu_to_the_detail) {
  EXPECT_TRUE(dividerDropEntersDetailFocus(179));
  EXPECT_FALSE(dividerDropEntersDetailFocus(180));
  EXPECT_EQ(dividerDragWidth(320, -400, 592), 0);
  EXPECT_EQ(dividerDragWidth(320, 400, 592), 592);
  EXPECT_EQ(dividerDragWidth(320, -141, 592), 179);
}

TEST(RazuLayout, focus_widths_remember_the_last_layout_and_restore_at_least_180) {
  EXPECT_EQ(detailFocusWidthFromOpBar(250, 400), 250);
  EXPECT_EQ(detailFocusWidthFromOpBar(none, 400), 400);
  EXPECT_EQ(detailFocusWidthFromOpBar(none, none), 320);
  EXPECT_EQ(listFocusWidthFromOpBar(472), 472);
  EXPECT_EQ(listFocusWidthFromOpBar(none), 200);
  // A razu of 800 that gave the detail 472 gives the list 320 back.
  EXPECT_EQ(leftWidthLeavingListFocus(472, 800), 320);
  EXPECT_EQ(leftWidthLeavingListFocus(100, 800), 592);
  EXPECT_EQ(leftWidthLeavingListFocus(700, 800), none);
  EXPECT_EQ(leftWidthLeavingListFocus(472, none), none);
  EXPECT_EQ(leftWidthLeavingListFocus(none, 800), none);
  EXPECT_EQ(leftWidthLeavingListFocus(472, 0), none);
}

}  // namespace
}  // namespace vessa
