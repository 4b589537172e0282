/*
 * Checks how the work blocks of a chat turn become rows: which tool calls fold away, how rows get
 * their keys, how neighbouring cards join and which text concludes the turn. One TurnWorkRunState
 * remembers the ids hidden by its last projection and the runs opened through revealBlock, so the
 * order of calls on it matters. shownRows writes a projection as text, with a folded run as (run
 * id:hidden ids).
 */
#include "domain/timeline/turn_rows.h"

#include <gtest/gtest.h>

#include "support/work_blocks.h"

namespace vessa {
namespace {

using test::noteBlock;
using test::noticeBlock;
using test::replyBlock;
using test::shownRows;
using test::toolCall;

ChatBlocks readCalls(int count, int firstNumber = 1) {
  ChatBlocks calls;
  for (int number = firstNumber; number < firstNumber + count; ++number) {
    calls.push_back(toolCall("c" + std::to_string(number), ToolKind::fileRead, "Read"));
  }
  return calls;
}

TEST(TurnWorkRunState, folds_a_long_run_and_remembers_what_it_hid) {
  TurnWorkRunState state;
  EXPECT_FALSE(state.lastHiddenBlockIds().has_value());

  // The second argument freezes the folding, but nothing was projected before, so there is no
  // earlier fold to keep. Five calls fold as usual: the first and the last two stay, c2 and c3 are
  // hidden.
  EXPECT_EQ(shownRows(state.project(readCalls(5), true)), "c1 (c1:c2,c3) c4 c5") << "the first projection folds";
  EXPECT_EQ(state.lastHiddenBlockIds(), (std::set<std::string>{"c2", "c3"}));

  // Three calls are just the first one and the last two, so nothing lies between them to hide.
  EXPECT_EQ(shownRows(state.project(readCalls(3), false)), "c1 c2 c3");
  EXPECT_EQ(state.lastHiddenBlockIds(), std::set<std::string>{}) << "nothing hidden is an empty set, not none";
}

TEST(TurnWorkRunState, a_frozen_projection_never_hides_more_than_before) {
  TurnWorkRunState frozen;
  frozen.project(readCalls(5), false);
  // c4 and c5 were shown before the freeze, so they stay although two newer calls follow them. The
  // unfrozen state below hides them.
  EXPECT_EQ(shownRows(frozen.project(readCalls(7), true)), "c1 (c1:c2,c3) c4 c5 c6 c7");
  EXPECT_EQ(frozen.lastHiddenBlockIds(), (std::set<std::string>{"c2", "c3"}));

  TurnWorkRunState following;
  following.project(readCalls(5), false);
  EXPECT_EQ(shownRows(following.project(readCalls(7), false)), "c1 (c1:c2,c3,c4,c5) c6 c7");
}

TEST(TurnWorkRunState, reveal_unfolds_only_the_run_hiding_the_block) {
  ChatBlocks work = readCalls(5);
  work.push_back(noteBlock("n1"));
  const ChatBlocks second = readCalls(5, 11);
  work.insert(work.end(), second.begin(), second.end());

  TurnWorkRunState state;
  EXPECT_FALSE(state.revealBlock(work, "c4")) << "a shown block is hidden by no run";
  EXPECT_FALSE(state.revealBlock(work, "missing"));
  EXPECT_TRUE(state.expandedRunIds().empty());

  // The note n1 splits the calls into two runs, and a run takes the id of its first call. c13 is
  // hidden in the second, c11, so the first stays folded.
  EXPECT_TRUE(state.revealBlock(work, "c13"));
  EXPECT_EQ(state.expandedRunIds(), std::set<std::string>{"c11"});
  EXPECT_EQ(shownRows(state.project(work, false)), "c1 (c1:c2,c3) c4 c5 n1 c11 c12 c13 c14 c15");
}

TEST(TurnRowKeyCounter, numbers_repeats_of_a_base_from_zero) {
  TurnRowKeyCounter counter;
  EXPECT_EQ(counter.next(workRowBase("b1")), (TurnRowKey{"work:b1", 0}));
  EXPECT_EQ(counter.next(workRowBase("b1")), (TurnRowKey{"work:b1", 1}));
  // The prefix keeps b1 apart as a work, final or user row, so the count starts again at 0 for a
  // new prefix.
  EXPECT_EQ(counter.next(finalRowBase("b1")), (TurnRowKey{"final:b1", 0}));
  EXPECT_EQ(counter.next(userRowBase("b1")), (TurnRowKey{"user:b1", 0}));
  EXPECT_NE(TurnRowKey({"work:b1", 0}).hash(), TurnRowKey({"work:b1", 1}).hash());

  // The base joins the run id with the id of its first hidden block, here c2 out of c2 and c3.
  const CollapsedRow run{"c1", readCalls(2, 2)};
  EXPECT_EQ(collapsedRowBase(run), "collapsed:c1:c2");
}

TEST(RowGroupPosition, joins_neighbouring_tool_cards_and_folded_runs) {
  const ChatBlockPtr call = toolCall("t", ToolKind::shell);
  const ChatBlockPtr note = noteBlock("n");
  const WorkRow tool = BlockRow{call};
  const WorkRow text = BlockRow{note};
  const WorkRow folded = CollapsedRow{"t", {call}};
  using enum ToolCardGroupPosition;
  // A folded run counts as a card, so tool, folded, tool gives first, middle, last. The text row
  // ends that group and leaves the tool after it single.
  const struct {
    std::vector<WorkRow> rows;
    std::vector<ToolCardGroupPosition> expected;
  } cases[] = {
      {{text, tool, text}, {single, single, single}},
      {{tool, tool, tool}, {first, middle, last}},
      {{tool, folded, tool, text, tool}, {first, middle, last, single, single}},
      {{folded}, {single}},
  };
  for (const auto& [rows, expected] : cases) {
    std::vector<ToolCardGroupPosition> positions;
    for (std::size_t index = 0; index < rows.size(); ++index) {
      positions.push_back(rowGroupPosition(rows, static_cast<std::ptrdiff_t>(index)));
    }
    EXPECT_EQ(positions, expected);
  }
  const std::vector<bool> toolLike = {true, true};
  // The index is signed and may lie outside the list: for two rows, -1 and 2 give single instead
  // of reading past the ends.
  EXPECT_EQ(rowGroupPosition(toolLike, -1), single);
  EXPECT_EQ(rowGroupPosition(toolLike, 2), single);
  EXPECT_EQ(rowGroupPosition(toolLike, 1), last);
}

TEST(ConclusionText, joins_the_final_replies_trimmed_and_skips_the_rest) {
  auto live = replyBlock("live", "still typing");
  live->isLive = true;
  // A reply made of blanks must be dropped before joining, or it would leave extra empty lines
  // between the two texts. A live reply adds nothing even though it has text.
  const struct {
    ChatBlocks replies;
    std::string expected;
  } cases[] = {
      {{replyBlock("a", "  First.\n"), noteBlock("c", "meanwhile"), replyBlock("b", " \n "), noticeBlock("n"),
        replyBlock("d", "Second.")},
       "First.\n\nSecond."},
      {{noteBlock("c"), live}, ""},
      {{}, ""},
  };
  for (const auto& [replies, expected] : cases) EXPECT_EQ(conclusionTextOf(replies), expected);
}

}  // namespace
}  // namespace vessa
