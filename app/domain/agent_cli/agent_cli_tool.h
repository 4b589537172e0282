#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The CLIs the application installs and signs in; zai runs on the claude
// CLI and deepseek on the codex CLI.
enum class AgentCliTool { claude, codex, grok, pi, omp, antigravity };

// The name in file names, probe requests and session names: the value's
// name, "agy" for antigravity.
std::string_view agentCliToolName(AgentCliTool tool);

// Where each CLI's installer puts its executable, tried before PATH; the
// texts hold `$HOME` for the host shell to expand. Empty for names without
// a row ("curl", "git", ...).
const std::vector<std::string>& knownCliLocations(std::string_view toolName);

// The tool names that have known locations, in probe order.
const std::vector<std::string>& toolNamesWithKnownLocations();

// The candidates as double-quoted shell words separated by blanks.
std::string quotedCandidates(std::string_view toolName);

}  // namespace vessa
