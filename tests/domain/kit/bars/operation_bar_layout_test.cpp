/*
 * Checks the layout arithmetic for operation bars and the chips beside a selection, with plain
 * numbers in place of real widgets. It covers the padding around a bar, the choice between a row
 * and a stack, the width estimates behind that choice, and the placement of a chip strip within
 * the window. The row and title calculations set aside 12 between title and actions.
 */
#include "domain/kit/bars/operation_bar_layout.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(OperationBarPadding, bottom_bar_and_rails) {
  struct Case {
    const char* name;
    OperationBarConfig bar;
    WindowMetrics window;
    EdgePadding padding;
  };
  // Padding reads left, top, right, bottom. A rail takes the larger of 8 and the safe area, not
  // their sum: 30 on the right gives 30. With the keyboard up the bottom is 300 + 8 = 308, and the
  // minimum gap of 500 has no say.
  const Case cases[] = {
      {"wide bottom bar", {}, {.width = 1280, .height = 800}, {80, 8, 80, 8}},
      {"narrow bottom bar over a home indicator", {}, {.width = 400, .height = 800, .safeBottom = 34}, {24, 8, 24, 27.5}},
      {"raised to the minimum gap", {.minBottomGap = 20}, {.width = 400, .height = 800}, {24, 8, 24, 20}},
      {"lifted with the keyboard whatever the minimum",
       {.liftWithKeyboard = true, .minBottomGap = 500},
       {.width = 400, .height = 800, .keyboardInset = 300},
       {24, 8, 24, 308}},
      {"collapsed strip", {.collapsed = true}, {.width = 400, .height = 800, .keyboardInset = 10}, {0, 0, 0, 18}},
      {"right rail beside a safe area", {.side = OpBarSide::right}, {.width = 900, .height = 800, .safeRight = 30},
       {8, 8, 30, 8}},
      {"right rail without one", {.side = OpBarSide::right}, {.width = 900, .height = 800}, {8, 8, 8, 8}},
      {"left rail under a status bar", {.side = OpBarSide::left, .innerPadding = 4},
       {.width = 900, .height = 800, .safeTop = 24}, {8, 24, 4, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(operationBarPadding(c.bar, c.window), c.padding) << c.name;
}

TEST(AdaptiveBarRow, stacks_when_the_title_has_40_or_less_or_needs_more_lines) {
  auto oneLine = [](double) { return 1; };
  // Stands in for text measurement: it reports the lines a title needs at a given width.
  auto wrapsBelow200 = [](double width) { return width < 200 ? 3 : 1; };
  // 300 - 248 - 12 leaves 40, which stacks even though the title fits on one line, and one more
  // unit makes a row. With 400 the title gets 188 and needs three lines where two are allowed;
  // with 420 it gets 208 and needs one.
  EXPECT_EQ(adaptiveBarRowShape(300, 248, 1, oneLine), BarRowShape::stacked) << "40 left: even one word stacks";
  EXPECT_EQ(adaptiveBarRowShape(301, 248, 1, oneLine), BarRowShape::row);
  EXPECT_EQ(adaptiveBarRowShape(400, 200, 2, wrapsBelow200), BarRowShape::stacked);
  EXPECT_EQ(adaptiveBarRowShape(420, 200, 2, wrapsBelow200), BarRowShape::row);
}

TEST(AdaptiveBarRow, actions_are_estimated_by_kind_with_their_padding) {
  using Kind = BarActionExtent::Kind;
  const BarActionExtent actions[] = {{Kind::spacer, 12, 0},     {Kind::spacer, 0, 0},      {Kind::textButton, 60, 4},
                                     {Kind::textButton, 10, 0}, {Kind::other, 100, 8}};
  // A text button of 60 counts as 76 and one of 10 is raised to 40. The other kind counts as 40
  // whatever its stated width, here 100. Padding is added on top.
  EXPECT_EQ(estimateActionsWidth(actions), 12 + 0 + (4 + 76) + 40 + (8 + 40));
  EXPECT_EQ(estimateActionsWidth({}), 0);
}

TEST(AdaptiveBarRow, a_single_line_title_takes_what_the_actions_leave_up_to_its_maximum) {
  struct Case {
    double width, titleMaxWidth, expected;
  };
  // For a width of 220 the title gets 220 - 200 - 12 = 8. At 150 the remainder is negative and
  // becomes 0.
  for (auto c : {Case{400, 120, 120}, Case{220, 120, 8}, Case{212, 120, 0}, Case{150, 120, 0}}) {
    EXPECT_EQ(singleLineTitleWidth(c.width, 200, c.titleMaxWidth), c.expected) << c.width;
  }
}

TEST(SelectionChips, below_the_selection_else_above_else_kept_on_screen) {
  const EdgePadding padding{8, 8, 8, 8};
  struct Case {
    const char* name;
    double height, anchorX, anchorY, primaryY;
    ChipPlacement placed;
  };
  // The strip is 200 by 44, centred on the anchor with a gap of 8. Below an anchor at 560 it would
  // end at 612, past the limit of 592, so it goes above the start: 500 - 8 - 44 = 448. In a height
  // of 150 neither side fits, so the top is 150 - 8 - 44 = 98. In a height of 50 that would be -2,
  // and the top padding of 8 wins.
  for (const auto& c : {Case{"room below", 600, 300, 100, 80, {200, 108}},
                        Case{"near the bottom: above the selection's start", 600, 300, 560, 500, {200, 448}},
                        Case{"clamped to the left edge", 600, 20, 100, 80, {8, 108}},
                        Case{"too short for either side: at the lowest top that fits", 150, 300, 120, 40, {200, 98}},
                        Case{"shorter than the strip: the top padding", 50, 300, 10, 10, {200, 8}}}) {
    EXPECT_EQ(placeSelectionChips(600, c.height, padding, 200, 44, c.anchorX, c.anchorY, c.primaryY), c.placed)
        << c.name;
  }
}

}  // namespace
}  // namespace vessa
