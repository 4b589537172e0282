#pragma once

// The semantic actions offered under the terminal for each agent, the shell
// and tmux.

#include <optional>
#include <vector>

#include "domain/terminal/semantic_action.h"

namespace vessa {

class AppLocalizations;
enum class AgentKind;

// The agent's own group (Claude, Codex, Grok, Antigravity), then Shell, then
// tmux. Pi sessions and plain terminals (no agent) get Shell and tmux only.
std::vector<ActionGroup> actionGroupsFor(const AppLocalizations& texts, std::optional<AgentKind> agent);

// One chip of the semantic actions panel: an action, or the input-mode swap.
struct ActionChip {
  std::optional<SemanticAction> action;  // none for the swap chip

  bool isSwap() const { return !action; }
  bool operator==(const ActionChip&) const = default;
};

// The panel's rows, one per group in order (titles are not shown); the row
// of the group titled "tmux" starts with the swap chip.
std::vector<std::vector<ActionChip>> actionPanelRows(const std::vector<ActionGroup>& groups);

}  // namespace vessa
