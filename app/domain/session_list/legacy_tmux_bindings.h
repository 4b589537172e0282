#pragma once

// Repairs of tmux bindings during a runtime probe: tmux sessions that older
// versions named after a session but never bound, and Codex and Claude
// sessions the user started in a tmux session of their own.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/observation/agent_liveness.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

// The binding a session's own tmux session carries: its agent, id, runtime
// id (its id when none) and the project it was probed for.
TmuxAgentBinding tmuxBindingOf(const AgentSessionRef& ref, std::string_view projectPath);

// Bindings to write, by tmux name: each live, unbound legacy name that
// exactly one session claims. A shared name gets none, so no session's
// terminal is handed to another.
std::map<std::string, TmuxAgentBinding> legacyTmuxBindingBackfill(
    const std::map<std::string, TmuxAgentBinding>& bindings, std::string_view projectPath,
    const std::vector<AgentSessionRef>& refs, const TmuxSessionNames& liveNames);

// For legacy names shared by several sessions: tmux name -> the session id
// of its owner, the first of them in list order (the newest activity).
std::map<std::string, std::string> selectLegacyTmuxOwners(const std::vector<std::string>& ambiguousIds,
                                                         const std::vector<AgentSessionRef>& refs);

// A Codex or Claude session missing from tmux (by both its ids) that was
// active within the last day is worth asking the host about.
bool needsTmuxAdoption(const AgentSessionRef& ref, const std::set<std::string>& present, Instant now);

inline constexpr int kMaxTmuxAdoptionsPerProbe = 3;
inline constexpr Duration kTmuxAdoptionHorizon = hours(24);

// How long to wait after a failed attempt, given the failures counted
// before it. A failed or timed-out command counts as `none`.
Duration codexAdoptionRetryDelay(CodexTmuxAdoptionResult outcome, int failures);

}  // namespace vessa
