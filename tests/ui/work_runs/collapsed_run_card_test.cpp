/*
 * Checks the card that stands in for a run's folded steps: singular and plural wording, the same
 * words as its accessible name, and an action that runs once per tap, Return or Space. show() puts
 * a card on the fixture's stage so that input can reach it, and the card's action counts into
 * taps_.
 */
#include "ui/work_runs/collapsed_run_card.h"

#include <gdk/gdkkeysyms.h>

#include <string>

#include "ui/chat_bubbles/widget_taps.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

class CollapsedRunCardTest : public test::TapStageTest {
 protected:
  ui::CollapsedRunCard& show(int hidden) {
    auto* card = Gtk::make_managed<ui::CollapsedRunCard>(hidden, [this] { ++taps_; }, theme);
    stage_->window.set_default_size(360, 120);
    stage_->column.pack_start(*card, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    // GTK reports a width of 1 until the widget is laid out, so a tap sent earlier would have no
    // real area to land on.
    EXPECT_TRUE(pumpUntil([&] { return card->get_allocated_width() > 1; }));
    return *card;
  }

  int taps_ = 0;
};

TEST_F(CollapsedRunCardTest, says_how_many_steps_it_folds_and_reads_the_same_to_assistive_technologies) {
  const struct Case {
    int hidden;
    const char* text;
  } cases[] = {{1, "Show 1 more step"}, {5, "Show 5 more steps"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    ui::CollapsedRunCard card(c.hidden, {}, theme);
    EXPECT_EQ(card.text(), c.text);
    EXPECT_EQ(card.get_accessible()->get_name(), c.text);
  }
}

TEST_F(CollapsedRunCardTest, a_tap_or_an_activation_key_on_the_focused_card_runs_its_action_once_each) {
  auto& card = show(3);
  tap(card);
  ASSERT_TRUE(pumpUntil([&] { return taps_ == 1; }));

  card.grab_focus();
  giveKeyboardFocus(stage_->window);
  ASSERT_TRUE(card.has_focus());
  for (const guint key : {GDK_KEY_Return, GDK_KEY_space}) {
    // Counting from here ties one run to each key: 1 to 2 for Return, 2 to 3 for Space.
    const int before = taps_;
    sendKey(stage_->window, key);
    sendKeyRelease(stage_->window, key);
    ASSERT_TRUE(pumpUntil([&] { return taps_ == before + 1; })) << gdk_keyval_name(key);
  }
  sendKey(stage_->window, GDK_KEY_a);
  // Draining the loop lets a wrong run show up in the count before it is compared.
  runUntilIdle();
  EXPECT_EQ(taps_, 3) << "another key does not unfold the run";
}

}  // namespace
}  // namespace vessa
