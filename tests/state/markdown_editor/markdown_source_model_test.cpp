/*
 * Drives the markdown source editor through loading, timed saving, conflicts and leaving, by way
 * of the callbacks it is built with and on a virtual clock. One fixture joins those callbacks to a
 * real file through the gateway, so digests and bytes on disk are checked end to end. The other
 * leaves a save waiting until the test answers it, which opens up the time between sending and
 * answering. Both record notices, questions and exits in a Seen. A test calls open first, since
 * that builds the editor and lets the load finish before any text changes.
 */
#include "state/markdown_editor/markdown_source_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/files/file_transfer_service.h"
#include "state/file_preview/editor_file_gateway.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::TransferRoute;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the editor did besides its text: the snack bars, the leave dialog
// and leaving.
struct Seen {
  std::vector<MarkdownEditorNotice> notices;
  int exits = 0;
  int asked = 0;
};

// The callbacks hold a reference to seen, so the record has to stay in place while the editor can
// still call them; tests reset it by assignment. The leave question is answered at once with a
// finished future. The load and save callbacks are left for the fixture to fill in.
MarkdownSourceActions actionsSeen(Seen& seen, bool leaveAnyway) {
  MarkdownSourceActions actions;
  actions.onExit = [&seen] { ++seen.exits; };
  actions.notify = [&seen](MarkdownEditorNotice notice) { seen.notices.push_back(notice); };
  actions.confirmLeave = [&seen, leaveAnyway] {
    ++seen.asked;
    return Future<bool>::fromValue(leaveAnyway);
  };
  return actions;
}

