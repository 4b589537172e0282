#include "domain/frame_bars/op_bar_placement.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(OpBarPlacement, a_side_rail_only_on_a_mid_sized_short_window_when_enabled) {
  struct Case {
    const char* name;
    bool enabled;
    double width, height;
    EdgePadding padding;
    OpBarSide side;
  };
  const EdgePadding leftLarger{.left = 30, .right = 10};
  const Case cases[] = {
      {"800x600, larger left inset", true, 800, 600, leftLarger, OpBarSide::left},
      {"the frame never enables it", false, 800, 600, leftLarger, OpBarSide::bottom},
      {"larger right inset", true, 800, 600, {.left = 0, .right = 20}, OpBarSide::right},
      {"equal insets go right", true, 800, 600, {.left = 20, .right = 20}, OpBarSide::right},
      {"749 high still short", true, 900, 749, leftLarger, OpBarSide::left},
      {"750 high", true, 900, 750, leftLarger, OpBarSide::bottom},
      {"shortest side under 450", true, 900, 449, leftLarger, OpBarSide::bottom},
      {"shortest side 450", true, 900, 450, leftLarger, OpBarSide::left},
      {"longest side over 940", true, 941, 600, leftLarger, OpBarSide::bottom},
      {"longest side 940", true, 940, 600, leftLarger, OpBarSide::left},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveOpBarSide(c.padding, c.enabled, c.width, c.height), c.side) << c.name;
  }
  EXPECT_EQ(opBarSideText(OpBarSide::left), "OpBarSide.left");
  EXPECT_EQ(opBarSideText(OpBarSide::bottom), "OpBarSide.bottom");
}

TEST(OpBarPlacement, with_the_keyboard_up_the_bar_collapses_unless_search_or_keyboard_assist_needs_it) {
  struct Case {
    const char* name;
    OpBarCollapseInputs inputs;
    bool collapsed;
  };
  const Case cases[] = {
      {"no keyboard", {.keyboardInset = 0, .tabOpen = false}, false},
      {"keyboard up, no tab", {.keyboardInset = 300, .tabOpen = false}, true},
      {"keyboard up, search focused", {.keyboardInset = 300, .sessionSearchFocused = true}, false},
      {"keyboard up, tab, keyboard assist",
       {.keyboardInset = 300, .tabOpen = true, .inputAssist = InputAssistMode::keyboard},
       false},
      {"keyboard up, tab, quick keys", {.keyboardInset = 300, .tabOpen = true, .inputAssist = InputAssistMode::keys},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(opBarCollapsed(c.inputs), c.collapsed) << c.name;
}

}  // namespace
}  // namespace vessa
