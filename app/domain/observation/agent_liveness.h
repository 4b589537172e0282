#pragma once

// Host scripts that tell whether an agent process runs outside its tmux
// session, holds a Claude background agent, runs in a pane, or can be adopted
// into the application's tmux bindings, and the readers of their output.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

enum class ClaudeBgHeldProbeResult { held, notHeld, invalid };

enum class CodexTmuxAdoptionResult { bound, already, none, invalid, ambiguous };
std::string toString(CodexTmuxAdoptionResult result);

struct CodexTmuxAdoption {
  CodexTmuxAdoptionResult result = CodexTmuxAdoptionResult::invalid;
  // Only with bound and already.
  std::optional<std::string> tmuxName;

  bool operator==(const CodexTmuxAdoption&) const = default;
};

// The runtime id when set, else the id: what tmux names and process
// command lines carry.
std::string livenessSessionKey(const AgentSessionRef& ref);
// Keys that may be looked for in command lines; anything else is never
// handed to pgrep.
bool isProcessMatchableKey(std::string_view key);
// "[a]bc": matches "abc" in other command lines but not in the probe's own.
std::string selfExcludingPattern(std::string_view text);
// The program name an agent's process runs under.
std::string agentProcessName(const AgentSessionRef& ref);

// Pids (one a line) of this user's processes that hold the transcript open
// or carry the session key in their command line.
std::string livenessProbePipeline(const AgentSessionRef& ref);
std::vector<long long> parseLivenessPids(std::string_view output);

// Stops agent processes of this session that run outside its own tmux
// pane: only this user's processes whose program is the agent's.
std::string adoptExternalSessionCommand(const AgentSessionRef& ref, bool stopClaudeBackgroundAgent);

std::string claudeBgHeldProbeCommand(const AgentSessionRef& ref);
ClaudeBgHeldProbeResult parseClaudeBgHeldProbe(std::string_view output);

// Whether anything but a login shell runs in the session's first pane.
std::string paneAgentProcessProbeCommand(std::string_view tmuxName);
bool paneAgentProcessProbeIsValid(std::string_view output);
bool parsePaneAgentProcessProbe(std::string_view output);

// Binds the one tmux session in which a Codex process holding the rollout
// runs to this agent session.
std::string codexTmuxAdoptionCommand(const AgentSessionRef& ref, const std::optional<std::string>& projectPath);
// The same for a Claude session the user runs in a tmux session of their
// own, where no hook bound it: its process holds the transcript open or
// carries the session id on its command line. The tmux session keeps its
// name and is not marked as the application's. Its output reads as Codex's.
std::string claudeTmuxAdoptionCommand(const AgentSessionRef& ref, const std::optional<std::string>& projectPath);
CodexTmuxAdoption parseCodexTmuxAdoptionResult(std::string_view output);

std::optional<std::string> parseCodexPaneRolloutProbe(std::string_view output);

}  // namespace vessa
