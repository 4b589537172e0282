/*
 * Tests the row of folder and file chips above the composer, from its labels and layout to
 * opening, parking and unpinning. It runs over the real project list, file dock, device
 * preferences and database. Some tests hand the row its pins and record its callbacks; another
 * lets it follow the stored pins, with the dock and database showing the result. The row appears
 * when the folders preference is on or a dock entry is stacked. Since updates arrive through the
 * event loop, most steps pump it until the expected state is there.
 */
#include "ui/composer/pinned_paths_row.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/files/file_dock.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../kit/overlays/overlay_panel_lookup.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// A pin on the host "box" with both trailing optional fields empty; `session` is false unless a
// test asks otherwise.
PinnedPathChipSource pinAt(std::string id, std::string path, bool isDir, bool session = false) {
  return {std::move(id), "box", session, std::move(path), isDir, std::nullopt, std::nullopt};
}

// The row above a stand-in field in a window under the window's overlay,
// over the real project list, file dock and device preferences.
class PinnedPathsRowTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    project_ = store("Vessa", "box", "/w/vessa");
    watched(devicePreferencesProvider);
  }
  void TearDown() override {
    // Open routes are closed while the window still exists. The overlay is owned by the fixture
    // and not by the window, so it can go after it; it is null when the test was skipped.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    // A closed route is freed by an event of its own, and its snack bar
    // host leaves the container's slot then: before the container goes.
    runUntilIdle();
    ProjectsTest::TearDown();
  }

  void foldersShown(bool shown) {
    // Waits for the write to finish, so a row shown afterwards starts from the new preference.
    await(container_->read(devicePreferencesProvider.notifier())->setComposerFoldersExpanded(shown));
  }
  // The row gets its pins from the test, and its callbacks only note the ids: unpinning here
  // leaves the chip in place.
  ui::PinnedPathsRow& show(std::vector<PinnedPathChipSource> pins = {}) {
    ui::PinnedPathsRowActions actions;
    actions.openPin = [this](const PinnedPathChipSource& pin) { opened_.push_back(pin.id); };
    actions.unpin = [this](const PinnedPathChipSource& pin) { unpinned_.push_back(pin.id); };
    return showRow(std::move(actions), [&](ui::PinnedPathsRow& row) { row.setPins(std::move(pins)); });
  }
  // The row as a chat shows it: the stored pins, opened in the dock and
  // unpinned in the database.
  ui::PinnedPathsRow& showStored() {
    // Without callbacks the row falls back on its own handling, which acts on the dock and the
    // database.
    return showRow({}, [](ui::PinnedPathsRow& row) { row.followPins(); });
  }
  ui::PinnedPathsRow& showRow(ui::PinnedPathsRowActions actions, const std::function<void(ui::PinnedPathsRow&)>& fill) {
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), lightTheme, "OK");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    row_ = Gtk::make_managed<ui::PinnedPathsRow>(*container_, project_.id, std::string("agent"), std::string("s1"),
                                                 std::move(actions), lightTheme, L10nContext());
    // Pins are supplied before the window is shown. `fill` runs within this call, so the callers'
    // lambdas may refer to their own parameters.
    fill(*row_);
    column->pack_start(*row_, Gtk::PACK_SHRINK);
    field_ = Gtk::make_managed<Gtk::Label>("field");
    column->pack_start(*field_, Gtk::PACK_SHRINK);
    overlay_->add(*column);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 200);
    window_->add(*overlay_);
    window_->show_all();
    // The field below always takes space, whereas the row may be hidden; its height tells that the
    // layout is done in either case.
    pumpUntil([&] { return field_->get_allocated_height() > 1; });
    return *row_;
  }
  std::vector<std::string> chipLabels() {
    std::vector<std::string> labels;
    for (auto* chip : row_->chips()) labels.push_back(chip->label().get_text());
    return labels;
  }
  // A copy of the state at the time of the call, so every check reads the dock afresh.
  FileDockState dock() { return *container_->read(fileDockProvider); }
  void storePin(std::string id, std::string path, bool isDir) {
    NewPinnedPath pin{.userId = "local",
                      .id = std::move(id),
                      .projectId = project_.id,
                      .hostId = "box",
                      .scope = "project",
                      .isDir = isDir,
                      .path = std::move(path),
                      .sealedMeta = "{}",
                      .sealedKeyVersion = 1};
    ASSERT_TRUE(run(container_->read(databaseProvider)->insertPinnedPath(std::move(pin))));
  }
  // Null while no button with this label is in the overlay, so tests can wait for a dialog with
  // it.
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(*overlay_, label); }

  ProjectConfig project_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  ui::PinnedPathsRow* row_ = nullptr;
  Gtk::Label* field_ = nullptr;
  std::vector<std::string> opened_;
  std::vector<std::string> unpinned_;
};

TEST_F(PinnedPathsRowTest, with_the_folders_off_and_nothing_stacked_there_is_no_row_and_no_divider) {
  // The folders preference is left as it starts, off. A pin alone does not bring the row up.
  auto& row = show({pinAt("a", "/w/vessa/src", true)});
  EXPECT_FALSE(row.get_mapped());
  EXPECT_FALSE(row.divider().get_mapped());
  // The height GTK reports for a widget that was never laid out.
  EXPECT_EQ(row.get_allocated_height(), 1) << "takes no space";
}

