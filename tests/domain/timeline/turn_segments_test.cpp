/*
 * Checks how turns are keyed, joined into segments and shown. groupTurnSegments maps the key of a
 * turn to a segment, and turns that belong together hold the same pointer. A prompt in a turn, or
 * replies in the turn before it, start a new segment. turnWorkView takes such a segment's open
 * flag when it decides between showing and collapsing the work. The remaining tests cover the link
 * from live cards to turns and the value rules of WorkViewMode.
 */
#include "domain/timeline/turn_segments.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "support/work_blocks.h"

namespace vessa {
namespace {

using test::blockIds;
using test::noteBlock;
using test::noticeBlock;
using test::promptBlock;
using test::replyBlock;
using test::shellCall;
using test::thinkingBlock;

// Takes the lists by value and moves them on, so a case can write its prompts, work and replies as
// plain braces in that order.
ChatTurn turnOf(ChatBlocks user, ChatBlocks work, ChatBlocks reply) {
  return ChatTurn{std::move(user), std::move(work), std::move(reply)};
}

TEST(TurnKey, takes_the_first_block_of_prompts_then_work_then_replies) {
  // A turn without blocks has the key "?", so two such turns cannot be told apart by key.
  const struct {
    ChatTurn turn;
    std::string key;
  } cases[] = {
      {turnOf({promptBlock("u1"), promptBlock("u2")}, {shellCall("t1", "ls")}, {replyBlock("a1")}), "u1"},
      {turnOf({}, {shellCall("t1", "ls"), thinkingBlock("k1")}, {replyBlock("a1")}), "t1"},
      {turnOf({}, {}, {replyBlock("a1")}), "a1"},
      {turnOf({}, {}, {}), "?"},
  };
  for (const auto& [turn, key] : cases) EXPECT_EQ(turnKey(turn), key);
}

TEST(GroupTurnSegments, joins_turns_until_a_prompt_or_a_reply_and_marks_the_open_one) {
  const std::vector<ChatTurn> turns = {
      turnOf({promptBlock("A")}, {shellCall("A1", "ls")}, {}),
      turnOf({}, {shellCall("B", "pwd")}, {replyBlock("B2")}),
      turnOf({promptBlock("C")}, {}, {}),
  };
  // A has no reply and B has no prompt, so the two join, and the prompt of C starts the next
  // segment. With no key function given, the keys are the ids of the first blocks: A, B and C.
  const auto segments = groupTurnSegments(turns);

  ASSERT_EQ(segments.size(), 3u);
  const TurnSegmentPtr& joined = segments.at("A");
  EXPECT_EQ(segments.at("B"), joined) << "both turns share one segment";
  EXPECT_EQ(joined->head, "A");
  EXPECT_EQ(joined->tail, "B");
  // The work of the joined turns is put end to end in turn order.
  EXPECT_EQ(blockIds(*joined->work), (std::vector<std::string>{"A1", "B"}));
  EXPECT_FALSE(joined->open);

  // Nothing follows C and it has no replies, so its segment is still open, while the joined one
  // ended with the reply B2.
  const TurnSegmentPtr& last = segments.at("C");
  EXPECT_EQ(last->head, "C");
  EXPECT_EQ(last->tail, "C");
  EXPECT_TRUE(last->open);
}

TEST(GroupTurnSegments, a_turn_without_prompts_after_replies_opens_a_segment) {
  const std::vector<ChatTurn> turns = {
      turnOf({promptBlock("A")}, {}, {replyBlock("A2")}),
      turnOf({}, {shellCall("B", "ls")}, {}),
  };
  // B has no prompt of its own, but the reply A2 has already closed the segment before it.
  const auto segments = groupTurnSegments(turns);

  EXPECT_NE(segments.at("A"), segments.at("B"));
  EXPECT_FALSE(segments.at("A")->open);
  EXPECT_TRUE(segments.at("B")->open);
}

TEST(GroupTurnSegments, the_tail_stays_at_the_head_without_tool_calls_or_thinking) {
  const std::vector<ChatTurn> turns = {
      turnOf({promptBlock("A")}, {noteBlock("A1")}, {}),
      turnOf({}, {noteBlock("B"), noticeBlock("B1")}, {}),
      turnOf({}, {thinkingBlock("C")}, {}),
      turnOf({}, {noteBlock("D")}, {}),
  };
  // The tail moves from A to C, the one turn with thinking, and the note in D does not move it
  // further.
  const auto withThinking = groupTurnSegments(turns);
  EXPECT_EQ(withThinking.at("D")->tail, "C") << "the last turn with thinking is the tail";

  // The first two turns hold notes and a notice as their work, so the tail falls back to the head,
  // A.
  const std::vector<ChatTurn> notesOnly(turns.begin(), turns.begin() + 2);
  EXPECT_EQ(groupTurnSegments(notesOnly).at("B")->tail, "A");
}

TEST(GroupTurnSegments, no_turns_give_no_segments) { EXPECT_TRUE(groupTurnSegments({}).empty()); }

TEST(GroupTurnSegments, uses_the_given_turn_key) {
  const std::vector<ChatTurn> turns = {turnOf({promptBlock("A")}, {}, {}), turnOf({}, {shellCall("B", "ls")}, {})};
  int next = 0;
  // The function counts its own calls, so the names below hold only if it runs once per turn and
  // in turn order.
  const auto segments = groupTurnSegments(turns, [&](const ChatTurn&) { return "turn" + std::to_string(next++); });
  EXPECT_EQ(segments.at("turn1")->head, "turn0");
  EXPECT_EQ(segments.at("turn1")->tail, "turn1");
}

TEST(TurnWorkView, an_override_wins_then_the_segment_flag_then_the_newest_turn_without_replies) {
  const ChatTurn working = turnOf({promptBlock("u")}, {shellCall("t", "ls")}, {});
  const ChatTurn answered = turnOf({promptBlock("u")}, {shellCall("t", "ls")}, {replyBlock("a")});
  const auto solo = WorkViewMode::solo("edit");
  // The cases go from the strongest rule to the weakest. The flag beats what the turn itself looks
  // like: in the third row an answered turn that is not the last shows its work because its
  // segment is open. With neither override nor flag, work shows only for the last turn, and only
  // while it has no replies.
  const struct {
    const ChatTurn* turn;
    bool isLast;
    std::optional<WorkViewMode> override;
    std::optional<bool> segmentOpen;
    WorkViewMode expected;
  } cases[] = {
      {&working, true, solo, true, solo},
      {&working, true, std::nullopt, false, WorkViewMode::collapsed()},
      {&answered, false, std::nullopt, true, WorkViewMode::all()},
      {&working, true, std::nullopt, std::nullopt, WorkViewMode::all()},
      {&answered, true, std::nullopt, std::nullopt, WorkViewMode::collapsed()},
      {&working, false, std::nullopt, std::nullopt, WorkViewMode::collapsed()},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(turnWorkView(*row.turn, row.isLast, row.override, row.segmentOpen), row.expected)
        << "last " << row.isLast << " override " << row.override.has_value() << " open "
        << row.segmentOpen.value_or(false);
  }
}

TEST(UpdateLiveTurnContinuity, points_live_cards_at_the_turn_holding_their_prompt) {
  const std::vector<ChatTurn> turns = {
      turnOf({promptBlock("u1", "p1")}, {}, {replyBlock("a1")}),
      turnOf({promptBlock("u2", "p2")}, {}, {}),
      turnOf({promptBlock("u3", "p2")}, {}, {}),
  };
  // This entry matches none of the live cards passed in. It must survive, since the map is updated
  // in place and not rebuilt.
  std::map<std::string, std::string> continuity = {{"live-text-old", "kept"}};
  // The prompt p2 is found in the turns u2 and u3, so live-text-2 must end at u3.
  updateLiveTurnContinuity({{"live-text-1", "p1"}, {"live-text-2", "p2"}, {"live-text-9", "p9"}}, turns,
                           continuity);

  const std::map<std::string, std::string> expected = {
      {"live-text-1", "u1"}, {"live-text-2", "u3"}, {"live-text-old", "kept"}};
  EXPECT_EQ(continuity, expected) << "a later turn wins; an unmatched prompt adds nothing";
}

TEST(WorkViewModeValue, preferred_sorts_and_dedupes_and_selects_its_ids) {
  // The ids are put in one fixed form when the mode is made, so b, a, b is stored as a, b and the
  // order in which they were given no longer counts.
  const auto preferred = WorkViewMode::preferred({"b", "a", "b"});
  EXPECT_EQ(preferred.kind(), WorkViewKind::preferred);
  EXPECT_EQ(preferred.categories(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(preferred.selects("a"));
  EXPECT_FALSE(preferred.selects("c"));
  EXPECT_TRUE(preferred.isFiltered());

  const auto solo = WorkViewMode::solo("edit");
  EXPECT_TRUE(solo.selects("edit"));
  EXPECT_FALSE(solo.selects("command"));
  EXPECT_TRUE(solo.isFiltered());
  // These modes hold no ids and select nothing, not even in the mode that shows all work. A false
  // from selects therefore means "hidden" only when isFiltered is true.
  for (const auto& plain : {WorkViewMode::all(), WorkViewMode::collapsed()}) {
    EXPECT_FALSE(plain.isFiltered());
    EXPECT_FALSE(plain.selects(""));
    EXPECT_TRUE(plain.categories().empty());
  }
}

TEST(WorkViewModeValue, equal_modes_hash_alike_and_differ_by_kind_or_ids) {
  // solo and preferred with the single id edit differ by kind alone, and still have to count as
  // two values.
  const std::vector<WorkViewMode> distinct = {
      WorkViewMode::all(),          WorkViewMode::collapsed(),           WorkViewMode::solo("edit"),
      WorkViewMode::solo("read"),   WorkViewMode::preferred({"edit"}),   WorkViewMode::preferred({"edit", "read"}),
  };
  std::unordered_set<WorkViewMode> set(distinct.begin(), distinct.end());
  EXPECT_EQ(set.size(), distinct.size());
  // A set lookup needs an equal hash as well as equality, so read, edit, read has to be reduced to
  // edit, read before it is hashed.
  EXPECT_TRUE(set.contains(WorkViewMode::preferred({"read", "edit", "read"})));
  EXPECT_EQ(WorkViewMode::preferred({"read", "edit"}).hash(), WorkViewMode::preferred({"edit", "read"}).hash());
}

}  // namespace
}  // namespace vessa
