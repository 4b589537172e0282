#pragma once

// The steps of a runtime probe that only read what the host printed: which
// captured panes show an agent, which ids the bindings really mean, which
// hook prompt files to believe, and since when each session has asked.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

// Session or runtime id -> the menu its pane or prompt file shows, or
// nothing when it was observed asking nothing.
using RuntimePrompts = std::map<std::string, std::optional<AgentPromptMenu>>;

// A ref's runtime id (its id when none), then its id: the host may name the
// session by either.
std::vector<std::string> runtimeSignalIds(const AgentSessionRef& ref);
bool anyRuntimeSignalId(const AgentSessionRef& ref, const std::set<std::string>& ids);

// The menu shown for the session: under its id, else under its runtime id.
std::optional<AgentPromptMenu> runtimeMenuOf(const RuntimePrompts& prompts, const AgentSessionRef& ref);

// Ids whose captured pane shows their agent's interface or a question menu.
// `captureOutput` holds prompt-probe blocks; only blocks under a ref's
// runtime id (its id when none) are read.
std::set<std::string> parseActiveAgentTuis(std::string_view captureOutput, const std::vector<AgentSessionRef>& refs);

struct TmuxRuntimeSignals {
  std::set<std::string> activeAgents;
  RuntimePrompts prompts;

  bool operator==(const TmuxRuntimeSignals&) const = default;
};
// A pane found under a bound session's runtime id reports for its session id.
TmuxRuntimeSignals canonicalizeTmuxRuntimeSignals(TmuxRuntimeSignals signals,
                                                  const std::map<std::string, TmuxAgentBinding>& bindings);

// The hook prompt files' first menus laid over the pane menus, for sessions
// whose agent runs. A file older than the session's last activity is left
// out when the pane was seen without a menu: the agent has moved on and
// the hook did not clean up.
RuntimePrompts withPromptFileMenus(RuntimePrompts prompts, const std::map<std::string, AgentPromptMenu>& fileMenus,
                                   const std::vector<AgentSessionRef>& refs, const std::set<std::string>& present,
                                   const std::set<std::string>& activeAgents);

// Sessions with no tmux session of their own, and none shared with
// another, are observed asking nothing under both their ids.
RuntimePrompts withAbsentSessionsObserved(RuntimePrompts prompts, const std::vector<AgentSessionRef>& refs,
                                          const std::set<std::string>& present,
                                          const std::set<std::string>& ambiguous);

// When each open question was first seen: an id keeps its time while it
// asks and its session stays in tmux, and starts at `now` when it begins to.
std::map<std::string, Instant> updatedPromptMenuFirstSeen(std::map<std::string, Instant> firstSeen,
                                                          const RuntimePrompts& prompts,
                                                          const std::vector<AgentSessionRef>& refs,
                                                          const std::set<std::string>& present, Instant now);

// The stored form of a menu: question, the request ids and creation time
// when set, then the options; none without a menu.
std::optional<std::string> encodeRuntimePrompt(const std::optional<AgentPromptMenu>& menu);

}  // namespace vessa
