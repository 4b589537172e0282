#include "support/fixture_chat_texts.h"

#include <filesystem>
#include <utility>

#include "domain/chat/agent_content_parse.h"
#include "support/transcript_fixtures.h"

namespace vessa::test {

std::vector<FixtureChatText> fixtureChatTexts(const std::string& fixturesDir) {
  const std::pair<const char*, AgentKind> folders[] = {
      {"claude-code", AgentKind::claude}, {"codex", AgentKind::codex}, {"grok", AgentKind::grok}, {"pi", AgentKind::pi}};
  std::vector<FixtureChatText> texts;
  for (const auto& [folder, agent] : folders) {
    const auto dir = std::filesystem::path(fixturesDir) / folder;
    for (const auto& name : transcript_fixtures::jsonlFileNames(dir)) {
      ChatContentParseRequest request;
      request.agent = agent;
      request.content = transcript_fixtures::readFile(dir / name);
      request.filePath = (dir / name).string();
      const auto result = parseChatContent(request);
      for (const auto& block : *result.data.blocks) {
        if (const auto* user = block->as<UserTextBlock>()) {
          texts.push_back({name, true, user->text});
        } else if (const auto* reply = block->as<AssistantTextBlock>()) {
          texts.push_back({name, false, reply->text});
        }
      }
    }
  }
  return texts;
}

}  // namespace vessa::test
