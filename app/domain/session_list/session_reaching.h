#pragma once

// When a launch in progress has reached its session, and the freshness
// rules the session cards show a prompt and an error by.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/session_catalog/agent_session_runtime_snapshot.h"
#include "domain/session_list/answered_prompt_suppression.h"

namespace vessa {

// A launch that has not shown its session by then stops being a pending row.
inline constexpr std::chrono::microseconds kReachingGiveUp = std::chrono::seconds(45);
inline constexpr std::chrono::microseconds kRuntimePromptLease = std::chrono::seconds(90);
inline constexpr std::chrono::microseconds kStaleSessionError = std::chrono::hours(24);

// The ids and runtime ids of the refs whose tmux session is live.
template <class Routing>
std::set<std::string> liveTerminalIdsForReaching(const Routing& routing, const std::vector<AgentSessionRef>& refs) {
  std::set<std::string> live;
  for (const auto& ref : refs) {
    const auto found = routing.find(AgentSessionIdentity{ref.agent, ref.id});
    if (found == routing.end() || found->second.status != AgentTmuxTargetStatus::live) continue;
    live.insert(ref.id);
    live.insert(ref.runtimeId.value_or(ref.id));
  }
  return live;
}

bool isListedAgentSession(const std::vector<AgentSessionRef>& refs, AgentKind agent, const std::string& id);

// Given up after 45 s; otherwise reached once its session runs live in a
// terminal, or, for a launch without a tmux session of its own, once the
// session is listed. `Launch` is a NewSessionReaching.
template <class Launch>
std::set<std::string> reachedReachingLaunchIds(const std::set<std::string>& liveTerminalIds, Instant now,
                                               const std::vector<Launch>& launches,
                                               const std::vector<AgentSessionRef>& refs) {
  std::set<std::string> reached;
  for (const auto& launch : launches) {
    const bool givenUp = now - launch.startedAt >= kReachingGiveUp;
    const auto& id = launch.agentSessionId;
    const bool live = id && liveTerminalIds.contains(*id);
    const bool listedWithoutTmux = id && (!launch.tmuxSessionName || launch.tmuxSessionName->empty()) &&
                                   isListedAgentSession(refs, launch.agent, *id);
    if (givenUp || live || listedWithoutTmux) reached.insert(launch.launchId);
  }
  return reached;
}

// The launches still shown as pending rows, in their order.
template <class Launch>
std::vector<Launch> pendingReachingLaunches(const std::vector<Launch>& launches, const std::set<std::string>& reached,
                                            const std::vector<AgentSessionRef>& refs) {
  std::vector<Launch> pending;
  for (const auto& launch : launches) {
    if (reached.contains(launch.launchId)) continue;
    if (launch.agentSessionId && isListedAgentSession(refs, launch.agent, *launch.agentSessionId)) continue;
    pending.push_back(launch);
  }
  return pending;
}

// The menu while the host is connected, the agent is live in its pane and
// was seen at most 90 s ago, unless the user already answered it.
std::optional<AgentPromptMenu> runtimePromptWithinLease(Instant now, bool hostConnected,
                                                        const std::optional<AgentPromptMenu>& menu,
                                                        const std::optional<AgentSessionRuntimeSnapshot>& runtime,
                                                        const std::optional<AnsweredPromptSuppression>& suppression);

// Older than 24 h; an error of unknown time is not stale.
bool isStaleSessionError(const std::optional<Instant>& at, Instant now);

}  // namespace vessa
