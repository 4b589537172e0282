/*
 * Drives the menu through taps, pointer events and a virtual clock, and counts the change
 * callbacks that each sequence produces. A leave only starts a countdown of closeDelay; entering
 * the button or an item cancels it, and close() ends the menu and the countdown together. The
 * count shows that cancelled countdowns notify nobody.
 */
#include "state/files/new_entry_menu.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

class NewEntryMenuTest : public test::LoopTest {
 protected:
  void SetUp() override {
    menu_.setOnChanged([this] { ++changes_; });
  }
  NewEntryMenu menu_;
  int changes_ = 0;
};

TEST_F(NewEntryMenuTest, a_tap_toggles_the_menu) {
  menu_.tap();
  EXPECT_TRUE(menu_.isOpen());
  menu_.tap();
  EXPECT_FALSE(menu_.isOpen());
  EXPECT_EQ(changes_, 2);
}

TEST_F(NewEntryMenuTest, the_pointer_travels_from_the_button_onto_an_item_and_the_menu_stays) {
  menu_.pointerEnteredButton();
  ASSERT_TRUE(menu_.isOpen());
  menu_.pointerLeft();
  advance(milliseconds(120));
  // Arriving 120 ms after the leave cancels the countdown, so the two seconds that follow pass
  // with nothing scheduled.
  menu_.pointerEnteredItem();
  advance(seconds(2));
  EXPECT_TRUE(menu_.isOpen());

  menu_.pointerLeft();
  advance(NewEntryMenu::closeDelay - milliseconds(1));
  EXPECT_TRUE(menu_.isOpen());
  advance(milliseconds(1));
  EXPECT_FALSE(menu_.isOpen());
  EXPECT_EQ(changes_, 2);
}

TEST_F(NewEntryMenuTest, coming_back_to_the_button_keeps_it_and_a_choice_closes_at_once) {
  menu_.pointerEnteredButton();
  menu_.pointerLeft();
  menu_.pointerEnteredButton();
  advance(seconds(1));
  EXPECT_TRUE(menu_.isOpen());
  menu_.pointerLeft();
  menu_.close();
  EXPECT_FALSE(menu_.isOpen());
  EXPECT_FALSE(menu_.closePending());
  // A leave with the menu closed schedules nothing.
  menu_.pointerLeft();
  EXPECT_FALSE(menu_.closePending());
  EXPECT_EQ(changes_, 2);
}

TEST_F(NewEntryMenuTest, a_click_after_the_pointer_opened_the_menu_keeps_it_and_the_next_closes_it) {
  menu_.pointerEnteredButton();
  menu_.tap();
  EXPECT_TRUE(menu_.isOpen()) << "the click that follows the hover";
  menu_.tap();
  EXPECT_FALSE(menu_.isOpen());
  // Opened again by the pointer after a close, the first click keeps it again.
  menu_.pointerEnteredButton();
  menu_.tap();
  EXPECT_TRUE(menu_.isOpen());
  // Three changes: opened by the pointer, closed by the second tap, opened by the pointer again.
  // The taps that keep the menu open report nothing.
  EXPECT_EQ(changes_, 3);
}

}  // namespace
}  // namespace vessa
