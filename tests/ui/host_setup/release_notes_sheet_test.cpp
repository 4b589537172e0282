/*
 * Opens the release notes sheet by tapping its entry and checks what the sheet shows for the notes
 * document a test supplies. Each test first calls open(), which writes that document, builds the
 * providers over a temporary database and places the entry in a window. tapEntry() then taps it
 * and waits for one kind of body. Further checks look widgets up by name in the overlay's top
 * panel, so they hold only while the sheet is open. The mode of the sheet is a stored device
 * preference, which is why it can be closed and reopened within one test.
 */
#include "ui/host_setup/release_notes_sheet.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "support/clipboard_lock.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/host_setup/release_notes_entry.h"
#include "ui/kit/action_button.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The builds stand out of order, 262, 264, 263, so a history shown as 262, 263, 264 proves that
// the sheet sorts them. Build 264, the running one, has an empty date and empty notes and must
// still count as an entry.
constexpr char kThreeBuilds[] = R"([
  {"build": 262, "version": "1.11.23", "date": "2026-12-07", "notes": "Hidden start."},
  {"build": 264, "version": "1.11.25", "date": "", "notes": ""},
  {"build": 263, "version": "1.11.24", "date": "2026-12-19", "notes": "Host keys first."}
])";
// Holds one older build and none numbered 264, so the document is read and has content, yet
// nothing matches the running build.
constexpr char kWithoutThisBuild[] = R"([{"build": 263, "version": "1.11.24", "date": "", "notes": "Older."}])";

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The entry and the sheet over a real database, the release notes read
// from an assets folder of the test's own.
class ReleaseNotesSheetViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base class only returns from the base's SetUp, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    environment_.set("VESSA_ASSETS_DIR", assets_.path().string());
  }
  void open(const char* document) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before any provider can read it.
    std::ofstream(assets_ / "release_notes.json") << document;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    prefs_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    // The stored preferences row must be loaded before the entry is tapped, since it decides which
    // mode the sheet opens in. A failed ASSERT here leaves only open(), not the test that called
    // it.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }, seconds(30)));
    sheets_.emplace(*container_, lightTheme, 560, 760);
    auto* holder = dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child());
    entry_ = Gtk::make_managed<ui::ReleaseNotesEntry>(sheets_->context());
    holder->pack_start(*entry_, Gtk::PACK_SHRINK);
    holder->show_all();
    // GTK reports a width of 1 for a widget that has had no layout yet, so a tap is held back
    // until the entry has a real size.
    ASSERT_TRUE(pumpUntil([&] { return entry_->get_mapped() && entry_->get_allocated_width() > 1; }));
  }
  // The order matters: routes close and their pending work runs while the window still exists,
  // then the window goes before the container it was built on. The last wait lets work outside the
  // loop finish before the base fixture is torn down. The check on sheets_ covers a test that was
  // skipped or failed before the window was made.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    prefs_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  // Taps the entry and waits for the sheet's body to show `body`.
  ui::ReleaseNotesSheetContent* tapEntry(ReleaseNotesBodyKind body) {
    tapWidget(*entry_);
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    if (panel == nullptr) return nullptr;
    auto* content = test::descendants<ui::ReleaseNotesSheetContent>(panel).at(0);
    return pumpUntil([&] { return content->shown().body == body; }) ? content : nullptr;
  }
  // Collects the texts of the top panel's labels with exactly this name, in the order the widget
  // tree yields them; no match gives an empty vector.
  std::vector<std::string> texts(const char* name) {
    std::vector<std::string> found;
    for (auto* label : test::descendants<Gtk::Label>(sheets_->overlay().topPanel())) {
      if (label->get_name() == name) found.push_back(label->get_text());
    }
    return found;
  }
  Gtk::Widget* named(const std::string& name) { return test::namedWidget(sheets_->overlay().topPanel(), name); }
  // Waits until no route is left, so that a following tapEntry() cannot take the closing panel for
  // the new one.
  bool closeSheet() {
    sheets_->overlay().closeAll();
    return pumpUntil([&] { return sheets_->overlay().routeCount() == 0; });
  }

  // Members are destroyed in reverse order, so the folders outlast the container and the window
  // that use files in them.
  test::TempDir directory_;
  test::TempDir assets_;
  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription prefs_;
  std::optional<test::SheetWindow> sheets_;
  // Not owned here: the entry is managed by the box that holds it and dangles once sheets_ is
  // reset.
  ui::ReleaseNotesEntry* entry_ = nullptr;
};

