/*
 * Checks what the release notes sheet shows in its two modes, the running build's note and the
 * whole history. The first tests call the look functions directly, with notes and current note
 * given as loading, failed or loaded values. The fixture then runs the sheet model over a
 * container with a real preferences database, to see that the chosen mode outlives the sheet and a
 * restart. The expected texts name build 264 and version 1.11.25 outright, so they have to change
 * whenever the app's own build number does.
 */
#include "state/host_setup/release_notes_sheet_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/errors.h"
#include "state/host_setup/release_notes.h"
#include "state/settings/device_preferences.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using Notes = AsyncValue<std::vector<ReleaseNoteEntry>>;
using Current = AsyncValue<std::optional<ReleaseNoteEntry>>;

// Out of order on purpose: the parser sorts, the sheet turns the order round.
constexpr char kThreeBuilds[] = R"([
  {"build": 263, "version": "1.11.24", "date": "2026-12-19", "notes": "Host keys are checked first."},
  {"build": 264, "version": "1.11.25", "date": "2027-01-02", "notes": "Release notes in the app.\nUpdates from the bar."},
  {"build": 262, "version": "1.11.23", "date": "", "notes": ""}
])";

Notes loaded(const std::vector<ReleaseNoteEntry>& entries) { return Notes::data(entries); }
// Picks the note with the same function the app offers for it, so the list and the current note
// handed to the look always agree.
Current currentOf(const std::vector<ReleaseNoteEntry>& entries) { return Current::data(currentReleaseNote(entries)); }

// Folds title and mark into one string per row, so that a single comparison covers the order, the
// titles and which row is marked.
std::vector<std::string> titles(const ReleaseNotesSheetLook& look) {
  std::vector<std::string> shown;
  for (const auto& item : look.history) shown.push_back(item.title + (item.current ? " [current]" : ""));
  return shown;
}

TEST(ReleaseNotesSheetLookRules, the_history_runs_oldest_first_with_only_the_running_build_marked) {
  const auto entries = parseReleaseNotes(kThreeBuilds);
  const auto look = releaseNotesSheetLook(true, loaded(entries), currentOf(entries), *test::english);
  EXPECT_EQ(look.title, "Full Version History");
  EXPECT_EQ(look.toggleLabel, "Show Current Build");
  EXPECT_EQ(look.headerCopyText, std::nullopt) << "the header copies only in the current build's mode";
  ASSERT_EQ(look.body, ReleaseNotesBodyKind::history);
  EXPECT_EQ(titles(look), (std::vector<std::string>{"Build 262 Update", "Build 263 Update", "Build 264 Update [current]"}));
  EXPECT_EQ(look.badgeLabel, "Current");
  // Empty fields drop out instead of leaving blank lines or a dangling separator. Build 262 has
  // neither date nor notes and copies three lines; build 264 has both, with notes of two lines,
  // and copies six.
  EXPECT_EQ(look.history[0].versionLine, "Version 1.11.23") << "no date";
  EXPECT_EQ(look.history[0].notes, std::nullopt);
  EXPECT_EQ(look.history[0].copyText, "Build 262\nVersion 1.11.23\nCurrent build: No");
  EXPECT_EQ(look.history[2].versionLine, "Version 1.11.25 · 2027-01-02");
  EXPECT_EQ(look.history[2].copyText,
            "Build 264\nVersion 1.11.25\nDate 2027-01-02\nCurrent build: Yes\nRelease notes in the app.\nUpdates from the bar.");
}

TEST(ReleaseNotesSheetLookRules, the_running_build_s_note_is_found_by_version_when_its_number_is_missing) {
  // Neither entry has number 264, so the match falls back to the version: 1.11.25 belongs to build
  // 260, which gets the mark. In the current build's mode the title still says 264, while the
  // copied text gives the number of the note that was found, 260.
  const std::vector<ReleaseNoteEntry> entries = {{265, "1.12.0", "", "Next."}, {260, "1.11.25", "", "Renumbered."}};
  const auto history = releaseNotesSheetLook(true, loaded(entries), currentOf(entries), *test::english);
  EXPECT_EQ(titles(history), (std::vector<std::string>{"Build 260 Update [current]", "Build 265 Update"}));
  const auto current = releaseNotesSheetLook(false, loaded(entries), currentOf(entries), *test::english);
  // An ASSERT, because currentNote is dereferenced below and the test has to stop here if the body
  // is of another kind.
  ASSERT_EQ(current.body, ReleaseNotesBodyKind::current);
  EXPECT_EQ(current.title, "Build 264 Update") << "the title names the running build";
  EXPECT_EQ(current.currentNote->versionLine, "Version 1.11.25");
  EXPECT_EQ(current.headerCopyText, "Build 260\nVersion 1.11.25\nCurrent build: Yes\nRenumbered.");
}

