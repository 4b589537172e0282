/*
 * Tests how a chat's flat list of blocks is grouped into turns for the interim view, and which
 * open tabs name a chat at all. Turns are compared as short strings of block ids, so one expected
 * value covers order, grouping and dropped blocks.
 */
#include "state/chat/interim_chat.h"

#include <gtest/gtest.h>

#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

ChatSessionData chatOf(ChatBlocks blocks) {
  ChatSessionData data;
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

TEST(InterimChatTurnsTest, turns_come_newest_first_without_empty_prompts_or_replies) {
  // Blank text alone doesn't drop a block: this prompt is kept for its images, u4 for its command
  // name and a3 for its citation.
  auto images = std::make_shared<UserTextBlock>("u3", std::nullopt, " ");
  images->imageCount = 2;
  auto command = std::make_shared<UserTextBlock>("u4", std::nullopt, "");
  command->commandName = "/compact";
  auto cited = std::make_shared<AssistantTextBlock>("a3", std::nullopt, "");
  cited->memoryCitation = MemoryCitation{{}, {"rollout-1"}};
  ChatBlocks blocks = {
      std::make_shared<UserTextBlock>("u1", std::nullopt, "Fix the **build**"),
      std::make_shared<ThinkingBlock>("t1", std::nullopt, "hmm"),
      std::make_shared<AssistantTextBlock>("a1", std::nullopt, "Done:\n\n- one"),
      std::make_shared<AssistantTextBlock>("a2", std::nullopt, " \n\t"),
      std::make_shared<UserTextBlock>("u2", std::nullopt, "thanks"),
      std::make_shared<UserTextBlock>("u5", std::nullopt, "\n"),
      images,
      command,
      cited,
  };
  auto data = chatOf(blocks);
  // Each turn as its key and its prompts, work and replies by id.
  std::vector<std::string> shown;
  // Traced through: a2 and u5 hold only whitespace and vanish. With u5 gone, u2, u3 and u4 follow
  // each other and share one turn, which takes its key from the first of them. That turn is the
  // newest, so it is listed first and is the one marked last.
  for (const auto& item : interimChatTurns(data)) {
    std::string text = item.key + (item.isLast ? " last:" : ":");
    for (const auto* part : {&item.turn.userBlocks, &item.turn.workBlocks, &item.turn.replyBlocks}) {
      text += " [";
      // A space goes before each id but the first in its brackets.
      for (const auto& block : *part) text += (text.back() == '[' ? "" : " ") + block->id;
      text += "]";
    }
    shown.push_back(text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"u2 last: [u2 u3 u4] [] [a3]", "u1: [u1] [t1] [a1]"}));
  EXPECT_TRUE(interimChatTurns(chatOf({})).empty());
  EXPECT_EQ(interimChatTurns(data), interimChatTurns(chatOf(blocks))) << "the same chat, the same turns";
}

TEST(InterimChatItemsTest, only_an_agent_tab_with_a_transcript_names_a_chat) {
  OpenTab terminal;
  terminal.hostId = "box";
  EXPECT_FALSE(interimChatKeyOf(terminal));

  OpenTab agent = terminal;
  agent.agentSession = AgentSessionRef{};
  agent.agentSession->agent = AgentKind::codex;
  EXPECT_FALSE(interimChatKeyOf(agent)) << "no transcript path yet";

  agent.agentSession->filePath = "~/.codex/sessions/r.jsonl";
  auto key = interimChatKeyOf(agent);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->agent, AgentKind::codex);
  // The path is passed on with its tilde unexpanded, and the host comes from the tab.
  EXPECT_EQ(key->filePath, "~/.codex/sessions/r.jsonl");
  EXPECT_EQ(key->hostId, "box");
}

}  // namespace
}  // namespace vessa
