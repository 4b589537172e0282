#pragma once

// Moving a session that a process outside managed tmux holds (the agent in
// a desktop terminal on the host) into tmux: the process is closed only
// after the user agrees, so no conversation runs twice.

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class AppLocalizations;
class OverlayContext;
class ProviderContainer;

struct TakeoverResult {
  // The agent's interface is up in its tmux session.
  bool ok = false;
  // The tmux session used; attach to the default name when none.
  std::optional<std::string> tmuxSessionName;

  bool operator==(const TakeoverResult&) const = default;
};

// A notice of the takeover's end: a success, else a warning.
struct TakeoverNotice {
  bool success = false;
  std::string text;

  bool operator==(const TakeoverNotice&) const = default;
};

// What a takeover tells of the outcome of ensuring the interface; nothing
// for a bridge question, which the takeover answers itself.
std::optional<TakeoverNotice> takeoverNotice(const AppLocalizations& texts, const AgentInjectOutcome& outcome);

// True when the user agreed; none when cancelled or dismissed, which counts
// as declined.
Task<std::optional<bool>> confirmBridgeDialog(OverlayContext& context, const AppLocalizations& texts,
                                              std::vector<long long> pids);

// Ensures the agent's interface, asking (when the holding processes are
// known) before closing them; reports the outcome as a notice. `context`,
// `container` and `texts` must outlive the call; nothing more happens once
// the view is gone.
Task<TakeoverResult> takeOverAgentSession(OverlayContext& context, ProviderContainer& container,
                                          const AppLocalizations& texts, std::string hostId,
                                          std::optional<std::string> projectPath,
                                          std::optional<std::vector<AgentSessionRef>> projectSessions,
                                          AgentSessionRef session);

}  // namespace vessa
