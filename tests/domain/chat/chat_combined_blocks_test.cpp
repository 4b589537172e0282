/*
 * Pins down which history segments may precede a window of chat blocks, and which copy survives
 * when an id occurs twice. The helpers build blocks that differ only by id and object identity, so
 * the tests compare id lists for order and pointers for the surviving copy. Ids with a tilde have
 * rules of their own, and the joins also depend on the agent kind.
 */
#include "domain/chat/chat_combined_blocks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vessa {
namespace {

ChatBlockPtr block(std::string id) { return std::make_shared<AssistantTextBlock>(std::move(id), std::nullopt, "t"); }

ChatBlocks blocks(const std::vector<std::string>& ids) {
  ChatBlocks out;
  // A repeated id still gets a fresh object, which is what lets a pointer comparison tell two
  // copies apart.
  for (const auto& id : ids) out.push_back(block(id));
  return out;
}

std::vector<std::string> idsOf(const ChatBlocks& list) {
  std::vector<std::string> ids;
  for (const auto& b : list) ids.push_back(b->id);
  return ids;
}

ChatSegment segment(std::int64_t start, std::int64_t end, const std::vector<std::string>& ids = {}) {
  return ChatSegment{.start = start, .end = end, .blocks = makeChatBlockList(blocks(ids))};
}

TEST(DedupeBlocksLaterWins, the_last_copy_stays_at_its_place_and_tilde_ids_all_stay) {
  const ChatBlocks list = blocks({"a", "b", "x~1", "a", "x~1", "c", "b"});
  const ChatBlocks kept = dedupeBlocksLaterWins(list);
  // Both "a" (0 and 3) and "b" (1 and 6) lose their earlier entry, while "x~1" stays at 2 and 4,
  // so the survivors are entries 2 to 6 in their old order.
  EXPECT_EQ(idsOf(kept), (std::vector<std::string>{"x~1", "a", "x~1", "c", "b"}));
  EXPECT_EQ(kept[1], list[3]) << "the later object itself";
}

struct RunCase {
  const char* name;
  std::vector<ChatSegment> segments;
  std::int64_t head;
  std::vector<std::int64_t> runStarts;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class AnchoredHistoryRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(AnchoredHistoryRunTest, takes_the_segments_that_meet_the_window_without_a_gap) {
  std::vector<std::int64_t> starts;
  // The run is built back from head: a segment must end exactly at head, and the one before it
  // exactly where that segment starts. With head 300, 200-300 and 100-200 join, but 0-50 leaves a
  // gap and ends the run.
  for (const auto& s : anchoredHistoryRun(GetParam().segments, GetParam().head)) starts.push_back(s.start);
  EXPECT_EQ(starts, GetParam().runStarts);
}

// Head 200 falls inside 100-250, so no segment ends there and the run is empty, even though 0-100
// would meet 100-250. A segment starting at head, such as 200-300, is left out without spoiling
// the run before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchoredHistoryRunTest,
    ::testing::Values(
        RunCase{"none", {}, 0, {}},
        RunCase{"two_meeting_the_window", {segment(100000, 200000), segment(200000, 300000)}, 300000, {100000, 200000}},
        RunCase{"gap_before_the_window", {segment(100000, 200000)}, 300000, {}},
        RunCase{"gap_further_back", {segment(0, 50), segment(100, 200), segment(200, 300)}, 300, {100, 200}},
        RunCase{"overlapping_segment_and_those_after_left_out",
                {segment(0, 100), segment(100, 250), segment(250, 400)},
                200,
                {}},
        RunCase{"overlap_after_a_meeting_one", {segment(0, 100), segment(100, 200), segment(200, 300)}, 200, {0, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinAnchoredBlocks, codex_keeps_the_windows_copy_and_other_agents_keep_both) {
  const std::vector<ChatSegment> run{segment(0, 10, {"p", "dup", "t~1"}), segment(10, 20, {"q"})};
  const ChatBlocks window = blocks({"dup", "t~1", "w"});
  const auto codex = joinAnchoredBlocks(AgentKind::codex, run, window);
  // The segment's "dup" gives way to the window's, but "t~1" appears twice because tilde ids are
  // not matched here.
  EXPECT_EQ(idsOf(*codex), (std::vector<std::string>{"p", "t~1", "q", "dup", "t~1", "w"}));
  EXPECT_EQ(codex->at(3), window[0]);
  const auto claude = joinAnchoredBlocks(AgentKind::claude, run, window);
  EXPECT_EQ(idsOf(*claude), (std::vector<std::string>{"p", "dup", "t~1", "q", "dup", "t~1", "w"}));
}

TEST(UnanchoredHistory, keeps_the_first_of_each_id_and_lets_the_window_win) {
  const std::vector<ChatSegment> segments{segment(0, 10, {"a", "b"}), segment(10, 20, {"c"})};
  // Segments are read before the loose blocks, so "b" and "c" come from the segments and only "d",
  // "e" and "t~1" are added.
  const ChatBlocks candidates = unanchoredHistoryCandidates(segments, blocks({"b", "c", "d", "e", "t~1"}));
  EXPECT_EQ(idsOf(candidates), (std::vector<std::string>{"a", "b", "c", "d", "e", "t~1"}));
  EXPECT_EQ(candidates[1], segments[0].blocks->at(1)) << "the segment's copy, met first";

  const ChatBlocks window = blocks({"d", "t~1", "f"});
  // For claude the window's "t~1" replaces the candidate too; the codex join below drops only "d"
  // and keeps both tilde copies.
  EXPECT_EQ(idsOf(*joinUnanchoredBlocks(AgentKind::claude, candidates, window)),
            (std::vector<std::string>{"a", "b", "c", "e", "d", "t~1", "f"}));
  const auto codex = joinUnanchoredBlocks(AgentKind::codex, candidates, window);
  EXPECT_EQ(idsOf(*codex), (std::vector<std::string>{"a", "b", "c", "e", "t~1", "d", "t~1", "f"}));
  EXPECT_EQ(codex->at(5), window[0]);
}

}  // namespace
}  // namespace vessa
