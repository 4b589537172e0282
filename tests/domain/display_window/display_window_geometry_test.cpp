#include "domain/display_window/display_window_geometry.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A 1000 × 700 frame without insets or detail area: bounds 6..994 × 6..692.
DisplayArea frameArea() { return {.width = 1000, .height = 700}; }

DisplayWindowState openMini() {
  DisplayWindowState state;
  state.hostId = "local";
  return state;
}

DisplayWindowState placedAt(double left, double top, double width = 420) {
  auto state = openMini();
  state.miniLeft = left;
  state.miniTop = top;
  state.miniWidth = width;
  return state;
}

void expectRect(const DisplayRect& actual, const DisplayRect& expected) {
  EXPECT_DOUBLE_EQ(actual.left, expected.left);
  EXPECT_DOUBLE_EQ(actual.top, expected.top);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(DisplayWindowGeometry, the_bottom_reserve_follows_the_safe_inset) {
  const std::pair<double, double> cases[] = {{0, 8}, {8, 8}, {20, 17}, {40, 32}, {41, 49},
                                             {55.5, 24}, {56, 24}, {56.5, 64.5}, {60, 68}};
  for (auto [inset, reserve] : cases) {
    SCOPED_TRACE(inset);
    EXPECT_DOUBLE_EQ(displayBottomReserve(inset), reserve);
  }
  auto area = frameArea();
  area.safe = {.left = 10, .top = 20, .right = 30, .bottom = 56};
  const auto bounds = displayWindowBounds(area);
  EXPECT_EQ(bounds, (DisplayBounds{16, 26, 964, 676}));
  // A frame too small for its insets never inverts the bounds.
  EXPECT_EQ(displayWindowBounds({.width = 10, .height = 10, .safe = {.left = 20, .bottom = 20}}),
            (DisplayBounds{26, 6, 26, 6}));
}

TEST(DisplayWindowGeometry, a_window_is_laid_out_by_mode_and_kept_inside_the_bounds) {
  struct Case {
    const char* name;
    DisplayWindowState state;
    DisplayArea area;
    DisplayRect window;
  };
  auto theatre = openMini();
  theatre.theatre = true;
  auto keyboard = openMini();
  keyboard.keyboardVisible = true;
  auto fullScreen = openMini();
  fullScreen.fullScreen = true;
  auto withKeyboard = frameArea();
  withKeyboard.keyboardInset = 300;
  auto withDetail = frameArea();
  withDetail.detailArea = DisplayRect{300, 60, 700, 600};
  const Case cases[] = {
      // 420 / (16/9) = 236.25 of video, 6 of frame round it, 36 of bar below.
      {"a new mini window in the top right", openMini(), frameArea(), {562, 6, 432, 284.25}},
      {"a new mini window over the detail area", openMini(), withDetail, {300, 60, 432, 284.25}},
      {"a stored window outside the frame comes back inside", placedAt(5000, -300), frameArea(), {562, 6, 432, 284.25}},
      {"a stored width too large shrinks to the room", placedAt(0, 0, 5000), frameArea(), {6, 6, 988, 597}},
      {"theatre is centred at its largest", theatre, frameArea(), {6, 50.5, 988, 597}},
      {"the bar is not drawn while the keyboard is up", keyboard, frameArea(), {562, 6, 432, 248.25}},
      {"full screen stops above the keyboard", fullScreen, withKeyboard, {0, 0, 1000, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = layoutDisplayWindow(c.state, c.area);
    expectRect(layout.window, c.window);
    EXPECT_DOUBLE_EQ(layout.opacity, 1);
  }
  // A tall narrow video keeps at least 96 of height.
  auto tall = placedAt(100, 100, 198);
  tall.aspect = 4;
  EXPECT_DOUBLE_EQ(layoutDisplayWindow(tall, frameArea()).videoHeight, 96);
}

TEST(DisplayWindowGeometry, a_window_dragged_out_fades_to_35_percent_at_100_outside) {
  const std::pair<double, double> cases[] = {{-20, 1}, {0, 1}, {50, 0.675}, {100, 0.35}, {250, 0.35}};
  for (auto [overflow, opacity] : cases) {
    SCOPED_TRACE(overflow);
    EXPECT_DOUBLE_EQ(displayDismissOpacity(overflow), opacity);
  }
  // The worst side counts.
  EXPECT_DOUBLE_EQ(displayOverflow({-30, 990, 100, 60}, frameArea()), 350);
}

TEST(DisplayWindowGeometry, a_move_starts_where_the_window_is_shown_and_arms_at_100_outside) {
  // Stored far outside, shown clamped at 562: the drag starts from what the
  // user sees, not from the stored position.
  auto state = moveDisplayWindow(placedAt(5000, 6), frameArea(), 50, 0);
  EXPECT_TRUE(state.dragging);
  EXPECT_EQ(state.miniLeft, 612);
  EXPECT_EQ(state.miniWidth, 420);
  EXPECT_FALSE(state.dismissArmed);
  // Later steps continue unclamped from the stored position: the right
  // edge at 1099 is 99 outside.
  state = moveDisplayWindow(state, frameArea(), 55, 0);
  EXPECT_EQ(state.miniLeft, 667);
  EXPECT_FALSE(state.dismissArmed);
  EXPECT_FALSE(displayMoveDismisses(state, frameArea()));
  state = moveDisplayWindow(state, frameArea(), 1, 0);
  EXPECT_TRUE(state.dismissArmed);
  EXPECT_TRUE(displayMoveDismisses(state, frameArea()));
  const auto armed = layoutDisplayWindow(state, frameArea());
  EXPECT_DOUBLE_EQ(armed.window.left, 668);
  EXPECT_DOUBLE_EQ(armed.opacity, 0.35);

  // Back in before the release: it snaps inside and forgets the gesture.
  state = moveDisplayWindow(state, frameArea(), -1, 0);
  const auto released = endDisplayMove(state, frameArea());
  EXPECT_FALSE(released.dragging);
  EXPECT_FALSE(released.dismissArmed);
  EXPECT_EQ(released.miniLeft, 562);
  EXPECT_EQ(released.miniTop, 6);
}

TEST(DisplayWindowGeometry, a_theatre_move_keeps_the_mini_position) {
  auto theatre = placedAt(100, 100);
  theatre.theatre = true;
  const auto moved = moveDisplayWindow(theatre, frameArea(), 10, 20);
  EXPECT_EQ(moved.theatreLeft, 16);
  EXPECT_EQ(moved.theatreTop, 70.5);
  EXPECT_EQ(moved.miniLeft, 100);
  EXPECT_EQ(moved.miniWidth, 420);
}

TEST(DisplayWindowGeometry, a_corner_resize_keeps_the_opposite_corner_and_stays_in_range) {
  // At (100, 100): 432 × 284.25 outside, right edge 532, bottom edge 384.25.
  struct Case {
    const char* name;
    DisplayCorner corner;
    double dx, dy;
    double width, left, top;
  };
  using enum DisplayCorner;
  const Case cases[] = {
      {"bottom right by width", bottomRight, 80, 0, 500, 100, 100},
      {"bottom right by height in width units", bottomRight, 0, 45, 500, 100, 100},
      {"the larger of the two wins", bottomRight, 10, -45, 340, 100, 100},
      {"top left moves the left and top edges", topLeft, -80, 0, 500, 20, 55},
      {"top right grows upwards", topRight, 0, -45, 500, 100, 55},
      {"bottom left grows leftwards", bottomLeft, -80, 0, 500, 20, 100},
      {"never below 198", bottomRight, -400, 0, 198, 100, 100},
      {"never beyond the room to the right bound", bottomRight, 2000, 0, 882, 100, 100},
      {"never beyond the room to the left bound", topLeft, -2000, 0, 514, 6, 384.25 - (514 / (16.0 / 9.0) + 48)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto resized = resizeDisplayWindow(placedAt(100, 100), frameArea(), c.corner, c.dx, c.dy);
    EXPECT_DOUBLE_EQ(resized.miniWidth, c.width);
    EXPECT_DOUBLE_EQ(*resized.miniLeft, c.left);
    EXPECT_DOUBLE_EQ(*resized.miniTop, c.top);
  }
}

TEST(DisplayWindowGeometry, resizing_a_theatre_window_makes_a_mini_window_of_the_new_size) {
  auto theatre = openMini();
  theatre.theatre = true;
  // Theatre at its largest (976 wide at 6, 50.5); shrinking from the bottom
  // right keeps its top left corner.
  const auto resized = resizeDisplayWindow(theatre, frameArea(), DisplayCorner::bottomRight, -476, 0);
  EXPECT_FALSE(resized.theatre);
  EXPECT_DOUBLE_EQ(resized.miniWidth, 500);
  expectRect(layoutDisplayWindow(resized, frameArea()).window, {6, 50.5, 512, 281.25 + 48});
}

}  // namespace
}  // namespace vessa