TEST_F(PinnedPathsRowTest, shows_the_root_and_the_pins_told_apart_above_a_divider) {
  foldersShown(true);
  // Three pins end in a folder named src and are told apart by their parent: /w/vessa/a/src
  // becomes "a/src", and the trailing slash of the third does not matter. README.md is unique and
  // needs only its name.
  auto& row = show({pinAt("a", "/w/vessa/a/src", true, true), pinAt("b", "/w/vessa/b/src", true),
                    pinAt("c", "/w/vessa/x/src/", true), pinAt("d", "/w/vessa/README.md", false)});
  // Four pins and the root chip in front of them.
  ASSERT_TRUE(pumpUntil([&] { return row.get_mapped() && row.chips().size() == 5; }));
  EXPECT_EQ(chipLabels(), (std::vector<std::string>{"Vessa", "a/src", "b/src", "x/src", "README.md"}));
  EXPECT_EQ(row.chips()[0]->face().key, "folders-root-chip");
  EXPECT_EQ(row.chips()[3]->get_tooltip_text(), "/w/vessa/x/src/");
  EXPECT_TRUE(row.divider().get_mapped());
  EXPECT_TRUE(pumpUntil([&] { return row.strip().get_allocated_height() == 18; }));
  // The root chip has index 0, so index 4 is the fourth pin, "d".
  row.chips()[4]->activate();
  EXPECT_EQ(opened_, std::vector<std::string>{"d"});
}

TEST_F(PinnedPathsRowTest, stored_pins_open_the_projects_browser_at_them_and_unpin_from_the_database) {
  foldersShown(true);
  // Stored before the row exists, so they must come from the database and not from `setPins`.
  storePin("docs", "/w/vessa/docs", true);
  storePin("notes", "/w/vessa/docs/notes.md", false);
  auto& row = showStored();
  // The pins come back through the database's stream once each host's key
  // was asked of the session's keyring, which a busy desktop session may
  // leave unanswered up to its bus's 25 s limit.
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 3; }, std::chrono::seconds(40)));
  EXPECT_EQ(chipLabels(), (std::vector<std::string>{"Vessa", "docs", "notes.md"}));

  // Each pin opens its own instance beside chat: a file in its folder, a
  // folder as the browser's root.
  row.chips()[2]->activate();
  ASSERT_EQ(dock().presented, FileDockOrigin(PinOrigin{"notes", project_.id}));
  // Copied, because the state returned by `dock()` lasts only to the end of this statement.
  const FileDockInstance file = *dock().presentedInstance();
  EXPECT_EQ(file.geometry, FileDockGeometry::stack);
  // A browser needs a folder as its root, so for notes.md it is the file's parent, and the seed
  // points at the file within it.
  EXPECT_EQ(file.rootPath, "/w/vessa/docs");
  const FileBrowserSeed atFile{.filePath = "/w/vessa/docs/notes.md", .selectedPath = "/w/vessa/docs/notes.md"};
  EXPECT_EQ(file.seed, atFile);
  container_->read(fileDockProvider.notifier())->parkPresented();
  // The stacked instance's bar takes the place of the chips, so they are waited for again after
  // parking.
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 3; }));
  row.chips()[1]->activate();
  ASSERT_EQ(dock().presented, FileDockOrigin(PinOrigin{"docs", project_.id}));
  EXPECT_EQ(dock().presentedInstance()->rootPath, "/w/vessa/docs");
  // A folder is the root itself, which leaves nothing to select: the seed is the default one.
  EXPECT_EQ(dock().presentedInstance()->seed, FileBrowserSeed{});
  container_->read(fileDockProvider.notifier())->parkPresented();
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 3; }));
  // Both instances are parked by now, not closed, and parked ones still count as live.
  EXPECT_TRUE(row.chips()[1]->face().live && row.chips()[2]->face().live) << "each by its own origin";
  EXPECT_FALSE(row.chips()[0]->face().live) << "the project's root is not in the dock";

  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 3; }));
  // This only opens the question; the pin goes when its button is clicked. The stored pin is found
  // by the id "notes".
  row.confirmUnpin(PinnedPathChipSource{"notes", "box", false, "/w/vessa/docs/notes.md", false, {}, {}});
  ASSERT_TRUE(pumpUntil([&] { return action("Unpin") != nullptr; }));
  action("Unpin")->clicked();
  // Nobody tells the row about the removal: the chip leaves once the stored pins no longer include
  // it.
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 2; }));
  EXPECT_EQ(chipLabels(), (std::vector<std::string>{"Vessa", "docs"}));
}

