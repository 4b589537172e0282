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

TEST(InterimChatItemsTest, prompts_and_replies_come_newest_first_without_blanks_or_other_blocks) {
  auto data = chatOf({
      std::make_shared<UserTextBlock>("u1", std::nullopt, "Fix the **build**"),
      std::make_shared<ThinkingBlock>("t1", std::nullopt, "hmm"),
      std::make_shared<AssistantTextBlock>("a1", std::nullopt, "Done:\n\n- one"),
      std::make_shared<AssistantTextBlock>("a2", std::nullopt, " \n\t"),
      std::make_shared<UserTextBlock>("u2", std::nullopt, "thanks"),
  });
  const std::vector<InterimChatItem> expected = {
      {"u2", true, "thanks"},
      {"a1", false, "Done:\n\n- one"},
      {"u1", true, "Fix the **build**"},
  };
  EXPECT_EQ(interimChatItems(data), expected);
  EXPECT_TRUE(interimChatItems(chatOf({})).empty());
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
  EXPECT_EQ(key->filePath, "~/.codex/sessions/r.jsonl");
  EXPECT_EQ(key->hostId, "box");
}

}  // namespace
}  // namespace vessa
