/*
 * Checks how the blocks of a turn become rows, with the middle of long tool runs folded away.
 * Cases are written in a short notation: blocksFrom turns words into blocks, collapseToolRuns
 * makes the rows, and test::shownRows writes them as text, where "(c1:c2,c3)" is a folded row of
 * the run c1 that hides c2 and c3. One table folds by the rules alone, the next under a frozen set
 * of hidden calls, and the last test looks into the rows themselves.
 */
#include "domain/timeline/tool_runs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/work_blocks.h"

namespace vessa {
namespace {

// Blocks from words: "c3" is a finished tool call with id "c3", "c3r" a
// running one, "c3q" a question; "t1" is a thinking block, "n1" a notice.
ChatBlocks blocksFrom(const std::string& words) {
  ChatBlocks blocks;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    // The first letter is tested before the last one, so a trailing "r" or "q" has a meaning in
    // tool call words only.
    if (word[0] == 't') {
      blocks.push_back(std::make_shared<ThinkingBlock>(word, std::nullopt, "why"));
      continue;
    }
    if (word[0] == 'n') {
      blocks.push_back(std::make_shared<NoticeBlock>(word, std::nullopt, NoticeKind::info, "note"));
      continue;
    }
    const char last = word.back();
    const bool marked = last == 'r' || last == 'q';
    // The mark is not part of the id: "c3r" and "c3q" both become "c3", the id that the sets and
    // expected rows use.
    const std::string id = marked ? word.substr(0, word.size() - 1) : word;
    auto call = std::make_shared<ToolCallBlock>(id, std::nullopt, "Read",
                                                last == 'q' ? ToolKind::question : ToolKind::fileRead, id);
    // A question counts as finished here, so it is its kind and not its status that keeps it in
    // view.
    call->status = last == 'r' ? ToolStatus::running : ToolStatus::success;
    blocks.push_back(std::move(call));
  }
  return blocks;
}

TEST(ToolRunsTest, long_runs_fold_their_middle_unless_it_must_stay_in_view) {
  struct Case {
    const char* name;
    std::string blocks;
    // Runs to show whole, each named by the id of its first call.
    std::set<std::string> expanded;
    std::string rows;
  };
  // A run folds from five calls on and keeps its first and last two, so n calls hide n - 3: 2 of
  // 5, and 5 of 8. Only the calls that would be hidden can keep the run whole by running or
  // asking, which is why "c4q c5r" at the end of five does not.
  const Case cases[] = {
      {"empty turn", "", {}, ""},
      {"run of 4 never folds", "c1 c2 c3 c4", {}, "c1 c2 c3 c4"},
      {"a lone call at the start", "c1 n1", {}, "c1 n1"},
      {"a lone call alone", "c1", {}, "c1"},
      {"run of 5 folds calls 2 and 3", "c1 c2 c3 c4 c5", {}, "c1 (c1:c2,c3) c4 c5"},
      {"run of 8 folds calls 2 to 6", "c1 c2 c3 c4 c5 c6 c7 c8", {}, "c1 (c1:c2,c3,c4,c5,c6) c7 c8"},
      {"running third call keeps the run whole", "c1 c2 c3r c4 c5", {}, "c1 c2 c3 c4 c5"},
      {"question in the middle keeps the run whole", "c1 c2q c3 c4 c5", {}, "c1 c2 c3 c4 c5"},
      {"running first call still folds", "c1r c2 c3 c4 c5", {}, "c1 (c1:c2,c3) c4 c5"},
      {"running or asking tail still folds", "c1 c2 c3 c4q c5r", {}, "c1 (c1:c2,c3) c4 c5"},
      {"opened run shows whole", "c1 c2 c3 c4 c5", {"c1"}, "c1 c2 c3 c4 c5"},
      {"opening one run leaves the next folded", "c1 c2 c3 c4 c5 n1 c6 c7 c8 c9 c10", {"c1"},
       "c1 c2 c3 c4 c5 n1 c6 (c6:c7,c8) c9 c10"},
      {"thinking splits a run into two short ones", "c1 c2 c3 t1 c4 c5 c6", {}, "c1 c2 c3 t1 c4 c5 c6"},
      {"notice splits, each side judged alone", "c1 c2 n1 c3 c4 c5 c6 c7", {}, "c1 c2 n1 c3 (c3:c4,c5) c6 c7"},
      {"other blocks around a run stay in place", "t1 c1 c2 c3 c4 c5 n1", {}, "t1 c1 (c1:c2,c3) c4 c5 n1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::shownRows(collapseToolRuns(blocksFrom(c.blocks), c.expanded)), c.rows) << c.name;
  }
}

TEST(ToolRunsTest, a_frozen_projection_hides_only_what_it_hid_before) {
  struct Case {
    const char* name;
    std::string blocks;
    // Calls hidden earlier. A call is hidden when it is in this set and also in the middle of a
    // run that may fold. An empty set hides nothing, unlike the table above, which passes no set
    // and folds by the rules.
    std::set<std::string> frozen;
    std::string rows;
  };
  // With c2 and c4 frozen out of eight, the visible c3 parts them, giving two folded rows that
  // both carry the run's id c1.
  const Case cases[] = {
      {"empty frozen set shows every call", "c1 c2 c3 c4 c5", {}, "c1 c2 c3 c4 c5"},
      {"same hidden set gives the same row", "c1 c2 c3 c4 c5", {"c2", "c3"}, "c1 (c1:c2,c3) c4 c5"},
      {"calls 2 and 4 of 8", "c1 c2 c3 c4 c5 c6 c7 c8", {"c2", "c4"}, "c1 (c1:c2) c3 (c1:c4) c5 c6 c7 c8"},
      {"a new middle call stays visible after the group", "c1 c2 c3 c4 c5 c6", {"c2", "c3"},
       "c1 (c1:c2,c3) c4 c5 c6"},
      {"tail calls are never hidden by the set", "c1 c2 c3 c4 c5", {"c2", "c3", "c4", "c5"},
       "c1 (c1:c2,c3) c4 c5"},
      {"the set does not fold a short run", "c1 c2 c3 c4", {"c2", "c3"}, "c1 c2 c3 c4"},
      {"the set does not fold a run kept open", "c1 c2 c3r c4 c5", {"c2", "c3"}, "c1 c2 c3 c4 c5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::shownRows(collapseToolRuns(blocksFrom(c.blocks), {}, c.frozen)), c.rows) << c.name;
  }
}

TEST(ToolRunsTest, rows_carry_the_blocks_they_were_given) {
  const auto blocks = blocksFrom("c1 c2 c3 c4 c5");
  const auto rows = collapseToolRuns(blocks, {});
  // Five blocks give four rows: c1, the folded pair, c4 and c5. The test must stop on another
  // count, as the lines below index into the rows.
  ASSERT_EQ(rows.size(), 4u);
  // The blocks are held by shared pointers, so equality here means the very same block, not a copy
  // with equal contents.
  EXPECT_EQ(std::get<BlockRow>(rows[0]).block, blocks[0]);
  EXPECT_EQ(std::get<CollapsedRow>(rows[1]), (CollapsedRow{"c1", {blocks[1], blocks[2]}}));
  EXPECT_EQ(std::get<BlockRow>(rows[3]).block, blocks[4]);
}

}  // namespace
}  // namespace vessa
