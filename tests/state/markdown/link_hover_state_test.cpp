/*
 * Follows the pointer over links: entering one marks it as hovered and starts a 550 ms wait, after
 * which its menu is offered. Redraws and menus are written to one list, so the tests check their
 * order as well as their number. Time moves only through advance, which makes the limit exact to
 * the millisecond.
 */
#include "state/markdown/link_hover_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

class LinkHoverStateTest : public test::LoopTest {
 protected:
  LinkHoverStateTest() {
    hover_.onLinkHoverMenu = [this](const std::string& id, TapPosition at) {
      events_.push_back("menu " + id + " at " + std::to_string(int(at.x)));
    };
    hover_.onHoveredChanged = [this] { events_.push_back("drawn " + hover_.hoveredLink().value_or("none")); };
  }

  LinkHoverState hover_;
  std::vector<std::string> events_;
};

TEST_F(LinkHoverStateTest, resting_550_ms_offers_the_menu_where_the_pointer_entered) {
  // The position is reported separately and before entering. In tests that skip this step the menu
  // appears at 0.
  hover_.pointerAt(TapPosition{40, 8});
  hover_.linkHover("a").onEnter();
  advance(milliseconds(549));
  EXPECT_EQ(events_, std::vector<std::string>{"drawn a"});
  advance(milliseconds(1));
  EXPECT_EQ(events_, (std::vector<std::string>{"drawn a", "menu a at 40"}));
  EXPECT_TRUE(hover_.linkHover("a").hovered);
  EXPECT_FALSE(hover_.linkHover("b").hovered);
}

TEST_F(LinkHoverStateTest, leaving_early_shows_no_menu_and_moving_on_restarts_the_wait) {
  hover_.enter("a");
  advance(milliseconds(500));
  hover_.exit("a");
  advance(seconds(2));
  EXPECT_EQ(events_, (std::vector<std::string>{"drawn a", "drawn none"}));

  events_.clear();
  hover_.enter("a");
  advance(milliseconds(400));
  hover_.exit("a");
  hover_.enter("b");
  // 800 ms have passed since the first link was entered, yet no menu shows, because the wait began
  // again at the second. The 150 ms below complete its own 550.
  advance(milliseconds(400));
  EXPECT_EQ(events_, (std::vector<std::string>{"drawn a", "drawn none", "drawn b"}));
  advance(milliseconds(150));
  EXPECT_EQ(events_.back(), "menu b at 0");
}

TEST_F(LinkHoverStateTest, leaving_another_link_keeps_the_hovered_one_and_disposal_stops_everything) {
  hover_.enter("a");
  hover_.exit("b");
  EXPECT_EQ(hover_.hoveredLink(), "a");
  EXPECT_FALSE(hover_.menuPending()) << "any exit cancels the pending menu";

  // The link is still the hovered one, so entering it again causes no second redraw.
  hover_.enter("a");
  hover_.dispose();
  advance(seconds(1));
  // After disposal an enter neither redraws nor starts a timer, as the two checks below confirm.
  hover_.enter("c");
  EXPECT_EQ(events_, std::vector<std::string>{"drawn a"});
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

}  // namespace
}  // namespace vessa
