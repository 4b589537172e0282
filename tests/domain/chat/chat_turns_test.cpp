/*
 * Checks how a flat list of chat blocks is cut into turns and how turns are gathered into prompt
 * segments. Short tokens become blocks through blocksFor, groupTurns splits them into prompt, work
 * and reply, and groupPromptSegments takes those turns in the same order. Most results are turned
 * back into id lists, so that table rows can be compared and printed as plain text.
 */
#include "domain/chat/chat_models.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessa {
namespace {

// Blocks are written as short tokens: "u1" a prompt, "a1" a reply, "c1"
// commentary, "t1" a tool call, "k1" thinking, "n1" a notice, "|" a turn
// boundary. The token is the block's id.
ChatBlockPtr blockFor(const std::string& token) {
  // A boundary gets the fixed id "boundary", not its token, so one that slipped into a turn would
  // show up under that name in the id lists.
  if (token == "|") return std::make_shared<TurnBoundaryBlock>("boundary", std::nullopt);
  // The first character picks the type and the digit just keeps ids apart. The token must not be
  // empty, since front() needs a character.
  switch (token.front()) {
    case 'u': return std::make_shared<UserTextBlock>(token, std::nullopt, "prompt");
    case 'a': return std::make_shared<AssistantTextBlock>(token, std::nullopt, "reply");
    case 'c': {
      auto commentary = std::make_shared<AssistantTextBlock>(token, std::nullopt, "meanwhile");
      // Commentary and reply share one type and differ in this flag, so grouping has to read it to
      // keep "c1" in the work and let "a1" start the reply.
      commentary->isCommentary = true;
      return commentary;
    }
    case 't': return std::make_shared<ToolCallBlock>(token, std::nullopt, "Bash", ToolKind::shell, "ls");
    case 'k': return std::make_shared<ThinkingBlock>(token, std::nullopt, "hmm");
    case 'n': return std::make_shared<NoticeBlock>(token, std::nullopt, NoticeKind::info, "note");
    default: throw std::invalid_argument(token);
  }
}

ChatBlocks blocksFor(const std::vector<std::string>& tokens) {
  ChatBlocks blocks;
  for (const std::string& token : tokens) blocks.push_back(blockFor(token));
  return blocks;
}

std::vector<std::string> ids(const ChatBlocks& blocks) {
  std::vector<std::string> result;
  for (const ChatBlockPtr& block : blocks) result.push_back(block->id);
  return result;
}

// The defaulted comparison goes member by member and respects order, so a block in the wrong part
// or place makes two turns unequal.
struct TurnShape {
  std::vector<std::string> user;
  std::vector<std::string> work;
  std::vector<std::string> reply;
  bool operator==(const TurnShape&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it in failure messages.
// Prompt u1, work t1 and c1 and reply a1 print as ([u1][t1 c1][a1]).
std::ostream& operator<<(std::ostream& out, const TurnShape& turn) {
  const auto list = [&out](const std::vector<std::string>& items) {
    out << "[";
    for (std::size_t i = 0; i < items.size(); ++i) out << (i ? " " : "") << items[i];
    out << "]";
  };
  out << "(";
  list(turn.user);
  list(turn.work);
  list(turn.reply);
  return out << ")";
}

std::vector<TurnShape> shapesOf(const std::vector<ChatTurn>& turns) {
  std::vector<TurnShape> shapes;
  for (const ChatTurn& turn : turns) {
    shapes.push_back({ids(turn.userBlocks), ids(turn.workBlocks), ids(turn.replyBlocks)});
  }
  return shapes;
}

struct GroupCase {
  const char* name;
  std::vector<std::string> blocks;
  std::vector<TurnShape> turns;
};

TEST(GroupTurns, splits_blocks_into_prompt_work_and_reply) {
  // In the first row the leading boundary opens nothing, t1 and c1 come before the final reply and
  // so are work, and the next boundary leaves t2 in a turn without a prompt. In the fourth row a1
  // switches the turn to reply, so the later t1 and c2 no longer count as work.
  const GroupCase cases[] = {
      {"boundaries close turns and never stand inside one",
       {"|", "u1", "t1", "c1", "a1", "|", "t2"},
       {{{"u1"}, {"t1", "c1"}, {"a1"}}, {{}, {"t2"}, {}}}},
      {"consecutive prompts open one turn", {"u1", "u2", "k1"}, {{{"u1", "u2"}, {"k1"}, {}}}},
      {"a reply before any prompt", {"a1", "u1"}, {{{}, {}, {"a1"}}, {{"u1"}, {}, {}}}},
      {"everything after the first final reply is reply",
       {"u1", "c1", "a1", "t1", "c2", "a2"},
       {{{"u1"}, {"c1"}, {"a1", "t1", "c2", "a2"}}}},
      {"a prompt right after work opens a new turn",
       {"u1", "t1", "u2", "a1"},
       {{{"u1"}, {"t1"}, {}}, {{"u2"}, {}, {"a1"}}}},
      {"runs of boundaries are skipped",
       {"|", "|", "u1", "|", "|", "|", "a1", "|"},
       {{{"u1"}, {}, {}}, {{}, {}, {"a1"}}}},
      {"only boundaries", {"|", "|"}, {}},
      {"no blocks", {}, {}},
  };
  for (const GroupCase& c : cases) {
    EXPECT_EQ(shapesOf(groupTurns(blocksFor(c.blocks))), c.turns) << c.name;
  }
}

TEST(GroupTurns, turns_hold_the_very_blocks_given) {
  const ChatBlocks blocks = blocksFor({"u1", "t1", "a1"});
  const std::vector<ChatTurn> turns = groupTurns(blocks);
  ASSERT_EQ(turns.size(), 1u);
  // These compare shared pointers, thus addresses: a copied block with the same id would pass the
  // id-based tests and fail here.
  EXPECT_EQ(turns[0].userBlocks[0], blocks[0]);
  EXPECT_EQ(turns[0].workBlocks[0], blocks[1]);
  EXPECT_EQ(turns[0].replyBlocks[0], blocks[2]);
}

TEST(ChatTurnCollapsibleWork, needs_a_tool_call_or_thinking_in_the_work) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"u1", "u2", "k1"}, true},
      {{"u1", "t1", "a1"}, true},
      {{"u1", "n1", "a1"}, false},
      {{"u1", "c1", "a1"}, false},
      // A tool call in the reply is not folded away with the work.
      {{"u1", "a1", "t1"}, false},
  };
  for (const auto& [tokens, collapsible] : cases) {
    const std::vector<ChatTurn> turns = groupTurns(blocksFor(tokens));
    // Ends the test before turns[0] is read if the tokens gave no turn.
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].hasCollapsibleWork(), collapsible) << shapesOf(turns)[0];
  }
}

