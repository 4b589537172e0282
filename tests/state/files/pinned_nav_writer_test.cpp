/*
 * Checks when navigation states of pinned paths are written out. writeDebounced keeps the newest
 * state of an id and restarts that id's one-second timer, writeNow and flush go ahead of the
 * timer, and dispose drops whatever still waits. The fixture's write function records the virtual
 * time of each call, so the tests compare exact moments.
 */
#include "state/files/pinned_nav_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

FileBrowserNavState inFolder(const std::string& folder) { return FileBrowserNavState{.dirPath = folder}; }

// The writer over a write function that notes each call with the virtual
// time it came at.
class PinnedNavWriterTest : public test::LoopTest {
 protected:
  struct Write {
    std::string id;
    std::optional<std::string> folder;
    Duration at;
    bool operator==(const Write&) const = default;
  };

  // Measured from the fixture's construction, so an expected time is the sum of the advances
  // before it.
  Duration elapsed() { return std::chrono::duration_cast<Duration>(now() - start_); }

  MonoTime start_ = now();
  std::vector<Write> writes_;
  PinnedNavWriter writer_{[this](std::string id, FileBrowserNavState state) -> Task<void> {
    writes_.push_back({std::move(id), state.dirPath, elapsed()});
    co_return;
  }};
};

TEST_F(PinnedNavWriterTest, ten_reports_within_a_second_write_the_last_one_a_second_after_it) {
  for (int step = 0; step < 10; ++step) {
    // Each report comes 100 ms after the one before, so it restarts the timer long before the
    // second is up.
    writer_.writeDebounced("pin", inFolder("/src/" + std::to_string(step)));
    advance(milliseconds(100));
  }
  EXPECT_TRUE(writes_.empty());
  advance(seconds(5));
  // The last report came at 900 ms.
  EXPECT_EQ(writes_, (std::vector<Write>{{"pin", "/src/9", milliseconds(1900)}}));
}

TEST_F(PinnedNavWriterTest, write_now_replaces_a_waiting_state_and_flush_writes_only_a_waiting_one) {
  EXPECT_EQ(writer_.lastWritten("pin"), std::nullopt);
  writer_.writeDebounced("pin", inFolder("/waiting"));
  EXPECT_EQ(writer_.lastWritten("pin"), inFolder("/waiting")) << "handed over, though not yet written";
  advance(milliseconds(500));
  // This write happens at 500 ms, ahead of the timer due at 1000 ms, and the five seconds that
  // follow show that /waiting never goes out.
  await(writer_.writeNow("pin", inFolder("/now")));
  EXPECT_EQ(writer_.lastWritten("pin"), inFolder("/now"));
  EXPECT_EQ(writer_.lastWritten("other"), std::nullopt);
  advance(seconds(5));
  EXPECT_EQ(writes_, (std::vector<Write>{{"pin", "/now", milliseconds(500)}}));

  writes_.clear();
  writer_.flush("pin");
  advance(seconds(5));
  EXPECT_TRUE(writes_.empty()) << "the recorded state was written already";

  writer_.writeDebounced("pin", inFolder("/closing"));
  advance(milliseconds(200));
  writer_.flush("pin");
  runUntilIdle();
  EXPECT_FALSE(writer_.waiting("pin"));
  advance(seconds(5));
  ASSERT_EQ(writes_.size(), 1u) << "the flushed timer must not fire as well";
  EXPECT_EQ(writes_[0].folder, "/closing");
}

TEST_F(PinnedNavWriterTest, pinned_paths_run_their_own_timers_and_dispose_drops_them) {
  writer_.writeDebounced("a", inFolder("/a"));
  advance(milliseconds(600));
  writer_.writeDebounced("b", inFolder("/b"));
  advance(seconds(5));
  // The report for b at 600 ms is due at 1600 ms and does not postpone a, which is still written
  // at 1000 ms.
  EXPECT_EQ(writes_, (std::vector<Write>{{"a", "/a", milliseconds(1000)}, {"b", "/b", milliseconds(1600)}}));

  writes_.clear();
  writer_.writeDebounced("a", inFolder("/a2"));
  writer_.writeDebounced("b", inFolder("/b2"));
  writer_.dispose();
  advance(seconds(5));
  EXPECT_TRUE(writes_.empty());
  writer_.flush("a");
  runUntilIdle();
  EXPECT_TRUE(writes_.empty()) << "a disposed state is not flushed later";
}

TEST_F(PinnedNavWriterTest, a_failing_write_reaches_the_write_now_caller_only) {
  PinnedNavWriter failing([](std::string, FileBrowserNavState) -> Task<void> {
    throw StateError("Semantic key unavailable");
    // Never reached, but its presence makes the lambda a coroutine, so the exception is stored in
    // the returned task and does not escape from the call itself.
    co_return;
  });
  auto error = failureOf(failing.writeNow("pin", inFolder("/x")));
  ASSERT_NE(errorAs<StateError>(error), nullptr);
  EXPECT_EQ(errorAs<StateError>(error)->message(), "Semantic key unavailable");
  // A debounced write has no caller to receive the error. The timer's failure stays contained, and
  // the state no longer counts as waiting afterwards.
  failing.writeDebounced("pin", inFolder("/y"));
  advance(seconds(2));
  EXPECT_FALSE(failing.waiting("pin"));
}

}  // namespace
}  // namespace vessa
