#include "state/markdown_editor/markdown_source_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// SHA-256 of "abc" and of "abcd".
const std::string kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcdSha256 = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A host the test answers by hand: each save waits for its answer unless
// `answerAtOnce` is set.
class MarkdownSourceModelTest : public test::LoopTest {
 protected:
  struct SaveCall {
    std::string text;
    std::string expectedSha256;
  };

  void open(std::string fileBytes) {
    fileBytes_ = std::move(fileBytes);
    MarkdownSourceActions actions{
        .load = [this]() -> Task<Bytes> { co_return bytesOf(fileBytes_); },
        .save = [this](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
          calls_.push_back({std::string(bytes.begin(), bytes.end()), std::move(expected)});
          if (answerAtOnce_) co_return *answerAtOnce_;
          Completer<MarkdownSaveResult> answer;
          answers_.push_back(answer);
          co_return co_await answer.future();
        }};
    session_ = std::make_unique<MarkdownSourceSession>(std::move(actions), seconds(2));
    session_->start();
    runUntilIdle();
  }
  void answer(MarkdownSaveResult result) {
    ASSERT_FALSE(answers_.empty()) << "no save is waiting";
    answers_.front().complete(result);
    answers_.pop_front();
    runUntilIdle();
  }
  std::string statusText() const { return markdownSaveStatusText(session_->status(), *test::english); }

  std::string fileBytes_;
  std::optional<MarkdownSaveResult> answerAtOnce_;
  std::vector<SaveCall> calls_;
  std::deque<Completer<MarkdownSaveResult>> answers_;
  std::unique_ptr<MarkdownSourceSession> session_;
};

TEST_F(MarkdownSourceModelTest, only_plain_utf8_without_nul_is_edited) {
  struct Case {
    const char* what;
    std::string bytes;
    MarkdownSourceLoad load;
  };
  const std::vector<Case> cases{
      {"ascii", "# Notes\n", MarkdownSourceLoad::ready},
      {"multi-byte text", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", MarkdownSourceLoad::ready},
      {"empty file", "", MarkdownSourceLoad::ready},
      {"a stray continuation byte", "ok \x80", MarkdownSourceLoad::notPlainText},
      {"a Latin-1 byte", "caf\xe9", MarkdownSourceLoad::notPlainText},
      {"a sequence cut at the end", "x\xe6\x97", MarkdownSourceLoad::notPlainText},
      {"an overlong slash", "a\xc0\xaf", MarkdownSourceLoad::notPlainText},
      {"an encoded surrogate", "\xed\xa0\x80", MarkdownSourceLoad::notPlainText},
      {"a NUL", std::string("a\0b", 3), MarkdownSourceLoad::notPlainText},
  };
  answerAtOnce_ = MarkdownSaveResult::saved;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.bytes);
    EXPECT_EQ(session_->load(), c.load);
    EXPECT_EQ(isPlainUtf8Text(c.bytes), c.load == MarkdownSourceLoad::ready);
    // Refused text is never edited nor saved.
    const std::size_t before = calls_.size();
    session_->edit("changed");
    advance(seconds(3));
    EXPECT_EQ(calls_.size() - before, c.load == MarkdownSourceLoad::ready ? 1u : 0u);
  }
}

TEST_F(MarkdownSourceModelTest, auto_save_runs_2_s_after_the_last_edit_and_not_before) {
  open("abc");
  ASSERT_EQ(session_->load(), MarkdownSourceLoad::ready);
  EXPECT_EQ(session_->baselineSha256(), kAbcSha256);
  session_->edit("abc1");
  advance(milliseconds(1500));
  session_->edit("abc12");
  advance(milliseconds(1900));
  EXPECT_TRUE(calls_.empty()) << "each edit starts the delay again";
  EXPECT_TRUE(session_->dirty());
  advance(milliseconds(100));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].text, "abc12");
  EXPECT_EQ(calls_[0].expectedSha256, kAbcSha256);
  EXPECT_EQ(statusText(), "Saving…");
  answer(MarkdownSaveResult::saved);
  EXPECT_EQ(statusText(), "Saved");
  EXPECT_FALSE(session_->dirty());
  advance(seconds(10));
  EXPECT_EQ(calls_.size(), 1u) << "a clean text is not saved again";
}

