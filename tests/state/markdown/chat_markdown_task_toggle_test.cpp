/*
 * Exercises ticking task boxes in rendered markdown: the model shows the flip at once, hands the
 * write to a callback and settles the shown state when the answer arrives. The tests hold back
 * each answer through a completer, so the state between tap and answer can be observed and answers
 * can arrive in any order. An answer takes effect only once the loop has run, hence the await or
 * runUntilIdle before results are checked. The last test covers how a box's position in building
 * order is turned into its task index in the source.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "domain/markdown/task_checkbox_scan.h"
#include "state/markdown/chat_markdown_model.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// Writes the test answers by hand, one completer per call, in call order.
class TaskWrites {
 public:
  // The returned function captures this object, so the TaskWrites must outlive each model that may
  // still call it. The future it returns stays open until answer or fail is called with the same
  // call number.
  std::function<Future<bool>(int, bool)> callback() {
    return [this](int index, bool checked) {
      calls.emplace_back(index, checked);
      answers_.emplace_back();
      return answers_.back().future();
    };
  }
  // Calls are numbered from 0 in the order they were made. Answering one that never happened
  // throws from at() and does not pass unnoticed.
  void answer(std::size_t call, bool written) { answers_.at(call).complete(written); }
  void fail(std::size_t call) {
    answers_.at(call).completeError(std::make_exception_ptr(StateError("disk full")));
  }
  std::vector<std::pair<int, bool>> calls;

 private:
  // Grows in step with calls, so the entry at a position answers the call recorded at that
  // position.
  std::vector<Completer<bool>> answers_;
};

class ChatMarkdownTaskToggleTest : public test::LoopTest {};

TEST_F(ChatMarkdownTaskToggleTest, a_tap_flips_at_once_and_the_answer_keeps_or_reverts_it) {
  enum class Answer { written, refused, threw };
  struct Case {
    const char* name;
    bool shown;
    Answer answer;
    // Overrides expected after the answer. An empty map means the box falls back to what the
    // markdown says.
    std::map<int, bool> after;
  };
  const std::vector<Case> cases = {
      {"written true keeps the flipped box", false, Answer::written, {{3, true}}},
      {"unticking that is written stays unticked", true, Answer::written, {{3, false}}},
      {"a refused write shows the markdown again", false, Answer::refused, {}},
      {"a write that throws counts as refused", true, Answer::threw, {}},
  };
  for (const auto& c : cases) {
    TaskWrites writes;
    // The text has two boxes while the tap uses index 3: the model passes the index on as given
    // and does not check it against the text.
    ChatMarkdownModel model({.text = "- [ ] a\n- [ ] b", .onToggleTask = writes.callback()});
    auto done = model.toggleTask(3, c.shown);
    // The second argument is the state in the markdown, which is returned when no override exists.
    // Getting its opposite shows that the override is already in place.
    EXPECT_EQ(model.shownTaskState(3, c.shown), !c.shown) << c.name << ": flips before the write answers";
    ASSERT_EQ(writes.calls, (std::vector<std::pair<int, bool>>{{3, !c.shown}})) << c.name;
    if (c.answer == Answer::threw) {
      writes.fail(0);
    } else {
      writes.answer(0, c.answer == Answer::written);
    }
    await(done);
    EXPECT_EQ(model.taskOverrides().value(), c.after) << c.name;
    EXPECT_TRUE(model.pendingToggles().empty()) << c.name;
  }
}

TEST_F(ChatMarkdownTaskToggleTest, a_second_tap_waits_for_the_first_write_and_other_tasks_write_alongside) {
  TaskWrites writes;
  ChatMarkdownModel model({.text = "- [ ] a\n- [ ] b", .onToggleTask = writes.callback()});
  model.toggleTask(0, false);
  // Task 0 still has an open write, so this tap adds no call. Without that guard a {0, false}
  // entry would appear between the two expected ones.
  model.toggleTask(0, true);
  model.toggleTask(1, false);
  EXPECT_EQ(writes.calls, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));

  // The later write is answered first and refused. Only task 1 goes back, which shows that answers
  // are matched by task and not by arrival order.
  writes.answer(1, false);
  runUntilIdle();
  EXPECT_EQ(model.taskOverrides().value(), (std::map<int, bool>{{0, true}})) << "each write reverts only its own";
  writes.answer(0, true);
  runUntilIdle();
  model.toggleTask(0, true);
  EXPECT_EQ(writes.calls.back(), (std::pair<int, bool>{0, false})) << "taps again once answered";
}

TEST_F(ChatMarkdownTaskToggleTest, nothing_is_written_without_a_callback_or_after_the_view_is_gone) {
  // With no callback the tap does not even flip the box, since nothing could ever confirm or
  // revert it.
  ChatMarkdownModel readOnly({.text = "- [ ] a"});
  readOnly.toggleTask(0, false);
  EXPECT_TRUE(readOnly.taskOverrides().value().empty());

  TaskWrites writes;
  ChatMarkdownModel model({.text = "- [ ] a", .onToggleTask = writes.callback()});
  model.toggleTask(0, false);
  model.dispose();
  // This refusal would normally remove the override. It arrives after dispose, so the flipped
  // state must stay as it was.
  writes.answer(0, false);
  runUntilIdle();
  EXPECT_EQ(model.taskOverrides().value(), (std::map<int, bool>{{0, true}})) << "a gone view is left alone";
}

TEST(MarkdownTaskIndex, maps_the_building_order_back_to_source_order_from_the_base) {
  // "- [ ] A\n  - [ ] A1\n- [ ] B": A1 is built first, then A, then B.
  const TaskCheckboxScan nested{{false, false, false}, {1, 0, 2}};
  struct Case {
    int base;
    int renderIndex;
    std::optional<int> task;
  };
  // The result is the base plus the looked-up position: base 5 and building position 0 give 5 + 1
  // = 6. Position 3 is past the three boxes and gives the same answer as position 0, while a
  // negative one gives nothing.
  const std::vector<Case> cases = {
      {0, 0, 1}, {0, 1, 0}, {0, 2, 2}, {5, 0, 6}, {5, 3, 6}, {0, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markdownTaskIndex(c.base, nested, c.renderIndex), c.task) << c.base << " " << c.renderIndex;
  }
  // An empty scan has no box to map to, so even position 0 yields no index.
  EXPECT_EQ(markdownTaskIndex(0, TaskCheckboxScan{}, 0), std::nullopt);
}

}  // namespace
}  // namespace vessa