// The editor over a real host file, read and written through the editor
// gateway, over sshd and over this computer's own handle.
class MarkdownSourceHostTest : public test::TransferHostTest {
 protected:
  // Writes the file before the editor starts, so that the load reads exactly these bytes. The
  // gateway's opener ignores its arguments and hands out the fixture's handle, which is how the
  // same tests run over either route. A further call replaces the gateway and the editor.
  void open(std::string_view fileBytes, bool leaveAnyway = true) {
    test::writeBytes(file(), bytesOf(fileBytes));
    auto handle = handle_;
    gateway_ = std::make_shared<EditorFileGateway>(
        [handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
    auto actions = actionsSeen(seen_, leaveAnyway);
    auto gateway = gateway_;
    const std::string path = "~/notes.md";
    actions.load = [gateway, path] { return gateway->readBytes("h", std::int64_t{16} << 20, path); };
    actions.save = [this, gateway, path](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
      // Recorded before the digest is moved into the write; after the move the string could no
      // longer be relied on.
      expectedShas_.push_back(expected);
      auto write = gateway->writeBytes(std::move(bytes), std::move(expected), "h", path);
      co_return co_await markdownSaveResultOf(std::move(write), path);
    };
    editor_ = std::make_unique<MarkdownSourceEditorState>(std::move(actions), seconds(2));
    editor_->start();
    // A refused file ends in an exit, so the wait accepts that as well as the end of loading. A
    // failed assertion here returns from open, not from the test that called it.
    ASSERT_TRUE(runUntil([&] { return !editor_->loading() || seen_.exits > 0; }));
  }
  std::filesystem::path file() const { return home() / "notes.md"; }
  std::string onHost() const { return test::readWholeFile(file()); }
  // The virtual clock moves on; then any save it started is let finish.
  void quiet(Duration by) {
    advance(by);
    ASSERT_TRUE(runUntil([&] { return !editor_->saving(); }));
  }
  std::string status() const { return editor_->statusLabel(*test::english); }

  std::shared_ptr<EditorFileGateway> gateway_;
  std::unique_ptr<MarkdownSourceEditorState> editor_;
  // One entry for each call of the save callback, refused writes included, so its size counts
  // attempts and not successes.
  std::vector<std::string> expectedShas_;
  Seen seen_;
};

// The changes fall at 0, 1.5, 3 and 4.5 s, each restarting the 2 s pause. The loop ends at 6 s,
// 1.5 s after the last change, so nothing is written yet; the further 500 ms completes the pause
// and one save carries all four characters.
TEST_P(MarkdownSourceHostTest, saves_two_seconds_after_the_last_change_with_the_loaded_digest) {
  open("# Notes\n");
  const std::string loaded = run(FileTransferService::computeSha256(bytesOf("# Notes\n")));
  EXPECT_EQ(editor_->baselineSha(), loaded);
  for (int i = 0; i < 4; ++i) {
    editor_->changed("# Notes\n" + std::string(i + 1, 'x'));
    quiet(milliseconds(1500));
  }
  EXPECT_EQ(onHost(), "# Notes\n") << "typing without a 2 s pause writes nothing";
  EXPECT_TRUE(expectedShas_.empty());
  quiet(milliseconds(500));
  EXPECT_EQ(onHost(), "# Notes\nxxxx");
  EXPECT_EQ(expectedShas_, std::vector<std::string>{loaded});
  EXPECT_EQ(status(), "Saved");
  EXPECT_FALSE(editor_->dirty());
  // The next save expects the digest of what was saved.
  editor_->changed("# Notes\nxxxx!");
  quiet(seconds(2));
  EXPECT_EQ(onHost(), "# Notes\nxxxx!");
  ASSERT_EQ(expectedShas_.size(), 2u);
  EXPECT_EQ(expectedShas_[1], run(FileTransferService::computeSha256(bytesOf("# Notes\nxxxx"))));
  EXPECT_TRUE(seen_.notices.empty());
}

TEST_P(MarkdownSourceHostTest, a_change_on_the_host_is_never_overwritten) {
  open("mine\n", /*leaveAnyway=*/true);
  // Changes the file behind the editor's back: the digest it loaded now belongs to bytes that are
  // gone, so the save must be refused.
  test::writeBytes(file(), bytesOf("theirs\n"));
  editor_->changed("mine, edited\n");
  quiet(seconds(2));
  EXPECT_EQ(onHost(), "theirs\n");
  EXPECT_EQ(seen_.notices, std::vector{MarkdownEditorNotice::fileChangedOnHost});
  EXPECT_TRUE(editor_->conflict());
  EXPECT_EQ(editor_->text(), "mine, edited\n") << "the user's text stays";
  editor_->changed("mine, edited again\n");
  // Thirty seconds is many times the pause, so a timer started by this change would have fired
  // well within it.
  quiet(seconds(30));
  EXPECT_EQ(expectedShas_.size(), 1u) << "no save runs by itself after a conflict";
  // Back tries once more, then asks; leaving anyway leaves.
  await(editor_->handleBack());
  EXPECT_EQ(expectedShas_.size(), 2u);
  EXPECT_EQ(seen_.asked, 1);
  EXPECT_EQ(seen_.exits, 1);
  EXPECT_EQ(onHost(), "theirs\n");
}

TEST_P(MarkdownSourceHostTest, only_text_that_round_trips_is_edited) {
  // The refused inputs are a byte UTF-8 has no use for, a three-byte sequence missing its last
  // byte, and a NUL. The NUL case gives its length of 3, because a string built from the bare
  // literal would stop after the first letter.
  const struct {
    const char* what;
    std::string bytes;
    bool editable;
  } cases[] = {
      {"a lone 0xFF byte", "ab\xff", false},
      {"a sequence cut short", "x\xe6\x97", false},
      {"a NUL, which the field cannot hold", std::string("a\0b", 3), false},
      {"a byte order mark first", "\xef\xbb\xbf# T\n", true},
      {"an empty file", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before open, whose wait also ends once exits is above zero: a count left by an
    // earlier refused case would end it before the new file had loaded.
    seen_ = {};
    expectedShas_.clear();
    open(c.bytes);
    if (!c.editable) {
      EXPECT_EQ(seen_.notices, std::vector{MarkdownEditorNotice::notPlainText});
      EXPECT_EQ(seen_.exits, 1);
      EXPECT_EQ(onHost(), c.bytes);
      continue;
    }
    EXPECT_EQ(editor_->text(), c.bytes) << "the mark stays the first character";
    EXPECT_FALSE(editor_->dirty());
    editor_->changed(c.bytes + "typed");
    quiet(seconds(2));
    EXPECT_EQ(onHost(), c.bytes + "typed");
    ASSERT_EQ(expectedShas_.size(), 1u);
    // The digest covers the raw bytes, a leading byte order mark included; for the empty file it
    // is the digest of zero bytes.
    EXPECT_EQ(expectedShas_[0], run(FileTransferService::computeSha256(bytesOf(c.bytes))));
  }
}

TEST_P(MarkdownSourceHostTest, back_without_a_change_leaves_without_writing) {
  open("same\n");
  // Comparing contents would miss a rewrite with the same bytes, so the modification time is
  // compared instead.
  const auto written = std::filesystem::last_write_time(file());
  await(editor_->handleBack());
  EXPECT_EQ(seen_.exits, 1);
  EXPECT_EQ(seen_.asked, 0);
  EXPECT_TRUE(expectedShas_.empty());
  EXPECT_EQ(std::filesystem::last_write_time(file()), written);
}

// Runs every test of the host fixture once over sshd and once over the local handle.
INSTANTIATE_TEST_SUITE_P(Hosts, MarkdownSourceHostTest,
                         ::testing::Values(TransferRoute::sshd, TransferRoute::local), test::transferRouteName);

// Saves the test answers by hand, for what happens while one is in flight.
class MarkdownSourceInFlightTest : public test::LoopTest {
 protected:
  void open(std::string fileBytes, bool leaveAnyway) {
    auto actions = actionsSeen(seen_, leaveAnyway);
    actions.load = [fileBytes]() -> Task<Bytes> { co_return bytesOf(fileBytes); };
    // Notes the text, then suspends on a completer whose copy goes into the queue. Completing that
    // copy in answer() resumes this coroutine, so the editor sees a save in flight for as long as
    // the test wants. The expected digest is ignored here.
    actions.save = [this](Bytes bytes, std::string) -> Task<MarkdownSaveResult> {
      sent_.emplace_back(bytes.begin(), bytes.end());
      Completer<MarkdownSaveResult> answer;
      answers_.push_back(answer);
      co_return co_await answer.future();
    };
    editor_ = std::make_unique<MarkdownSourceEditorState>(std::move(actions), seconds(2));
    editor_->start();
    runUntilIdle();
  }
  // Answers the oldest waiting save and lets the editor react. The assertion keeps front() from
  // being called on an empty queue.
  void answer(MarkdownSaveResult result) {
    ASSERT_FALSE(answers_.empty()) << "no save is waiting";
    answers_.front().complete(result);
    // The answered save leaves the queue before the loop runs, so while the editor reacts the
    // queue holds unanswered saves alone.
    answers_.pop_front();
    runUntilIdle();
  }

  Seen seen_;
  std::vector<std::string> sent_;
  std::deque<Completer<MarkdownSaveResult>> answers_;
  std::unique_ptr<MarkdownSourceEditorState> editor_;
};

TEST_F(MarkdownSourceInFlightTest, text_typed_during_a_save_stays_unsaved_and_a_second_save_is_refused) {
  open("a", true);
  editor_->changed("ab");
  advance(seconds(2));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(editor_->statusLabel(*test::english), "Saving…");
  editor_->changed("abc");
  advance(seconds(2));
  EXPECT_EQ(sent_.size(), 1u) << "the timer's save is refused while one is in flight";
  // The answer belongs to the text that was sent, "ab", and not to the "abc" now in the editor;
  // taking the current text as saved would lose the last keystroke without a sign.
  answer(MarkdownSaveResult::saved);
  EXPECT_EQ(editor_->savedText(), "ab");
  EXPECT_TRUE(editor_->dirty());
  EXPECT_EQ(editor_->statusLabel(*test::english), "") << "Saved only while the text is what was saved";
  advance(seconds(10));
  EXPECT_EQ(sent_.size(), 1u) << "the change waits for the next keystroke or for leaving";
  // Leaving saves what is left.
  auto flushed = editor_->flushBeforeLeave();
  runUntilIdle();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], "abc");
  answer(MarkdownSaveResult::saved);
  EXPECT_TRUE(flushed.isCompleted());
  EXPECT_FALSE(editor_->dirty());
}

TEST_F(MarkdownSourceInFlightTest, back_while_a_save_runs_and_the_text_is_dirty_asks_before_leaving) {
  for (const bool leaveAnyway : {false, true}) {
    SCOPED_TRACE(leaveAnyway ? "leave anyway" : "keep editing");
    seen_ = {};
    sent_.clear();
    answers_.clear();
    open("a", leaveAnyway);
    editor_->changed("ab");
    advance(seconds(2));
    ASSERT_EQ(sent_.size(), 1u);
    editor_->changed("abc");
    // Back is called with "ab" still unanswered and "abc" unsaved, so it cannot save first and has
    // to ask. Both answers to the question are tried, and sent_ holds one text either way.
    auto back = editor_->handleBack();
    runUntilIdle();
    EXPECT_EQ(seen_.asked, 1) << "the second save is refused, so the dialog asks";
    EXPECT_EQ(seen_.exits, leaveAnyway ? 1 : 0);
    // Ends the waiting save, so the next round does not replace an editor that still has one in
    // flight.
    answer(MarkdownSaveResult::saved);
  }
}

// Unlike a conflict, a plain failure leaves the timer working: the next change is sent after the
// usual pause, with the whole current text.
TEST_F(MarkdownSourceInFlightTest, a_failed_save_keeps_the_baseline_and_the_next_change_tries_again) {
  open("a", true);
  editor_->changed("ab");
  advance(seconds(2));
  answer(MarkdownSaveResult::failed);
  EXPECT_EQ(seen_.notices, std::vector{MarkdownEditorNotice::saveFailed});
  EXPECT_TRUE(editor_->dirty());
  EXPECT_FALSE(editor_->conflict());
  editor_->changed("abc");
  advance(seconds(2));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], "abc");
  answer(MarkdownSaveResult::saved);
  EXPECT_FALSE(editor_->dirty());
}

}  // namespace
}  // namespace vessa
