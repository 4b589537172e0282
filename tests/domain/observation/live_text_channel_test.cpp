/*
 * Follows live reply text from its spool file to what is still worth showing.
 * claudeLiveTextSpoolPath derives the spool from a transcript path, LiveTextEntry::tryParse reads
 * one JSON line, aggregateLiveText joins the deltas of each message, and reconcileLiveText drops
 * what the transcript already covers. Each stage is tested apart, with input built by small
 * helpers.
 */
#include "domain/observation/live_text_channel.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ClaudeLiveTextSpoolPath, only_a_main_claude_transcript_with_a_plain_session_id_has_a_spool) {
  struct Case {
    AgentKind agent;
    std::string filePath;
    std::optional<std::string> spool;
  };
  // The file's base name is the session id and goes into the spool name, so spaces, ';' and '$('
  // rule a path out, as do an empty id and another extension. The subagents row has a plain name
  // and is still refused for its folder.
  const std::vector<Case> cases{
      {AgentKind::claude, "$HOME/.claude/projects/p/0f3c-A_b9.jsonl", "$HOME/.vessalink/stream/claude-0f3c-A_b9.jsonl"},
      {AgentKind::claude, "s1.jsonl", "$HOME/.vessalink/stream/claude-s1.jsonl"},
      {AgentKind::codex, "$HOME/.claude/projects/p/s1.jsonl", std::nullopt},
      {AgentKind::grok, "/g/s1.jsonl", std::nullopt},
      {AgentKind::claude, "$HOME/.claude/projects/p/s1/subagents/agent-a1.jsonl", std::nullopt},
      {AgentKind::claude, "/p/s 1.jsonl", std::nullopt},
      {AgentKind::claude, "/p/s;rm -rf ~.jsonl", std::nullopt},
      {AgentKind::claude, "/p/$(id).jsonl", std::nullopt},
      {AgentKind::claude, "/p/s1.json", std::nullopt},
      {AgentKind::claude, "/p/.jsonl", std::nullopt},
      {AgentKind::claude, "/p/s1.jsonl/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claudeLiveTextSpoolPath({c.agent, c.filePath, "h"}), c.spool) << c.filePath;
  }
}

// `index`, `final` and `delta` go in as raw JSON, so a string delta must bring its own quotes.
// That lets a test put a value of the wrong type in these places.
std::string line(std::string_view message, std::string_view index, std::string_view delta,
                 std::string_view prompt = "p1", std::string_view final = "false") {
  return R"({"session_id":"s","prompt_id":")" + std::string(prompt) + R"(","turn_id":"t","message_id":")" +
         std::string(message) + R"(","index":)" + std::string(index) + R"(,"final":)" + std::string(final) +
         R"(,"delta":)" + std::string(delta) + "}";
}

TEST(LiveTextEntryParsing, rejects_every_other_shape) {
  // In order: negative index, final as a string, empty message id, null delta, fractional index,
  // cut-off object, and an array instead of an object.
  for (const std::string bad : {line("m", "-1", "\"x\""), line("m", "0", "\"x\"", "p1", "\"true\""),
                                line("", "0", "\"x\""), line("m", "0", "null"), line("m", "1.5", "\"x\""),
                                std::string("{\"session_id\""), std::string("[1]")}) {
    EXPECT_EQ(LiveTextEntry::tryParse(bad), std::nullopt) << bad;
  }
  // An empty delta is valid as long as it is a string; only aggregation disregards it.
  const auto empty = LiveTextEntry::tryParse(line("m", "2", "\"\"", "p1", "true"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (LiveTextEntry{"s", "p1", "t", "m", 2, true, ""}));
}

// Dereferences without a check, so every line passed in must parse.
std::vector<LiveTextEntry> entries(const std::vector<std::string>& lines) {
  std::vector<LiveTextEntry> parsed;
  for (const auto& l : lines) parsed.push_back(*LiveTextEntry::tryParse(l));
  return parsed;
}

TEST(LiveTextAggregation, joins_up_to_the_first_gap_and_later_lines_replace) {
  // Message "a" has indexes 0, 1 and 3. Joining stops at the missing 2, so "Hel" and "lo" give
  // "Hello" and "!" is held back.
  std::vector<std::string> spool{line("a", "0", "\"Hel\""), line("b", "0", "\"\""), line("a", "1", "\"lo\""),
                                 line("a", "3", "\"!\"")};
  auto messages = aggregateLiveText(entries(spool));
  ASSERT_EQ(messages.size(), 1u) << "a message of only an empty delta is none";
  EXPECT_EQ(messages[0], (LiveTextMessage{"s", "p1", "a", "Hello"}));
  // Index 2 closes the gap and the second line for index 1 replaces "lo" with "p": "Hel" + "p" + "
  // world" + "!" gives "Help world!". Arrival order does not matter for the join.
  spool.push_back(line("a", "2", "\" world\""));
  spool.push_back(line("a", "1", "\"p\""));
  EXPECT_EQ(aggregateLiveText(entries(spool))[0].text, "Help world!");
}

// Builds an earlier assistant text, then the user prompt, then the replies, so the replies belong
// to the prompt carrying `promptId`.
ChatSessionData chatWith(std::optional<std::string> promptId, std::vector<std::string> replies) {
  ChatSessionData chat;
  auto user = std::make_shared<UserTextBlock>("u", std::nullopt, "go");
  user->promptId = std::move(promptId);
  ChatBlocks blocks{std::make_shared<AssistantTextBlock>("old", std::nullopt, "earlier"), user};
  for (auto& reply : replies) blocks.push_back(std::make_shared<AssistantTextBlock>("r", std::nullopt, reply));
  chat.blocks = makeChatBlockList(std::move(blocks));
  return chat;
}

TEST(LiveTextReconciliation, keeps_what_the_transcript_does_not_show_yet) {
  const std::vector<LiveTextMessage> messages{{"s", "p0", "old", "stale"},
                                              {"s", "p1", "m1", "First part"},
                                              {"s", "p1", "m2", "Second"}};
  // The reply begins with the text of m1, so m1 counts as shown and only m2 is left. The p0
  // message drops out in every check because the chat's prompt is p1.
  EXPECT_EQ(reconcileLiveText(messages, chatWith("p1", {"First part, done"})),
            (std::vector<LiveTextMessage>{messages[2]}));
  // A reply that covers m2 also retires m1 before it, although no reply shows the text of m1.
  EXPECT_TRUE(reconcileLiveText(messages, chatWith("p1", {"Second, longer"})).empty());
  EXPECT_EQ(reconcileLiveText(messages, chatWith("p1", {})), (std::vector<LiveTextMessage>{messages[1], messages[2]}));
  // Without a prompt id nothing can be matched to the current turn, so no live text is kept.
  EXPECT_TRUE(reconcileLiveText(messages, chatWith(std::nullopt, {})).empty());
}

}  // namespace
}  // namespace vessa