TEST_F(PinnedPathsRowTest, the_root_chip_presents_the_project_and_then_parks_it) {
  foldersShown(true);
  auto& row = show();
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 1; }));
  row.chips()[0]->activate();
  ASSERT_EQ(dock().presented, FileDockOrigin(RootOrigin{project_.id}));
  EXPECT_EQ(dock().presentedInstance()->rootPath, "/w/vessa");
  // A stacked entry takes the slot for its bar, whatever the folders say.
  EXPECT_TRUE(pumpUntil([&] { return row.barSlot().get_mapped() && row.barSlot().get_allocated_height() == 32; }));
  EXPECT_TRUE(row.divider().get_mapped());
  // With the root already presented, the same call parks it, so the chip works as a toggle.
  row.openRoot();
  EXPECT_EQ(dock().presented, std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return row.strip().get_mapped() && row.chips().size() == 1; }));
  EXPECT_TRUE(row.chips()[0]->face().live) << "parked: the green dot";
}

// Through the window system's path: a click opens the pin and nothing
// else, however long after it; a press held past the long-press time asks
// about unpinning and its release opens nothing.
TEST_F(PinnedPathsRowTest, a_click_opens_a_pin_and_a_held_press_only_asks) {
  foldersShown(true);
  auto& row = show({pinAt("d", "/w/vessa/README.md", false)});
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 2 && row.chips()[1]->get_mapped(); }));
  // A widget without an input window of its own gets pointer events only by way of a parent's, so
  // the simulated clicks rely on this.
  ASSERT_NE(ownInputWindow(*row.chips()[1]), nullptr);
  tapWidget(*row.chips()[1]);
  EXPECT_EQ(opened_, (std::vector<std::string>{"d"}));
  // Passes only when the full 1200 ms run out without a route. The wait is long enough for a
  // long-press timer left running by the click to fire.
  EXPECT_FALSE(pumpUntil([&] { return overlay_->routeCount() > 0; }, std::chrono::milliseconds(1200)))
      << "a click also asked to unpin";

  // Drops the click's entry, so that anything found later comes from the held press.
  opened_.clear();
  holdWidget(*row.chips()[1], std::chrono::milliseconds(1200));
  // Gives the release time to be handled, as an unwanted opening could come after the hold
  // returns.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(overlay_->routeCount(), 1) << "a held press asks once";
  EXPECT_TRUE(opened_.empty()) << "the held press's release opened the pin";
  EXPECT_TRUE(unpinned_.empty());
}

TEST_F(PinnedPathsRowTest, a_long_press_asks_before_unpinning) {
  foldersShown(true);
  auto& row = show({pinAt("d", "/w/vessa/README.md", false)});
  ASSERT_TRUE(pumpUntil([&] { return row.chips().size() == 2; }));
  struct Case {
    const char* answer;
    std::vector<std::string> unpinned;
  };
  // "Cancel" has to come first: `unpinned_` is never cleared, so each list is what has gathered up
  // to that answer.
  const std::vector<Case> cases = {{"Cancel", {}}, {"Unpin", {"d"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    row.chips()[1]->longPress();
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1 && action("Unpin") != nullptr; }));
    EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "Unpin \"README.md\"?"));
    EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "/w/vessa/README.md"));
    if (auto* button = action(c.answer)) {
      button->clicked();
    } else {
      // If no button carries the label, closing the question stands for the answer and has to
      // unpin nothing.
      overlay_->closeTop();
    }
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
    // A callback still queued behind the closing route would otherwise be missed, above all in the
    // case that expects none.
    runUntilIdle();
    EXPECT_EQ(unpinned_, c.unpinned);
  }
}

TEST_F(PinnedPathsRowTest, the_folders_button_shows_and_hides_the_row_unless_a_file_is_stacked) {
  auto& row = show();
  auto* button = Gtk::make_managed<ui::ComposerFoldersButton>(*container_, lightTheme, L10nContext());
  // The button joins the row's own column. The window's `show_all` has already run, so the button
  // is shown separately below.
  dynamic_cast<Gtk::Box*>(row.get_parent())->pack_start(*button, Gtk::PACK_SHRINK);
  button->show();
  EXPECT_EQ(button->get_tooltip_text(), "Show project folders");
  EXPECT_FALSE(button->get_can_focus());
  button->clicked();
  ASSERT_TRUE(pumpUntil([&] { return row.get_mapped() && row.chips().size() == 1; }));
  EXPECT_EQ(button->get_tooltip_text(), "Hide project folders");
  // Stacking the project's root locks the button, because the row must stay up to carry the bar.
  row.openRoot();
  ASSERT_TRUE(pumpUntil([&] { return button->locked(); }));
  EXPECT_FALSE(button->get_sensitive());
  EXPECT_EQ(button->get_tooltip_text(), "Close or minimize the file panel first");
  // Called from code and not through pointer input, so the click does not depend on the button
  // being sensitive; the preference has to stay on regardless.
  button->clicked();
  runUntilIdle();
  EXPECT_TRUE(container_->read(devicePreferencesProvider)->composerFoldersExpanded) << "locked: no change";
  container_->read(fileDockProvider.notifier())->parkPresented();
  ASSERT_TRUE(pumpUntil([&] { return !button->locked(); }));
  // With the entry parked and the preference now off, neither reason to show the row is left.
  button->clicked();
  ASSERT_TRUE(pumpUntil([&] { return !row.get_mapped(); }));
}

}  // namespace
}  // namespace vessa