struct SegmentCase {
  const char* name;
  std::vector<std::string> blocks;
  // Per segment, the first block id of each of its turns.
  std::vector<std::vector<std::string>> segments;
};

TEST(GroupPromptSegments, a_turn_with_a_prompt_starts_a_segment) {
  // In the first row the t2 turn has no prompt, so it joins the segment of u1, and u3 opens the
  // second one.
  const SegmentCase cases[] = {
      {"prompted, unprompted, prompted",
       {"u1", "a1", "|", "t2", "|", "u3", "a3"},
       {{"u1", "t2"}, {"u3"}}},
      {"no prompts at all make one segment", {"a1", "|", "t2", "|", "n3"}, {{"a1", "t2", "n3"}}},
      {"turns before the first prompt form their own segment", {"t1", "u2", "a2"}, {{"t1"}, {"u2"}}},
      {"every turn prompted", {"u1", "|", "u2", "|", "u3"}, {{"u1"}, {"u2"}, {"u3"}}},
      {"no turns", {}, {}},
  };
  for (const SegmentCase& c : cases) {
    const std::vector<PromptSegment> segments = groupPromptSegments(groupTurns(blocksFor(c.blocks)));
    std::vector<std::vector<std::string>> firsts;
    for (const PromptSegment& segment : segments) {
      std::vector<std::string>& turns = firsts.emplace_back();
      for (const ChatTurn& turn : segment.turns) {
        // Takes the turn's first block in the order prompt, work, reply. The front() call below
        // relies on groupTurns leaving out turns without blocks.
        const ChatBlocks& first = !turn.userBlocks.empty() ? turn.userBlocks
                                  : !turn.workBlocks.empty() ? turn.workBlocks
                                                             : turn.replyBlocks;
        turns.push_back(first.front()->id);
      }
    }
    EXPECT_EQ(firsts, c.segments) << c.name;
  }
}

TEST(PromptSegmentGetters, read_the_first_prompt_and_all_the_work) {
  // Gives three turns: u1 with k1 and a1, then t2, c2 and a2 without a prompt, then u3 alone. The
  // second joins the first segment, so its work follows k1 in the list, while a1 and a2 stay out
  // of it.
  const std::vector<PromptSegment> segments =
      groupPromptSegments(groupTurns(blocksFor({"u1", "k1", "a1", "|", "t2", "c2", "a2", "|", "u3"})));
  ASSERT_EQ(segments.size(), 2u);

  const PromptSegment& worked = segments[0];
  EXPECT_EQ(ids(worked.userBlocks()), std::vector<std::string>{"u1"});
  EXPECT_EQ(ids(worked.allWorkBlocks()), (std::vector<std::string>{"k1", "t2", "c2"}));
  EXPECT_TRUE(worked.hasReplyContent());

  const PromptSegment& promptOnly = segments[1];
  EXPECT_EQ(ids(promptOnly.userBlocks()), std::vector<std::string>{"u3"});
  EXPECT_TRUE(promptOnly.allWorkBlocks().empty());
  EXPECT_FALSE(promptOnly.hasReplyContent());

  // In the third row u2 opens a segment of its own, so the first one holds nothing but u1. A
  // notice counts as reply content even without assistant text.
  const std::pair<std::vector<std::string>, bool> replyCases[] = {
      {{"u1", "a1"}, true},
      {{"u1", "n1"}, true},
      {{"u1", "|", "u2"}, false},
      // The prompt's own turn is empty, but another turn follows it.
      {{"u1", "|", "a2"}, true},
  };
  for (const auto& [tokens, hasReply] : replyCases) {
    EXPECT_EQ(groupPromptSegments(groupTurns(blocksFor(tokens))).front().hasReplyContent(), hasReply)
        << tokens.size();
  }
}

}  // namespace
}  // namespace vessa
