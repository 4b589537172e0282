/*
 * Tests the row of chips that chooses an agent: order and names, the profile caret, the hints and
 * the scrolling of a narrow row. The fixture plays the part of the owning pane. A click reaches
 * the callback, which logs the kind and feeds it back through setInputs, so the selection changes
 * only by that round trip. Each test calls show() first, and the accessors for chips, names and
 * carets work on the row it made.
 */
#include "ui/launcher/session_kind_chips.h"

#include <gtkmm/button.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "ui/agent_cli/agent_profile_sheet.h"
#include "ui/gtk_test.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/sideways_scroller.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  // A fixed family keeps the text widths from following the desktop's font setting.
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// The row in a window of `width` on a display of its own, selecting what
// the pane's defaults say; a chosen kind goes back in as the pane would.
class SessionKindChipsTest : public test::GtkTest {
 protected:
  void show(SessionKindChipsInputs inputs, int width = 900) {
    ui::SessionKindChipsTrailing trailing;
    // Only Claude gets a caret builder, so the number of carets tells whether the Claude chip is
    // the selected one.
    trailing.claude = [this](Argb color) {
      return Gtk::make_managed<ui::AgentProfileCaret>(color, [this] { ++caretTaps_; });
    };
    chips_ = std::make_unique<ui::SessionKindChips>(
        lookupAppLocalizations(AppLocale{"en"}), std::move(inputs),
        [this](NewSessionKind kind) {
          chosen_.push_back(kind);
          // Starts from the current inputs and changes only the selection, so recent kinds and
          // profile labels survive a click.
          auto next = chips_->model().inputs();
          next.selected = kind;
          chips_->setInputs(next);
        },
        std::move(trailing), lightTheme);
    display_.take(window_);
    window_.set_default_size(width, 120);
    window_.add(*chips_);
    window_.show_all();
    ASSERT_TRUE(pumpUntil([&] { return chips_->segments().get_allocated_width() > 100; }));
  }
  void TearDown() override {
    // The window is a member and outlives chips_, so the row is taken out of it before being
    // destroyed.
    if (chips_) window_.remove();
    chips_.reset();
  }
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (auto* segment : chips_->segments().segmentWidgets()) names.push_back(segment->get_accessible()->get_name());
    return names;
  }
  // Finds the chip by its key and not its position, since recent kinds change the order. The kind
  // must have a chip in the row, as the result is dereferenced unchecked.
  Gtk::Button& chip(NewSessionKind kind) {
    return *static_cast<Gtk::Button*>(chips_->segments().segmentWithGlobalKey(sessionKindChipKey(kind)));
  }
  std::size_t caretsShown() { return test::descendants<ui::AgentProfileCaret>(chips_.get()).size(); }

  test::PrivateGdkDisplay display_;
  Gtk::Window window_;
  std::unique_ptr<ui::SessionKindChips> chips_;
  std::vector<NewSessionKind> chosen_;
  int caretTaps_ = 0;
};

TEST_F(SessionKindChipsTest, shows_recent_agents_first_named_and_keyed_with_the_caret_only_on_the_selected_chip) {
  show({.selected = NewSessionKind::claude,
        .recentKinds = {NewSessionKind::zai, NewSessionKind::terminal, NewSessionKind::grok},
        .claudeProfileLabel = "Work",
        .piFlavor = PiFlavor::omp});
  EXPECT_EQ(chips_->heading().get_text(), "Start an agent chat");
  // Of the recent kinds, Z.ai and Grok come first in their given order, and the terminal gets no
  // chip. The others follow, with Claude not moved forward for being selected.
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Z.ai", "Grok", "Claude · Work", "Codex", "DeepSeek",
                                                    "Antigravity", "Pi · OMP"}));
  EXPECT_EQ(chip(NewSessionKind::pi).get_name(), "new-session-type-pi");
  EXPECT_STREQ(atk_object_get_accessible_id(chip(NewSessionKind::zai).get_accessible()->gobj()),
               "new-session-type-zai");
  EXPECT_EQ(caretsShown(), 1u);

  chip(NewSessionKind::claude).clicked();
  EXPECT_TRUE(chosen_.empty()) << "the selected chip calls nothing";
  chip(NewSessionKind::codex).clicked();
  ASSERT_EQ(chosen_, std::vector<NewSessionKind>{NewSessionKind::codex});
  ASSERT_TRUE(pumpUntil([&] { return chips_->segments().selected() == "codex"; }));
  EXPECT_EQ(caretsShown(), 0u) << "the caret goes with the selection";
  int minimum = 0, natural = 0;
  chips_->get_preferred_height(minimum, natural);
  // That makes 66 px in all.
  EXPECT_EQ(natural, 20 + 6 + 40) << "the heading line, the gap and the band";
}

