/*
 * Checks where the mini display window starts and how wide its video is, from an optional anchor
 * rectangle, the bounds, the aspect ratio and a stored width. The expected numbers keep 12 free at
 * the right bound. Position and width are settled by separate rules, so a case may change one and
 * leave the other.
 */
#include "domain/virtual_display/display_mini_layout.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A 1000 × 700 frame without insets.
const DisplayBounds kBounds{6, 6, 994, 692};
constexpr double kAspect = 16.0 / 9.0;

TEST(DisplayMiniLayout, starts_over_a_usable_anchor_else_in_the_top_right_corner) {
  struct Case {
    const char* name;
    bool positionStored;
    bool theatre;
    std::optional<DisplayRect> anchor;
    double storedWidth;
    DisplayMiniLayout expected;
  };
  const DisplayRect detail{300, 60, 700, 600};
  // With the anchor at 300, the width ends at 994 − 300 − 12 = 682. Theatre takes 994 − 6 − 12 =
  // 976 and still reports left 300. Without a usable anchor the left edge follows the width: 994 −
  // 12 − 420 = 562, or 784 for a width of 198.
  const Case cases[] = {
      {"over the detail area", false, false, detail, 420, {300, 60, 420}},
      {"as wide as the detail area allows", false, false, detail, 900, {300, 60, 682}},
      {"a placed window is not limited by the anchor", true, false, detail, 900, {300, 60, 900}},
      {"theatre takes the largest width", false, true, detail, 420, {300, 60, 976}},
      {"an anchor above the bounds is pulled down", false, false, DisplayRect{300, 0, 700, 600}, 420, {300, 6, 420}},
      {"an anchor narrower than 210 is ignored", false, false, DisplayRect{300, 60, 200, 600}, 420, {562, 6, 420}},
      {"an anchor too close to the right is ignored", false, false, DisplayRect{790, 60, 204, 600}, 420, {562, 6, 420}},
      {"no anchor, a tiny stored width rises to 198", false, false, std::nullopt, 100, {784, 6, 198}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = resolveDisplayMiniLayout(c.positionStored, c.theatre, c.anchor, kAspect, kBounds, c.storedWidth);
    EXPECT_DOUBLE_EQ(layout.left, c.expected.left);
    EXPECT_DOUBLE_EQ(layout.top, c.expected.top);
    EXPECT_DOUBLE_EQ(layout.videoWidth, c.expected.videoWidth);
  }
}

TEST(DisplayMiniLayout, the_width_never_exceeds_the_room_even_below_the_minimum) {
  // 150 wide: 126 of room, less than the usual minimum of 198.
  const auto narrow = resolveDisplayMiniLayout(false, false, std::nullopt, kAspect, {6, 6, 144, 692}, 420);
  EXPECT_DOUBLE_EQ(narrow.videoWidth, 126);
  // The right-hand corner rule gives 144 − 12 − 126 = 6, which is just the left bound.
  EXPECT_DOUBLE_EQ(narrow.left, 6);
  // A short frame limits the width by the video's height: (106 − 6 − 48) × 2.
  const auto low = resolveDisplayMiniLayout(false, true, std::nullopt, 2.0, {6, 6, 994, 106}, 420);
  EXPECT_DOUBLE_EQ(low.videoWidth, 104);
  // No room at all gives no width, not a negative one.
  EXPECT_DOUBLE_EQ(resolveDisplayMiniLayout(false, false, std::nullopt, kAspect, {6, 6, 6, 6}, 420).videoWidth, 0);
}

}  // namespace
}  // namespace vessa
