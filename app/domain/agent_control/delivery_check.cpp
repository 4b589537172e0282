#include "domain/agent_control/delivery_check.h"

#include "domain/chat/parsing/agent_content_parse.h"
#include "domain/chat/parsing/busy_echo.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {
namespace {

// Enough for the turns of the last minutes, even with large tool output.
constexpr int kTailBytes = 256 * 1024;

}  // namespace

std::string transcriptTailCommand(const AgentSessionRef& session) {
  if (session.filePath.empty()) return "true";
  return "tail -c " + std::to_string(kTailBytes) + " " + expandableShellPath(session.filePath) + " 2>/dev/null || true";
}

bool promptInTranscriptTail(AgentKind agent, std::string_view tail, std::string_view text, Instant since) {
  ChatContentParseRequest request;
  request.agent = agent;
  request.content = std::string(tail);
  // The tail may start inside a line; the parser passes over it.
  request.truncatedHead = true;
  const auto parsed = parseChatContent(request);
  for (const auto& block : *parsed.data.blocks) {
    const auto* user = block->as<UserTextBlock>();
    if (user && busyEchoMatches(user->text, user->createdAt, since, text)) return true;
  }
  return false;
}

}  // namespace vessa
