#pragma once

// Which tmux session hosts each agent session of a project, which panes to
// capture for pending menus, and where to type into a session.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

enum class AgentTmuxTargetStatus { live, dead, unknown };

struct AgentTmuxTarget {
  // Another agent session whose live pane sits in this one's tmux session.
  std::optional<AgentSessionRef> liveTerminalOwner;
  AgentTmuxTargetStatus status = AgentTmuxTargetStatus::unknown;
  // Set exactly when live.
  std::optional<std::string> targetName;

  bool operator==(const AgentTmuxTarget&) const = default;
};

using AgentSessionIdentity = std::pair<AgentKind, std::string>;

struct AgentTmuxRouting {
  std::map<AgentSessionIdentity, AgentTmuxTarget> targets;
  std::map<std::string, AgentSessionRef> sessionsByTmuxName;

  // Unknown, without owner or name, for a ref that was not routed.
  AgentTmuxTarget targetFor(const AgentSessionRef& ref) const;
};

struct AgentInjectionTarget {
  bool routed = false;
  bool live = false;
  std::string targetName;

  bool operator==(const AgentInjectionTarget&) const = default;
};

// "vc-" and the first 8 characters of the id, made safe as a tmux target
// (the same name the launcher gives the session).
std::string agentTmuxSessionName(std::string_view id);
// The name of the runtime id, else of the id.
std::string canonicalAgentTmuxName(const AgentSessionRef& ref);
bool agentBindingMatches(const TmuxAgentBinding& binding, const AgentSessionRef& ref);
bool tmuxPaneIsLoginShell(const std::optional<std::string>& paneCommand);

// Views of `refs`, for the functions that take refs the caller already holds.
std::vector<const AgentSessionRef*> agentSessionRefViews(const std::vector<AgentSessionRef>& refs);

// The routing's sessions by tmux name alone, without working out targets.
std::map<std::string, AgentSessionRef> claimedAgentTmuxSessions(std::span<const AgentSessionRef* const> refs,
                                                                const std::vector<TmuxSession>& sessions);
// `listingComplete`: the tmux probe answered with its final marker or listed
// a session. `now` is read once by the caller for the whole routing.
AgentTmuxRouting resolveAgentTmuxRouting(const std::vector<AgentSessionRef>& refs, bool listingComplete,
                                         const std::vector<TmuxSession>& sessions, Instant now);

AgentInjectionTarget resolveAgentInjectionTarget(const AgentTmuxRouting& routing, const AgentSessionRef& ref);

inline constexpr std::size_t kMaxAgentCaptureCandidates = 40;

// Working sessions first, then recently prompted ids, then the rest.
std::vector<CaptureCandidate> buildAgentCaptureCandidates(const std::map<std::string, TmuxAgentBinding>& bindings,
                                                          const std::set<std::string>& existingNames,
                                                          const std::vector<std::string>& recentlyPromptedIds,
                                                          const std::vector<AgentSessionRef>& refs);

}  // namespace vessa
