#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

// What one look at a host's tmux server found for a project's sessions. Ids
// are the sessions' own ids, runtime ids already mapped back.
struct SessionRuntimeProbe {
  // An agent's TUI runs in the session's pane.
  std::set<std::string> activeAgents;
  // The agent runs headless, outside any pane.
  std::set<std::string> backgroundLive;
  // A tmux session exists for it.
  std::set<std::string> present;
  // The host answered: the sets are the truth, not just empty.
  bool known = false;
  // Every captured session: its menu, or nothing when its pane asks nothing.
  std::map<std::string, std::optional<AgentPromptMenu>> prompts;

  bool operator==(const SessionRuntimeProbe&) const = default;
};

}  // namespace vessa
