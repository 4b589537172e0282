#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The agent CLIs that have profiles.
enum class AgentCliKind { claude, codex, pi, omp };

// A named configuration home of an agent CLI on a host.
struct AgentCliProfile {
  std::string id;
  AgentCliKind kind = AgentCliKind::claude;
  std::string label;
  std::string configHome;
  bool isDefault = false;

  bool operator==(const AgentCliProfile&) const = default;
};

// The shell statement that points the profile's CLI at its configuration
// home (`export CLAUDE_CONFIG_DIR='...'`); none unless the home, trimmed, is
// an absolute path.
std::optional<std::string> profileExportStatement(const AgentCliProfile& profile);

// The preamble of every host command that runs agents or tmux: it rebuilds
// PATH with ~/.vessalink/bin first, the login PATH next and the usual tool
// and Node version-manager directories after it (each once, each only when
// it exists), and adds the usual terminfo directories to TERMINFO_DIRS. It
// prints nothing, ends with "; " and leaves its __vessa_ functions defined.
const std::string& agentPathPrefix();

}  // namespace vessa
