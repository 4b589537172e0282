#include "domain/agent_cli/agent_cli_tool.h"

#include <map>

namespace vessa {

std::string_view agentCliToolName(AgentCliTool tool) {
  switch (tool) {
    case AgentCliTool::claude: return "claude";
    case AgentCliTool::codex: return "codex";
    case AgentCliTool::grok: return "grok";
    case AgentCliTool::pi: return "pi";
    case AgentCliTool::omp: return "omp";
    case AgentCliTool::antigravity: return "agy";
  }
  return "claude";
}

namespace {

const std::map<std::string, std::vector<std::string>, std::less<>>& locationTable() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table{
      {"claude", {"$HOME/.local/bin/claude", "$HOME/.claude/local/claude"}},
      {"codex", {"$HOME/.local/bin/codex"}},
      {"grok", {"$HOME/.grok/bin/grok", "$HOME/.local/bin/grok"}},
      {"pi",
       {"$HOME/.pi/agent/bin/pi", "$HOME/.local/bin/pi", "$HOME/bin/pi", "$HOME/.bin/pi", "$HOME/local/bin/pi"}},
      {"omp", {"$HOME/.local/bin/omp", "$HOME/.bun/bin/omp"}},
      {"agy", {"$HOME/.local/bin/agy"}},
      {"tmux", {"$HOME/.vessalink/bin/tmux"}},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& knownCliLocations(std::string_view toolName) {
  static const std::vector<std::string> none;
  auto found = locationTable().find(toolName);
  return found == locationTable().end() ? none : found->second;
}

const std::vector<std::string>& toolNamesWithKnownLocations() {
  static const std::vector<std::string> names{"claude", "codex", "grok", "pi", "omp", "agy", "tmux"};
  return names;
}

std::string quotedCandidates(std::string_view toolName) {
  std::string words;
  for (const auto& candidate : knownCliLocations(toolName)) {
    if (!words.empty()) words += ' ';
    words += '"' + candidate + '"';
  }
  return words;
}

}  // namespace vessa
