/*
 * Walks one fixture folder per agent, parses each .jsonl transcript as that agent's, and flattens
 * the resulting blocks into a list of user and assistant texts.
 */
#include "support/fixture_chat_texts.h"

#include <filesystem>
#include <utility>

#include "domain/chat/parsing/agent_content_parse.h"
#include "support/transcript_fixtures.h"

namespace vessa::test {

std::vector<FixtureChatBlocks> fixtureChatBlocks(const std::string& fixturesDir) {
  // The folder name picks the parser, so a new agent needs its pair here. Results follow this
  // order.
  const std::pair<const char*, AgentKind> folders[] = {
      {"claude-code", AgentKind::claude}, {"codex", AgentKind::codex}, {"grok", AgentKind::grok}, {"pi", AgentKind::pi}};
  std::vector<FixtureChatBlocks> parsed;
  for (const auto& [folder, agent] : folders) {
    const auto dir = std::filesystem::path(fixturesDir) / folder;
    for (const auto& name : transcript_fixtures::jsonlFileNames(dir)) {
      ChatContentParseRequest request;
      request.agent = agent;
      request.content = transcript_fixtures::readFile(dir / name);
      request.filePath = (dir / name).string();
      // Only the bare file name is kept as the source, without its folder.
      parsed.push_back({name, parseChatContent(request).data.blocks});
    }
  }
  return parsed;
}

std::vector<FixtureChatText> fixtureChatTexts(const std::string& fixturesDir) {
  std::vector<FixtureChatText> texts;
  for (const auto& [name, blocks] : fixtureChatBlocks(fixturesDir)) {
    for (const auto& block : *blocks) {
      // Blocks of any other kind are skipped; the texts keep their order within the transcript.
      if (const auto* user = block->as<UserTextBlock>()) {
        texts.push_back({name, true, user->text});
      } else if (const auto* reply = block->as<AssistantTextBlock>()) {
        texts.push_back({name, false, reply->text});
      }
    }
  }
  return texts;
}

}  // namespace vessa::test