TEST_F(MarkdownSourceModelTest, edits_during_a_save_are_saved_once_more_after_it_with_the_latest_text) {
  open("abc");
  session_->edit("abcd");
  advance(seconds(2));
  ASSERT_EQ(calls_.size(), 1u);
  session_->edit("abcde");
  advance(seconds(2));
  session_->edit("abcdef");
  advance(seconds(2));
  EXPECT_EQ(calls_.size(), 1u) << "saves never overlap";
  answer(MarkdownSaveResult::saved);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].text, "abcdef");
  // The first save moved the baseline: the second sends the hash of "abcd".
  EXPECT_EQ(calls_[1].expectedSha256, kAbcdSha256);
  answer(MarkdownSaveResult::saved);
  advance(seconds(10));
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(session_->baseline(), "abcdef");
  EXPECT_FALSE(session_->dirty());
}

TEST_F(MarkdownSourceModelTest, a_conflict_stops_auto_save_and_only_the_users_save_tries_again) {
  open("abc");
  session_->edit("mine");
  advance(seconds(2));
  answer(MarkdownSaveResult::conflict);
  EXPECT_EQ(statusText(), "File changed on the host");
  EXPECT_TRUE(session_->autoSaveStopped());
  EXPECT_TRUE(session_->dirty()) << "the text stays as the user left it";
  session_->edit("mine, more");
  advance(seconds(30));
  EXPECT_EQ(calls_.size(), 1u);

  answerAtOnce_ = MarkdownSaveResult::conflict;
  EXPECT_EQ(await(session_->save()), MarkdownSaveResult::conflict);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].text, "mine, more");
  EXPECT_EQ(calls_[1].expectedSha256, kAbcSha256) << "the baseline did not move";
  EXPECT_EQ(statusText(), "File changed on the host");
  EXPECT_FALSE(await(session_->flush())) << "leaving cannot flush over the other change";
}

TEST_F(MarkdownSourceModelTest, a_failed_save_is_shown_and_the_next_edit_tries_again) {
  open("abc");
  answerAtOnce_ = MarkdownSaveResult::failed;
  session_->edit("abcd");
  advance(seconds(2));
  EXPECT_EQ(statusText(), "Save failed");
  EXPECT_FALSE(session_->autoSaveStopped());
  advance(seconds(10));
  EXPECT_EQ(calls_.size(), 1u) << "no retry without an edit";
  answerAtOnce_ = MarkdownSaveResult::saved;
  session_->edit("abcde");
  advance(seconds(2));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].expectedSha256, kAbcSha256);
  EXPECT_EQ(statusText(), "Saved");
}

TEST_F(MarkdownSourceModelTest, flushing_saves_a_dirty_text_at_once_and_a_clean_one_not_at_all) {
  open("abc");
  answerAtOnce_ = MarkdownSaveResult::saved;
  EXPECT_TRUE(await(session_->flush()));
  EXPECT_TRUE(calls_.empty());
  session_->edit("abcd");
  EXPECT_TRUE(await(session_->flush()));
  ASSERT_EQ(calls_.size(), 1u);
  advance(seconds(5));
  EXPECT_EQ(calls_.size(), 1u) << "the flush took the place of the auto-save";

  // A flush asked while the auto-save runs waits for it, then finds the
  // text on the host.
  answerAtOnce_.reset();
  session_->edit("abcde");
  advance(seconds(2));
  auto flushed = session_->flush();
  answer(MarkdownSaveResult::saved);
  EXPECT_TRUE(await(flushed));
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(MarkdownSourceModelTest, a_file_that_cannot_be_read_is_a_load_failure) {
  MarkdownSourceActions actions{
      .load = []() -> Task<Bytes> {
        throw StateError("host gone");
        co_return Bytes{};
      },
      .save = [](Bytes, std::string) -> Task<MarkdownSaveResult> { co_return MarkdownSaveResult::saved; }};
  MarkdownSourceSession session(std::move(actions), seconds(2));
  session.start();
  runUntilIdle();
  EXPECT_EQ(session.load(), MarkdownSourceLoad::loadFailed);
  EXPECT_EQ(await(session.save()), MarkdownSaveResult::failed);
  EXPECT_TRUE(await(session.flush())) << "nothing was edited, so leaving loses nothing";
}

}  // namespace
}  // namespace vessa
