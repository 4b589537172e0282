#include "state/file_preview/editor_sessions.h"

#include <gtest/gtest.h>

#include "state/markdown_editor/editor_write_lease.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A lease that notes what was done to it.
class NotedLease final : public EditorWriteLease {
 public:
  bool isWriter() const override { return true; }
  bool heldByOther() const override { return false; }
  std::optional<std::string> committed() const override { return std::nullopt; }
  bool rebaseRequested() const override { return false; }
  void invalidate() override {}
  Task<void> release() override {
    ++releases;
    co_return;
  }
  void dispose() override { disposedAfterRelease = releases > 0; }
  void setOnChange(std::function<void()>) override {}
  void setOnBeat(std::function<void()>) override {}

  int releases = 0;
  bool disposedAfterRelease = false;
};

class EditorSessionsTest : public test::LoopTest {
 protected:
  EditorSessionRegistry registry_;
  const EditorSessionKey key_{"h", "~/notes.md"};
  const int viewA_ = 0;
  const int viewB_ = 0;
};

TEST_F(EditorSessionsTest, a_view_rebuilt_within_the_grace_finds_its_session_and_after_it_nothing) {
  auto session = registry_.acquire(key_, &viewA_);
  session->dirty = true;
  auto lease = std::make_shared<NotedLease>();
  session->writeLease = lease;
  EXPECT_FALSE(session->release(&viewB_)) << "only the owner releases";
  EXPECT_TRUE(session->release(&viewA_));
  advance(milliseconds(4900));
  auto again = registry_.acquire(key_, &viewA_);
  EXPECT_EQ(again, session);
  EXPECT_TRUE(again->dirty);
  advance(seconds(10));
  EXPECT_EQ(registry_.find(key_), session) << "an owned session stays";

  EXPECT_TRUE(again->release(&viewA_));
  advance(seconds(5));
  EXPECT_EQ(registry_.find(key_), nullptr);
  run(Task<void>([]() -> Task<void> { co_return; }()));
  EXPECT_EQ(lease->releases, 1);
  EXPECT_TRUE(lease->disposedAfterRelease);
  EXPECT_EQ(session->writeLease, nullptr);
}

TEST_F(EditorSessionsTest, a_second_view_takes_the_file_and_the_first_hears_it_once) {
  int lost = 0;
  auto session = registry_.acquire(key_, &viewA_);
  session->setOnLostOwnership([&] { ++lost; });
  registry_.acquire(key_, &viewB_);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(session->owner(), &viewB_);
  registry_.acquire(key_, &viewB_);
  EXPECT_EQ(lost, 1) << "the callback went with the first owner";
  EXPECT_FALSE(session->release(&viewA_));
}

TEST_F(EditorSessionsTest, a_pending_save_keeps_the_session_past_its_grace) {
  auto session = registry_.acquire(key_, &viewA_);
  session->pendingSave = Bytes{'x'};
  session->release(&viewA_);
  advance(seconds(12));
  EXPECT_EQ(registry_.find(key_), session);
  session->pendingSave.reset();
  // In flight: kept while it was asked for less than 30 s ago.
  session->saveInFlight = true;
  session->saveRequestedAt = now();
  advance(seconds(29));
  EXPECT_TRUE(session->hasPendingSave());
  EXPECT_EQ(registry_.find(key_), session);
  advance(seconds(1));
  EXPECT_FALSE(session->hasPendingSave());
  // ...or while its pieces still come.
  EXPECT_TRUE(session->assembler.receivePiece(Bytes{'p'}));
  EXPECT_TRUE(session->hasPendingSave());
  advance(seconds(15));
  EXPECT_FALSE(session->hasPendingSave());
  advance(seconds(5));
  EXPECT_EQ(registry_.find(key_), nullptr);
}

TEST_F(EditorSessionsTest, a_new_load_settles_the_last_mount_false_and_a_mount_settles_once) {
  auto session = registry_.acquire(key_, &viewA_);
  auto first = session->mounted();
  session->canUndo = true;
  session->advanceLoadEpoch();
  EXPECT_EQ(session->loadEpoch(), 1u);
  ASSERT_TRUE(first.isCompleted());
  EXPECT_FALSE(first.value());
  EXPECT_FALSE(session->canUndo);
  auto second = session->mounted();
  session->settleMount(true);
  session->settleMount(false);
  ASSERT_TRUE(second.isCompleted());
  EXPECT_TRUE(second.value());
}

TEST_F(EditorSessionsTest, disposing_evicts_every_session_with_its_pending_save) {
  auto session = registry_.acquire(key_, &viewA_);
  session->pendingSave = Bytes{'x'};
  registry_.acquire({"h", "~/other.md"}, &viewB_);
  registry_.dispose();
  EXPECT_EQ(registry_.find(key_), nullptr);
  EXPECT_EQ(registry_.find({"h", "~/other.md"}), nullptr);
}

}  // namespace
}  // namespace vessa
