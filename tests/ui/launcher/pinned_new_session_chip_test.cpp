/*
 * Drives a chip that floats over a reversed list through scroll offsets and elapsed time, and
 * checks when it appears, folds its label, leaves and accepts a key press. The fixture wires a
 * real VirtualList to the chip and counts taps in taps_. Tests read the intended state from face()
 * and the resulting widget from button(); the two can differ while an animation runs, so each test
 * advances time and then pumps the loop.
 */
#include "ui/launcher/pinned_new_session_chip.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"

namespace vessa {
namespace {

// Sixty 40 px rows, newest at the bottom as in a session list, under the
// chip in a 360 x 400 window.
class PinnedNewSessionChipTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ui::VirtualList::Rows rows;
    rows.build = [](int index) -> Gtk::Widget* {
      auto* row = Gtk::make_managed<Gtk::Label>("session " + std::to_string(index));
      row->set_size_request(-1, 40);
      return row;
    };
    // The two key functions are inverses: index 12 gives "s12", and dropping the first character
    // gives 12 back.
    rows.keyForIndex = [](int index) -> std::optional<std::string> { return "s" + std::to_string(index); };
    rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key.substr(1)); };
    list_ = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{.reversed = true});
    chip_ = std::make_unique<ui::PinnedNewSessionChip>(
        *list_, *list_, [this] { ++taps_; }, [] { return AppTheme::light(0xFF4682B4); });
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 400);
    window_->add(*chip_);
    window_->show_all();
    // Sixty rows of 40 px make 2400 px in a window 400 px high, which leaves ample room for the
    // largest offset used here, 300. The wait matters because scrollTo reads the list's offset,
    // which needs a scroll position.
    list_->setItemCount(60);
    ASSERT_TRUE(pumpUntil([&] { return list_->hasScrollPosition() && list_->builtRowCount() > 0; }));
  }
  void TearDown() override {
    // The window goes first as it displays the chip, and the list last as the chip was built on
    // it.
    window_.reset();
    chip_.reset();
    list_.reset();
  }

  // Turns an absolute offset into the relative step scrollBy takes: going from 64 to 200 scrolls
  // by 136.
  void scrollTo(double offset) {
    list_->scrollBy(offset - list_->scrollOffset());
    ASSERT_TRUE(pumpUntil([&] { return list_->scrollOffset() == offset; }));
  }
  int buttonWidth() {
    // The predicate never holds, so this simply runs the loop for 50 ms and lets a pending layout
    // reach the button before its width is read.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    return chip_->button().get_allocated_width();
  }

  std::unique_ptr<ui::VirtualList> list_;
  std::unique_ptr<ui::PinnedNewSessionChip> chip_;
  std::unique_ptr<Gtk::Window> window_;
  int taps_ = 0;
};

TEST_F(PinnedNewSessionChipTest, shows_past_64_px_and_folds_its_label) {
  EXPECT_FALSE(chip_->face().visible);
  // The limit is exclusive: exactly 64 px still hides the chip.
  scrollTo(64);
  EXPECT_FALSE(chip_->face().visible);
  scrollTo(200);
  ASSERT_TRUE(chip_->face().visible);
  advance(milliseconds(1000));
  ASSERT_TRUE(pumpUntil([&] { return chip_->face().presence == 1 && chip_->face().labelFactor == 1; }));
  const int open = buttonWidth();
  advance(milliseconds(4500));
  ASSERT_TRUE(pumpUntil([&] { return chip_->face().labelFactor == 0; }));
  const int folded = buttonWidth();
  // Compared with the open width and not a fixed one, since the width of the label depends on the
  // font.
  EXPECT_LT(folded, open - 40) << "the label folds away";
  // Shadow room on both sides of a round button.
  EXPECT_EQ(folded, static_cast<int>(newSessionAccentChipHeight + 2 * newSessionAccentChipShadowMargin));
  scrollTo(0);
  // face() turns invisible at once, while the button stays a visible widget until the slide has
  // ended; hence the separate wait below.
  EXPECT_FALSE(chip_->face().visible);
  advance(milliseconds(400));
  EXPECT_TRUE(pumpUntil([&] { return !chip_->button().is_visible(); })) << "gone once it has slid away";
}

TEST_F(PinnedNewSessionChipTest, is_a_button_named_new_session_that_taps_only_when_shown) {
  auto& button = chip_->button();
  auto accessible = button.get_accessible();
  EXPECT_EQ(accessible->get_role(), Atk::ROLE_PUSH_BUTTON);
  EXPECT_EQ(accessible->get_name(), "New session");
  EXPECT_STREQ(atk_object_get_accessible_id(accessible->gobj()), "pinned-new-session-chip");
  giveKeyboardFocus(*window_);
  EXPECT_FALSE(button.get_can_focus()) << "a hidden chip takes no keys";
  EXPECT_FALSE(button.is_visible()) << "nor is it read out beside the list";
  scrollTo(300);
  // Six seconds cover both steps of the test above, 1000 ms to open and 4500 ms to fold, so the
  // chip is at rest when it takes the focus.
  advance(milliseconds(6000));
  ASSERT_TRUE(pumpUntil([&] { return chip_->face().labelFactor == 0 && chip_->face().presence == 1; }));
  EXPECT_EQ(accessible->get_name(), "New session") << "named also while folded";
  button.grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return button.has_focus(); }));
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_TRUE(pumpUntil([&] { return taps_ == 1; }));
}

}  // namespace
}  // namespace vessa
