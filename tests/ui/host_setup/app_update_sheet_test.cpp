/*
 * Tests the app update sheet from offer to close, with the update run replaced by a scripted one.
 * open() shows the sheet for a notice and remembers its panel; a test then presses buttons, adds
 * stage events to the run and waits for the texts that follow. The run also counts starts, cancels
 * and dismissals, which shows what a press really caused. The future returned by open() completes
 * when the sheet closes.
 */
#include "ui/host_setup/app_update_sheet.h"

#include <gtkmm/label.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "support/log_capture.h"
#include "ui/gtk_test.h"
#include "ui/host_setup/scripted_update_run.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

using Stage = AppSelfUpdateStage;

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The sheet over a window's overlay, driven by a run the test scripts.
class AppUpdateSheetViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skipped base set-up returns before any window is made, which is why TearDown checks
    // sheets_.
    if (IsSkipped()) return;
    sheets_.emplace(container_, lightTheme, 560, 760);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    // Lets a run that the test left open finish, so that nothing waits on it when the window goes.
    // tryComplete() is used because some tests have completed it already.
    run_.end.tryComplete();
    runUntilIdle();
    sheets_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  // The sheet is started first and its panel looked up while the loop is pumped. Each call
  // replaces panel_, so widgets found through an earlier panel must not be used after it.
  Future<void> open(AppUpdateNotice notice) {
    auto shown = ui::showAppUpdateSheet(sheets_->context(), std::move(notice), run_.services()).start();
    panel_ = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    return shown;
  }
  // Looks the content up afresh on each call; at() throws if the panel holds none.
  ui::AppUpdateSheetContent& content() { return *test::descendants<ui::AppUpdateSheetContent>(panel_).at(0); }
  // What a user can see in the sheet now: its mapped labels and buttons.
  std::vector<std::string> visibleTexts() {
    std::vector<std::string> texts;
    for (auto* label : test::descendants<Gtk::Label>(panel_)) {
      if (label->is_visible() && label->get_mapped() && !label->get_text().empty()) texts.push_back(label->get_text());
    }
    for (auto* button : test::descendants<ui::AppActionButton>(panel_)) {
      // Brackets mark an action button, so "[Update]" cannot be met by a plain label with the same
      // word.
      if (button->get_mapped()) texts.push_back("[" + button->paintState().label + "]");
    }
    return texts;
  }
  bool shows(const std::string& text) {
    return pumpUntil([&] {
      const auto texts = visibleTexts();
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
  }
  // Passes at once if the text was never there, so it says most after a shows() that proves the
  // sheet has reached the stage in question.
  bool hides(const std::string& text) {
    return pumpUntil([&] {
      const auto texts = visibleTexts();
      return std::find(texts.begin(), texts.end(), text) == texts.end();
    });
  }
  ui::AppActionButton* button(const std::string& name) {
    return dynamic_cast<ui::AppActionButton*>(test::namedWidget(panel_, name));
  }

  ProviderContainer container_;
  test::ScriptedUpdateRun run_;
  std::optional<test::SheetWindow> sheets_;
  Gtk::Widget* panel_ = nullptr;
  test::LogCapture quiet_;
};

TEST_F(AppUpdateSheetViewTest, a_required_update_runs_once_shows_its_progress_and_comes_back_after_an_error) {
  auto shown = open(test::offeredUpdate(true, "  \n "));
  ASSERT_NE(panel_, nullptr);
  EXPECT_EQ(std::string(panel_->get_accessible()->get_name()), "Update required");
  EXPECT_TRUE(shows("1.11.25 (264) → 1.12.0 (270)"));
  EXPECT_TRUE(shows("This version is no longer supported. Update now."));
  EXPECT_TRUE(shows("[Update]"));
  EXPECT_TRUE(hides("[Later]")) << "a required update cannot be put off";
  EXPECT_EQ(test::namedWidget(panel_, "app-update-notes"), nullptr) << "notes of blanks have no box";

  button("app-update-start")->clicked();
  // The loop does not run between the two presses, so the second arrives before the sheet could
  // redraw or hide the button.
  button("app-update-start")->clicked();
  runUntilIdle();
  EXPECT_EQ(run_.startedWith.size(), 1u) << "the second press comes while the first run starts";
  EXPECT_TRUE(shows("Checking for update…"));
  EXPECT_TRUE(shows("Cancel"));
  EXPECT_TRUE(hides("[Update]"));

  // Sizes are shown in units of 1024 × 1024 bytes: 1,500,000 gives 1.43, shown as 1.4, and
  // 2,000,000 gives 1.91, shown as 1.9.
  run_.events.add({Stage::downloading, 1'500'000, 2'000'000, 0.75, std::nullopt});
  EXPECT_TRUE(shows("Downloading… 1.4 MB / 1.9 MB"));
  EXPECT_EQ(content().progressBar().fraction(), 0.75);
  EXPECT_DOUBLE_EQ(content().progressBar().get_fraction(), 0.75) << "what a screen reader hears";
  run_.events.add({Stage::extracting, 0, 0, 0.5, std::nullopt});
  EXPECT_TRUE(shows("Preparing update…"));
  EXPECT_TRUE(hides("Cancel")) << "a verified download is not cancelled from the sheet";

  run_.events.add({Stage::error, 0, 0, 0, "The downloaded package failed its checksum check."});
  // The dismissed stage follows the error at once; it must neither wipe the message nor close the
  // sheet.
  run_.events.add({Stage::dismissed, 0, 0, 0, std::nullopt});
  run_.end.complete();
  EXPECT_TRUE(shows("The downloaded package failed its checksum check."));
  EXPECT_TRUE(shows("[Update]"));
  // A failed required update leaves the sheet open with its button back, ready for another try.
  EXPECT_FALSE(shown.isCompleted());
}

TEST_F(AppUpdateSheetViewTest, cancelling_a_download_shows_the_cancelled_run_with_both_buttons) {
  open(test::offeredUpdate(false, "Faster sync."));
  ASSERT_NE(panel_, nullptr);
  EXPECT_TRUE(shows("Faster sync."));
  button("app-update-start")->clicked();
  runUntilIdle();
  // 4096 bytes have arrived but the total is 0, so neither a share nor a size text can be worked
  // out.
  run_.events.add({Stage::downloading, 4096, 0, 0, std::nullopt});
  ASSERT_TRUE(shows("Downloading…"));
  EXPECT_EQ(content().progressBar().fraction(), std::nullopt) << "no total, no sizes: the bar sweeps";

  auto* cancel = dynamic_cast<Gtk::Button*>(test::namedWidget(panel_, "app-update-cancel"));
  ASSERT_NE(cancel, nullptr);
  cancel->clicked();
  EXPECT_EQ(run_.cancels, 1);
  EXPECT_EQ(sheets_->overlay().routeCount(), 1) << "cancelling the run is not closing the sheet";
  // The buttons are back before the run has reported anything, so the sheet does not wait for the
  // run to confirm the cancel.
  EXPECT_TRUE(shows("[Later]"));
  run_.events.add({Stage::error, 0, 0, 0, "Update cancelled."});
  run_.events.add({Stage::dismissed, 0, 0, 0, std::nullopt});
  EXPECT_TRUE(shows("Update cancelled."));
  EXPECT_TRUE(shows("[Later]"));
  EXPECT_TRUE(shows("[Update]"));
}

TEST_F(AppUpdateSheetViewTest, notes_box_fits_short_notes_and_scrolls_past_eight_lines) {
  // Returns 0 when there is no notes box or it never gets a height, which then fails the lower
  // bound below. The sheet is closed again so that the next call measures a fresh one.
  const auto heightOf = [&](std::string notes) {
    open(test::offeredUpdate(false, std::move(notes)));
    auto* box = test::namedWidget(panel_, "app-update-notes");
    const bool laidOut = box != nullptr && pumpUntil([&] { return box->get_allocated_height() > 1; });
    const int height = laidOut ? box->get_allocated_height() : 0;
    sheets_->overlay().closeAll();
    runUntilIdle();
    return height;
  };
  std::string many;
  for (int line = 1; line <= 20; ++line) many += "Line " + std::to_string(line) + "\n";
  const int two = heightOf("One.\nTwo.");
  const int twenty = heightOf(many);
  EXPECT_GT(two, 20);
  EXPECT_LT(two, 80) << "two lines and the margins, not the height of a narrow column";
  // 8 × 13 × 1.45 is 150.8, rounded up to 151; twenty lines would need about 377.
  EXPECT_EQ(twenty, 151) << "eight lines of 13 at 1.45, the rest scrolls";
}

TEST_F(AppUpdateSheetViewTest, later_and_done_close_the_sheet_and_only_later_puts_the_notice_off) {
  auto first = open(test::offeredUpdate(false));
  ASSERT_NE(panel_, nullptr);
  button("app-update-later")->clicked();
  // The first sheet has to be gone before the second opens, or the second would be stacked on top
  // of it.
  ASSERT_TRUE(pumpUntil([&] { return first.isCompleted(); }));
  EXPECT_EQ(run_.dismissals, 1);
  EXPECT_TRUE(run_.startedWith.empty());

  auto second = open(test::offeredUpdate(false));
  ASSERT_NE(panel_, nullptr);
  button("app-update-start")->clicked();
  runUntilIdle();
  run_.events.add({Stage::upToDate, 0, 0, 0, std::nullopt});
  ASSERT_TRUE(shows("You're already up to date."));
  EXPECT_TRUE(hides("[Update]"));
  button("app-update-done")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return second.isCompleted(); }));
  // Still 1 from the first sheet: Done closes without putting the notice off.
  EXPECT_EQ(run_.dismissals, 1);
  EXPECT_FALSE(run_.events.hasListener()) << "the closed sheet stops listening";
}

}  // namespace
}  // namespace vessa