TEST(ReleaseNotesSheetLookRules, each_mode_shows_loading_failure_and_absence_with_its_own_texts) {
  const auto failure = std::make_exception_ptr(FormatError("release_notes.json is not JSON"));
  const std::vector<ReleaseNoteEntry> otherBuilds = {{263, "1.11.24", "2026-12-19", "Older."}};
  struct Case {
    const char* name;
    bool showAll;
    Notes notes;
    Current current;
    ReleaseNotesBodyKind body;
    std::optional<std::string> message;
  };
  // The list and the current note move through the same state in each row. An absent note is a
  // loaded value holding nothing, which gives the empty body and a message; loading has no message
  // at all.
  const Case cases[] = {
      {"current, loading", false, Notes::loading(), Current::loading(), ReleaseNotesBodyKind::loading, std::nullopt},
      {"history, loading", true, Notes::loading(), Current::loading(), ReleaseNotesBodyKind::loading, std::nullopt},
      {"current, failed", false, Notes::error(failure), Current::error(failure), ReleaseNotesBodyKind::failed,
       "Could not load release notes."},
      {"history, failed", true, Notes::error(failure), Current::error(failure), ReleaseNotesBodyKind::failed,
       "Could not load release notes."},
      {"current, no note for this build", false, loaded(otherBuilds), currentOf(otherBuilds),
       ReleaseNotesBodyKind::empty, "No release notes for this version."},
      {"history, an empty document", true, loaded({}), currentOf({}), ReleaseNotesBodyKind::empty,
       "No release notes for this version."},
  };
  for (const auto& c : cases) {
    const auto look = releaseNotesSheetLook(c.showAll, c.notes, c.current, *test::english);
    EXPECT_EQ(look.body, c.body) << c.name;
    EXPECT_EQ(look.message, c.message) << c.name;
    EXPECT_EQ(look.headerCopyText, std::nullopt) << c.name << ": no copy button without the running build's note";
    // The title follows from the mode alone, whatever the state of the notes.
    EXPECT_EQ(look.title, c.showAll ? "Full Version History" : "Build 264 Update") << c.name;
  }
  // Without a note for the running build the history is still a full body, unlike the current
  // mode, which is empty for the same notes.
  const auto history = releaseNotesSheetLook(true, loaded(otherBuilds), currentOf(otherBuilds), *test::english);
  EXPECT_EQ(titles(history), std::vector<std::string>{"Build 263 Update"}) << "no badge when the running build has no note";
}

TEST(ReleaseNotesEntryLookRules, the_build_number_shrinks_as_it_grows_longer) {
  // The length of the label decides: up to two digits give 13, three give 12, four or more give
  // 10.5. The running build, 264, therefore gets 12 in the entry look below.
  const std::pair<const char*, double> cases[] = {{"9", 13}, {"64", 13}, {"264", 12}, {"1264", 10.5}, {"31264", 10.5}};
  for (const auto& [label, size] : cases) EXPECT_EQ(releaseNotesEntryFontSize(label), size) << label;
  EXPECT_EQ(releaseNotesEntryLook(*test::english), (ReleaseNotesEntryLook{"264", 12, "Build 264 · 1.11.25"}));
}

// The sheet over the real device preferences in a database file and the
// release notes read from an assets folder of the test's own.
class ReleaseNotesSheetModelTest : public test::LoopTest {
 protected:
  // The document and the variable naming its folder have to be in place before open(), since the
  // container made there reads the notes from them.
  void SetUp() override {
    std::ofstream(assets_ / "release_notes.json") << kThreeBuilds;
    environment_.set("VESSA_ASSETS_DIR", assets_.path().string());
    open();
  }
  void TearDown() override { closeContainer(); }

  // Kept apart from SetUp so that a test can close the container and open another over the same
  // directory, as a restart does. It waits until the preferences row has been read; a sheet made
  // earlier could see the default mode in place of the stored one. A failed ASSERT here leaves
  // only this function, not the test that called it.
  void open() {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    keepRecord_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }, seconds(30)));
  }
  // Waits for outside work to end, so that nothing of the old container is still busy with the
  // database file when open() follows.
  void closeContainer() {
    keepRecord_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // Each call makes a new model over the same container, so a mode that carries over to the next
  // sheet can only come from the preferences.
  std::unique_ptr<ReleaseNotesSheetModel> sheet() {
    auto model = std::make_unique<ReleaseNotesSheetModel>(*container_, test::english);
    model->setOnChanged([this] { ++changes_; });
    return model;
  }

  test::TempDir directory_;
  test::TempDir assets_;
  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepRecord_;
  int changes_ = 0;
};

TEST_F(ReleaseNotesSheetModelTest, the_mode_chosen_in_the_sheet_is_the_mode_of_the_next_opening) {
  auto first = sheet();
  EXPECT_FALSE(first->showAll()) << "the current build until the user asks for more";
  ASSERT_TRUE(runUntil([&] { return first->look().body == ReleaseNotesBodyKind::current; }));
  EXPECT_GT(changes_, 0) << "the view hears the notes arrive";
  EXPECT_EQ(first->look().currentNote->notes, "Release notes in the app.\nUpdates from the bar.");

  // The toggle shows in the model at once, while the stored value follows later through the
  // database.
  first->toggleShowAll();
  EXPECT_TRUE(first->showAll()) << "at once, before the write";
  EXPECT_EQ(titles(first->look()),
            (std::vector<std::string>{"Build 262 Update", "Build 263 Update", "Build 264 Update [current]"}));
  // The stored value has to arrive before the sheet is dropped and the container closed; otherwise
  // the reopening below could run ahead of the write.
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->releaseNotesShowAll; }, seconds(30)));
  first.reset();
  EXPECT_TRUE(sheet()->showAll()) << "reopened in the same run";

  closeContainer();
  open();
  auto afterRestart = sheet();
  EXPECT_TRUE(afterRestart->showAll()) << "and after the app started again";
  // Toggling back shows that a stored true can be overwritten, not only set once.
  afterRestart->toggleShowAll();
  ASSERT_TRUE(runUntil([&] { return !container_->read(devicePreferencesProvider)->releaseNotesShowAll; }, seconds(30)));
}

}  // namespace
}  // namespace vessa