TEST_F(ReleaseNotesSheetViewTest, the_number_opens_this_build_copies_it_and_switches_to_a_history_kept_for_next_time) {
  open(kThreeBuilds);
  EXPECT_EQ(std::string(entry_->get_accessible()->get_name()), "Build 264 · 1.11.25");
  EXPECT_EQ(entry_->get_tooltip_text(), "Build 264 · 1.11.25");

  auto* content = tapEntry(ReleaseNotesBodyKind::current);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(std::string(sheets_->overlay().topPanel()->get_accessible()->get_name()), "Build 264 Update");
  EXPECT_EQ(texts("release-notes-title"), std::vector<std::string>{"Build 264 Update"});
  EXPECT_EQ(texts("release-notes-version-line"), std::vector<std::string>{"Version 1.11.25"});

  {
    const test::ClipboardLock clipboard;
    auto* copy = dynamic_cast<ui::CopyFeedbackIconButton*>(named("release-notes-copy-current"));
    ASSERT_NE(copy, nullptr);
    copy->clicked();
    EXPECT_TRUE(copy->copied());
    // Build 264 has neither a date nor notes, and the copied text has no line for either.
    EXPECT_EQ(Gtk::Clipboard::get_for_display(sheets_->window().get_display(), GDK_SELECTION_CLIPBOARD)->wait_for_text(),
              "Build 264\nVersion 1.11.25\nCurrent build: Yes");
    ASSERT_NE(sheets_->slot().current(), nullptr);
    EXPECT_EQ(sheets_->slot().current()->message, "Copied");
    EXPECT_EQ(sheets_->slot().current()->kind, SnackBarKind::info);
  }

  EXPECT_EQ(content->toggleButton().paintState().label, "Show Full History");
  content->toggleButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return content->shown().body == ReleaseNotesBodyKind::history; }));
  EXPECT_EQ(std::string(sheets_->overlay().topPanel()->get_accessible()->get_name()), "Full Version History");
  EXPECT_EQ(content->toggleButton().paintState().label, "Show Current Build");
  EXPECT_EQ(texts("release-notes-item-title"),
            (std::vector<std::string>{"Build 262 Update", "Build 263 Update", "Build 264 Update"}));
  EXPECT_NE(test::namedWidget(named("release-notes-item-264"), "release-notes-current-badge"), nullptr)
      << "only the running build carries the badge";
  EXPECT_EQ(test::namedWidget(named("release-notes-item-263"), "release-notes-current-badge"), nullptr);
  EXPECT_EQ(named("release-notes-copy-current"), nullptr) << "the header copies only the current build";
  // The saved preference is waited for before the sheet closes, because the reopening below relies
  // on it.
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->releaseNotesShowAll; }, seconds(30)));

  ASSERT_TRUE(closeSheet());
  ASSERT_NE(tapEntry(ReleaseNotesBodyKind::history), nullptr) << "reopened in the mode left";
}

TEST_F(ReleaseNotesSheetViewTest, without_a_note_for_this_build_the_sheet_says_so_and_offers_no_copy) {
  open(kWithoutThisBuild);
  ASSERT_NE(tapEntry(ReleaseNotesBodyKind::empty), nullptr);
  EXPECT_EQ(texts("release-notes-message"), std::vector<std::string>{"No release notes for this version."});
  EXPECT_EQ(named("release-notes-copy-current"), nullptr);
  // No copy button of any kind is there, so build 263 is not offered in place of the missing one.
  EXPECT_TRUE(test::descendants<ui::CopyFeedbackIconButton>(sheets_->overlay().topPanel()).empty());
}

}  // namespace
}  // namespace vessa