TEST_F(SessionKindChipsTest, the_zai_hint_shows_after_the_change_and_goes_at_once_when_grok_is_chosen) {
  show({.selected = NewSessionKind::zai});
  // Runs the loop for 100 ms so that a hint that wrongly appeared would be there to see.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(chips_->segments().shownTooltip(), nullptr) << "no hint for the selection the row opened with";

  chip(NewSessionKind::deepseek).clicked();
  ASSERT_TRUE(pumpUntil([&] { return chips_->segments().shownTooltip() != nullptr; }));
  auto labels = test::descendants<Gtk::Label>(chips_->segments().shownTooltip());
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front()->get_text(), "DeepSeek in Codex");
  EXPECT_EQ(chip(NewSessionKind::deepseek).get_accessible()->get_description(), "DeepSeek in Codex");

  chip(NewSessionKind::grok).clicked();
  // Checked with no pumping in between: the hint must be gone by the time the click returns. The
  // later check makes sure that none comes back.
  EXPECT_EQ(chips_->segments().shownTooltip(), nullptr) << "removed at once";
  EXPECT_EQ(chip(NewSessionKind::deepseek).get_accessible()->get_description(), "");
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(chips_->segments().shownTooltip(), nullptr) << "Grok has nothing to explain";

  chip(NewSessionKind::zai).clicked();
  ASSERT_TRUE(pumpUntil([&] { return chips_->segments().shownTooltip() != nullptr; }));
  // The hint also leaves by itself once three seconds have passed, with no further click.
  advance(seconds(3));
  ASSERT_TRUE(pumpUntil([&] { return chips_->segments().shownTooltip() == nullptr; }));
  EXPECT_EQ(chip(NewSessionKind::zai).get_accessible()->get_description(), "") << "the chip drops its hint";
}

TEST_F(SessionKindChipsTest, a_selected_chip_glides_to_the_middle_of_a_narrow_row) {
  show({.selected = NewSessionKind::claude}, 320);
  auto& scroller = chips_->scroller();
  ASSERT_GT(scroller.maxOffset(), 100) << "the chips are wider than the row";
  EXPECT_EQ(scroller.offset(), 0) << "the first chip is already as central as it gets";

  chip(NewSessionKind::antigravity).clicked();
  // The target is known only after the row has worked out where the chip lies, so it is awaited
  // before time moves.
  ASSERT_TRUE(pumpUntil([&] { return chips_->centringTarget().has_value(); }));
  const double target = *chips_->centringTarget();
  advance(milliseconds(150));
  ASSERT_TRUE(pumpUntil([&] { return scroller.offset() > 0; }));
  const double halfway = scroller.offset();
  // With a target of 200, the offset must lie between 140 and 200 here; a linear glide would stand
  // near 100.
  EXPECT_GT(halfway, target * 0.7) << "eases out: most of the way at half the time";
  EXPECT_LT(halfway, target);
  advance(milliseconds(200));
  ASSERT_TRUE(pumpUntil([&] { return scroller.offset() == target; }));
  int x = 0, y = 0;
  // Measures the chip relative to the scroller, so x already includes the scrolling.
  chip(NewSessionKind::antigravity).translate_coordinates(scroller, 0, 0, x, y);
  const int middle = x + chip(NewSessionKind::antigravity).get_allocated_width() / 2;
  // One pixel of slack absorbs the halving of odd widths: 101 / 2 gives 50.
  EXPECT_NEAR(middle, scroller.viewWidth() / 2, 1);
}

}  // namespace
}  // namespace vessa
