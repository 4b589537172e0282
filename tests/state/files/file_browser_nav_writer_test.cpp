/*
 * Checks the writer that stores where a project's file browser stands. Reports wait for a quiet
 * second and replace one another, while flush and writeNow store without that wait. The writer
 * also remembers the last state it was given, which isRemoteFileBrowserChange compares with
 * incoming states to tell another device's change from an echo of its own. The fixture uses a real
 * database and a clock that the tests advance, and gathers the stored states through the provider.
 * Open, full screen and geometry are kept apart from navigation and have their own provider.
 */
#include "state/files/file_browser_nav_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

FileBrowserNavState inFolder(const std::string& folder) { return FileBrowserNavState{.dirPath = folder}; }

TEST(IsRemoteFileBrowserChange, follows_only_what_this_device_did_not_write_last) {
  const auto mine = inFolder("/src/app");
  // The folder stays the same and only the hidden flag differs, so the whole state has to be
  // compared and not just the path.
  auto theirs = mine;
  theirs.showHidden = true;
  const struct {
    const char* name;
    std::optional<FileBrowserNavState> incoming, lastWritten;
    bool change;
  } cases[] = {
      {"what this device wrote", mine, mine, false},
      {"another state", theirs, mine, true},
      {"nothing written yet", mine, std::nullopt, true},
      {"a state gone", std::nullopt, mine, true},
      {"nothing either side", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRemoteFileBrowserChange(c.incoming, c.lastWritten), c.change) << c.name;
}

// The writer over a real database; the project's stored state is watched
// through its provider, which hears of every write that changes it.
class FileBrowserNavWriterTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    project_ = store("app", "local", "/src/app").id;
    subscriptions_.push_back(container_->listen(
        fileBrowserNavStateProvider(project_),
        [this](const auto&, const std::shared_ptr<const std::optional<FileBrowserNavState>>& next) {
          // A project without a stored state reports an empty value, which is left out, so stored_
          // holds real states only.
          if (*next) stored_.push_back(**next);
        },
        true));
    subscriptions_.push_back(container_->listen(localFileBrowserPresentationProvider(project_),
                                                [](const auto&, const auto&) {}));
    // Lets the first reads finish, so that a test starts from a project with nothing stored and
    // sees only its own writes.
    runUntilIdle();
  }
  std::shared_ptr<FileBrowserNavWriter> writer() { return container_->read(fileBrowserNavWriterProvider); }
  // The folders stored so far, in order.
  std::vector<std::string> storedFolders() {
    std::vector<std::string> folders;
    for (const auto& state : stored_) folders.push_back(state.dirPath.value_or(""));
    return folders;
  }
  // Every database write and the reads it sets off are over.
  void settle() {
    // Tests that expect no further write depend on this wait: a write still on its way would
    // otherwise arrive after the check and go unnoticed.
    EXPECT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
    runUntilIdle();
  }
  FileBrowserPresentation presentation() { return *container_->read(localFileBrowserPresentationProvider(project_)); }

  std::string project_;
  std::vector<FileBrowserNavState> stored_;
};

TEST_F(FileBrowserNavWriterTest, five_reports_within_a_second_store_the_fifth_once_a_second_after_it) {
  // The reports come at 0, 200, 400, 600 and 800 ms. Each falls within a second of the one before,
  // so it replaces the waiting state and starts the wait anew.
  for (int step = 1; step <= 5; ++step) {
    writer()->writeDebounced(project_, inFolder("/src/app/" + std::to_string(step)));
    advance(milliseconds(200));
  }
  // The writer remembers a state as soon as it is reported, before the database has it. An echo
  // can thus be recognised however early it comes back.
  EXPECT_EQ(writer()->lastWritten(project_), inFolder("/src/app/5"));
  EXPECT_TRUE(stored_.empty());
  // The fifth report came at 800 ms.
  advance(milliseconds(999));
  EXPECT_TRUE(stored_.empty());
  EXPECT_TRUE(runUntil([&] { return !stored_.empty(); }, milliseconds(100)));
  // Five more seconds would bring out a second write, should one of the replaced reports still
  // have a timer.
  advance(seconds(5));
  settle();
  EXPECT_EQ(storedFolders(), std::vector<std::string>{"/src/app/5"});
  EXPECT_EQ(*run(writer()->currentState(project_)), inFolder("/src/app/5"));
}

TEST_F(FileBrowserNavWriterTest, flush_and_write_now_store_at_once_and_leave_no_timer_behind) {
  writer()->writeDebounced(project_, inFolder("/src/app/docs"));
  writer()->flush(project_);
  EXPECT_FALSE(writer()->waiting(project_));
  // The limit of 100 ms is far below the quiet second, so a state that had merely waited for its
  // timer would come too late.
  EXPECT_TRUE(runUntil([&] { return stored_.size() == 1; }, milliseconds(100))) << "flushed without the quiet second";

  writer()->writeDebounced(project_, inFolder("/src/app/waiting"));
  // The immediate write takes the place of the waiting state and its timer. The flush after it
  // finds nothing to store, and the five seconds that follow would expose a timer left running.
  await(writer()->writeNow(project_, inFolder("/src/app/now")));
  writer()->flush(project_);
  EXPECT_TRUE(runUntil([&] { return stored_.size() == 2; }));
  advance(seconds(5));
  settle();
  EXPECT_EQ(storedFolders(), (std::vector<std::string>{"/src/app/docs", "/src/app/now"}))
      << "the replaced state is never written, and a flush without a timer writes nothing";
}

TEST_F(FileBrowserNavWriterTest, dispose_drops_a_waiting_state_unwritten) {
  writer()->writeDebounced(project_, inFolder("/src/app/lost"));
  writer()->dispose();
  // The first wait shows that the timer is gone. The flush and the second wait show that the state
  // itself was dropped too, and not just left without a timer.
  advance(seconds(5));
  writer()->flush(project_);
  advance(seconds(5));
  settle();
  EXPECT_TRUE(stored_.empty());
  EXPECT_EQ(writer()->lastWritten(project_), inFolder("/src/app/lost")) << "kept for the remote check";
}

TEST_F(FileBrowserNavWriterTest, a_project_without_a_row_presents_as_a_closed_windowed_sheet) {
  EXPECT_EQ(presentation(), (FileBrowserPresentation{.fullscreen = false, .geometry = FileDockGeometry::sheet,
                                                     .open = false}));
  EXPECT_EQ(run(writer()->currentState(project_)), std::nullopt);

  // The arguments after the project are open, full screen and geometry. The provider hears of the
  // change through the database, so the test waits for it instead of reading at once.
  await(writer()->setLocalPresentation(project_, true, true, FileDockGeometry::stack));
  EXPECT_TRUE(runUntil([&] { return presentation().open; }));
  EXPECT_EQ(presentation(), (FileBrowserPresentation{.fullscreen = true, .geometry = FileDockGeometry::stack,
                                                     .open = true}));
  // Only what is given changes.
  await(writer()->setLocalPresentation(project_, false));
  // Only open was passed, so full screen and the stack geometry must survive. The sheet can then
  // be reopened the way it was left.
  EXPECT_TRUE(runUntil([&] { return !presentation().open; }));
  EXPECT_EQ(presentation(), (FileBrowserPresentation{.fullscreen = true, .geometry = FileDockGeometry::stack,
                                                     .open = false}));
  settle();
  EXPECT_TRUE(stored_.empty()) << "the presentation is no navigation";
}

}  // namespace
}  // namespace vessa
