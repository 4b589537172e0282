/*
 * Runs the inotify directory watcher on real temporary folders and checks which changes it
 * reports, under which path, and whether as a removal. A test typically starts a watch, changes
 * the file system, then runs the loop until the expected event is in a shared Seen record or the
 * time is up. Silence is proved by order: a later change that must be reported is awaited first,
 * and only then is the record searched for the unwanted path.
 */
#include "platform/directory_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Creates the file if needed. The stream closes on return, so the text has been written before the
// caller's next step.
void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app);
  out << text;
}

// What one tree reported, in order.
struct Seen {
  std::vector<DirectoryEvent> events;

  // Path and removal flag must both match, so a removal of a path does not satisfy has(path).
  bool has(const fs::path& path, bool removal = false) const {
    return std::ranges::find(events, DirectoryEvent{.path = path.string(), .removal = removal}) != events.end();
  }
  bool hasAnyBelow(const fs::path& directory) const {
    // The slash at the end keeps out the directory itself and siblings whose names merely start
    // the same.
    const auto prefix = directory.string() + "/";
    return std::ranges::any_of(events, [&](const DirectoryEvent& event) { return event.path.starts_with(prefix); });
  }
};

class DirectoryWatchTest : public test::LoopTest {
 protected:
  // The callback shares ownership of the record, so a late event still has somewhere to go.
  // Callers must hold on to the returned pointer, since releasing it ends the watch.
  std::shared_ptr<DirectoryWatch> watch(const fs::path& directory, const std::shared_ptr<Seen>& seen) {
    return run(watcher_->watchTree(directory, [seen](const DirectoryEvent& event) { seen->events.push_back(event); }));
  }
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(5));
  }

  // More changes than the kernel queues, in alternating files, since it folds
  // an event equal to the last one queued.
  void overflowQueue(long limit) {
    const int first = ::open((root_ / "a.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int second = ::open((root_ / "b.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Writes limit + 1 single bytes, one more than the queue takes. The loop is not run in
    // between, so no callback gets a turn while the queue fills.
    for (long i = 0; i <= limit; ++i) {
      // A failed ASSERT here leaves only this helper; the calling test goes on.
      ASSERT_EQ(::write(i % 2 == 0 ? first : second, "x", 1), 1);
    }
    ::close(first);
    ::close(second);
  }

  test::TempDir root_;
  std::unique_ptr<DirectoryWatcher> watcher_ = createInotifyDirectoryWatcher();
};

TEST_F(DirectoryWatchTest, reports_changes_at_any_depth_under_their_full_paths) {
  fs::create_directories(root_ / "a/b");
  auto seen = std::make_shared<Seen>();
  auto tree = watch(root_.path(), seen);

  append(root_ / "top.jsonl", "x\n");
  append(root_ / "a/b/deep.jsonl", "y\n");

  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / "top.jsonl") && seen->has(root_ / "a/b/deep.jsonl"); }));
  EXPECT_TRUE(std::ranges::none_of(seen->events, &DirectoryEvent::removal));
}

TEST_F(DirectoryWatchTest, a_folder_made_later_is_watched_and_what_it_already_holds_is_reported) {
  auto seen = std::make_shared<Seen>();
  auto tree = watch(root_.path(), seen);

  // Made in one go, before the loop could add a watch for any of it.
  fs::create_directories(root_ / "new/x/y");
  append(root_ / "new/x/y/early.jsonl", "a\n");
  // Once this is in, the folder has been found, and the later write tests that it is also being
  // watched.
  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / "new/x/y/early.jsonl"); }));

  append(root_ / "new/x/y/late.jsonl", "b\n");
  EXPECT_TRUE(waitFor([&] { return seen->has(root_ / "new/x/y/late.jsonl"); }));
}

// A home awaited for an agent's first folder: what is made in it, nothing
// made further down.
TEST_F(DirectoryWatchTest, a_folder_watched_alone_reports_what_is_made_in_it_and_nothing_below) {
  auto seen = std::make_shared<Seen>();
  auto alone = run(watcher_->watchDirectory(root_.path(), [seen](const DirectoryEvent& event) { seen->events.push_back(event); }));
  fs::create_directories(root_ / ".grok/sessions");
  // Waiting here gives a watcher that wrongly descends the chance to add .grok before anything is
  // written below it.
  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / ".grok"); }));
  append(root_ / ".grok/sessions/s.jsonl", "x\n");
  append(root_ / "marker", "m\n");
  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / "marker"); }));
  EXPECT_FALSE(seen->hasAnyBelow(root_ / ".grok"));
}

