/*
 * Sets up a home folder in which the fake agent passes for an agent CLI, and reads back how it was
 * started. The program name ties both halves together: the agent names its transcript after the
 * link it was run through.
 */
#include "support/fake_agent_sessions.h"

#include <nlohmann/json.hpp>

#include "core/text/uuid.h"
#include "support/fake_agent.h"

namespace vessa::test {

AgentSessionRef fakeAgentSession(const std::filesystem::path& home, AgentKind agent, const std::string& program) {
  const auto link = home / ".vessalink/bin" / program;
  std::filesystem::create_directories(link.parent_path());
  // A second session of the same program reuses the link, as create_symlink would throw on an
  // existing path.
  if (!std::filesystem::exists(link)) std::filesystem::create_symlink(fakeAgentBinary(), link);
  AgentSessionRef session;
  session.agent = agent;
  session.id = uuidV4();
  std::filesystem::path transcript;
  switch (agent) {
    case AgentKind::claude:
      transcript = home / ".claude/projects/-w" / (session.id + ".jsonl");
      break;
    case AgentKind::codex:
      transcript = home / ".codex/sessions/2026/12/18" / ("rollout-2026-12-18T12-00-00-" + session.id + ".jsonl");
      break;
    case AgentKind::grok:
      transcript = home / ".grok/sessions/%2Fw" / session.id / "chat_history.jsonl";
      break;
    case AgentKind::pi:
      session.piFlavor = PiFlavor::omp;
      transcript = home / ".omp/agent/sessions/--w--" / (session.id + ".jsonl");
      break;
    case AgentKind::antigravity:
      transcript = home / ".gemini/antigravity/conversations" / (session.id + ".pb");
      break;
  }
  // Only the folder is made here; filePath names a file that does not exist yet.
  std::filesystem::create_directories(transcript.parent_path());
  session.filePath = transcript.string();
  return session;
}

std::vector<std::vector<std::string>> fakeAgentStarts(const std::filesystem::path& home, const std::string& program) {
  // Finds the agent's lines only if it ran with `home` as its HOME and without --transcript.
  std::vector<std::vector<std::string>> starts;
  for (const auto& line : fakeAgentTranscript(home / ("fake-" + program + ".jsonl"))) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("type", "") == "start") {
      starts.push_back(entry["args"].get<std::vector<std::string>>());
    }
  }
  return starts;
}

}  // namespace vessa::test