TEST_F(DirectoryWatchTest, deletions_and_moves_out_are_removals_and_what_moved_out_goes_unwatched) {
  fs::create_directories(root_ / "keep");
  fs::create_directories(root_ / "leaving/inner");
  append(root_ / "gone.jsonl", "x\n");
  // Both temporary folders must be on one file system, because rename cannot move a folder across
  // two.
  test::TempDir elsewhere;
  fs::create_directories(elsewhere / "incoming/sub");
  append(elsewhere / "incoming/sub/held.jsonl", "x\n");
  auto seen = std::make_shared<Seen>();
  auto tree = watch(root_.path(), seen);

  fs::remove(root_ / "gone.jsonl");
  fs::rename(root_ / "leaving", elsewhere / "left");
  // The kernel reports only the arrival of the folder itself. held.jsonl was written before the
  // move, so it is found only by looking through what arrived.
  fs::rename(elsewhere / "incoming", root_ / "arrived");
  ASSERT_TRUE(waitFor([&] {
    return seen->has(root_ / "gone.jsonl", true) && seen->has(root_ / "leaving", true) &&
           seen->has(root_ / "arrived/sub/held.jsonl");
  }));

  // An inotify watch follows the folder, not its path. One left behind would report this write
  // under the old name, leaving/inner/after.jsonl, which is what the last check looks for.
  append(elsewhere / "left/inner/after.jsonl", "x\n");
  append(root_ / "arrived/sub/after.jsonl", "x\n");
  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / "arrived/sub/after.jsonl"); }));
  EXPECT_FALSE(seen->has(root_ / "leaving/inner/after.jsonl"));
}

TEST_F(DirectoryWatchTest, a_folder_in_two_trees_keeps_reporting_to_the_one_still_watching) {
  fs::create_directories(root_ / "shared");
  fs::create_directories(root_ / "sentinel");
  auto outer = std::make_shared<Seen>();
  auto inner = std::make_shared<Seen>();
  auto sentinel = std::make_shared<Seen>();
  auto outerTree = watch(root_.path(), outer);
  auto innerTree = watch(root_ / "shared", inner);
  auto sentinelTree = watch(root_ / "sentinel", sentinel);

  // Within one inotify instance, watching the same folder twice yields the same watch descriptor.
  // Ending the inner tree must therefore not remove the watch while the outer tree still needs it.
  innerTree.reset();
  append(root_ / "shared/one.jsonl", "x\n");
  ASSERT_TRUE(waitFor([&] { return outer->has(root_ / "shared/one.jsonl"); }));
  EXPECT_TRUE(inner->events.empty());

  // One queue for every tree, in order: once the sentinel's event is in,
  // an event for the earlier write would have been too.
  outerTree.reset();
  append(root_ / "shared/two.jsonl", "x\n");
  append(root_ / "sentinel/mark.jsonl", "x\n");
  ASSERT_TRUE(waitFor([&] { return sentinel->has(root_ / "sentinel/mark.jsonl"); }));
  EXPECT_FALSE(outer->has(root_ / "shared/two.jsonl"));
}

TEST_F(DirectoryWatchTest, a_folder_that_is_not_there_cannot_be_watched) {
  // The request itself fails; it does not wait for the folder to appear.
  auto failure = failureOf(watcher_->watchTree(root_ / "missing", [](const DirectoryEvent&) {}));
  EXPECT_NE(errorAs<PlatformError>(failure), nullptr);
}

TEST_F(DirectoryWatchTest, the_watched_folder_going_away_is_a_removal_of_it) {
  fs::create_directories(root_ / "watched/sub");
  auto seen = std::make_shared<Seen>();
  auto tree = watch(root_ / "watched", seen);

  fs::remove_all(root_ / "watched");
  // The event carries the path of the watched root itself, the same form that lost events take in
  // the tests below.
  EXPECT_TRUE(waitFor([&] { return seen->has(root_ / "watched", true); }));
}

TEST_F(DirectoryWatchTest, lost_events_read_as_a_removal_of_the_root_and_folders_made_meanwhile_are_found) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  // Overflowing costs one write for each queue entry, so the test is skipped when the limit is
  // above 200000 or cannot be read.
  if (!(limitFile >> limit) || limit > 200000) GTEST_SKIP() << "the event queue is too long to overflow quickly";
  auto seen = std::make_shared<Seen>();
  auto tree = watch(root_.path(), seen);

  overflowQueue(limit);
  // Made while the queue is already full, so its own creation event is lost and the folder must be
  // discovered another way.
  fs::create_directories(root_ / "unseen");

  // Seeing the removal is not enough: the write below should come only after outstanding external
  // work is done, so that it meets a finished watcher.
  ASSERT_TRUE(waitFor([&] { return seen->has(root_.path(), true) && loop().externalWork() == 0; }));
  append(root_ / "unseen/found.jsonl", "x\n");
  EXPECT_TRUE(waitFor([&] { return seen->has(root_ / "unseen/found.jsonl"); }));
}

TEST_F(DirectoryWatchTest, a_folder_watched_alone_stays_alone_after_lost_events) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limitFile >> limit) || limit > 200000) GTEST_SKIP() << "the event queue is too long to overflow quickly";
  // Exists before the watch starts, so recovery that treated the root as a whole tree would pick
  // it up and report deep.jsonl.
  fs::create_directories(root_ / "below");
  auto seen = std::make_shared<Seen>();
  auto alone = run(watcher_->watchDirectory(root_.path(), [seen](const DirectoryEvent& event) { seen->events.push_back(event); }));
  overflowQueue(limit);
  ASSERT_TRUE(waitFor([&] { return seen->has(root_.path(), true) && loop().externalWork() == 0; }));
  append(root_ / "below/deep.jsonl", "x\n");
  append(root_ / "marker", "m\n");
  // The marker is written after deep.jsonl, so once it is reported, an event from below would have
  // been recorded too.
  ASSERT_TRUE(waitFor([&] { return seen->has(root_ / "marker"); }));
  EXPECT_FALSE(seen->hasAnyBelow(root_ / "below")) << "the lost events made it watch the folders below";
}

}  // namespace
}  // namespace vessa
