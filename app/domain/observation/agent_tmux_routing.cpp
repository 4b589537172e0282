#include "domain/observation/agent_tmux_routing.h"

#include <algorithm>
#include <chrono>

#include "core/text_trim.h"
#include "domain/host_sessions/tmux_launch.h"

namespace vessa {
namespace {

AgentSessionIdentity identityOf(const AgentSessionRef& ref) { return {ref.agent, ref.id}; }

std::optional<Instant> timeOf(const AgentSessionRef& ref) { return ref.activityAt ? ref.activityAt : ref.updatedAt; }

// The one candidate with the latest time; a tie there claims nothing.
std::optional<std::size_t> uniqueLatest(const std::vector<AgentSessionRef>& refs,
                                        const std::vector<std::size_t>& candidates) {
  if (candidates.size() == 1) return candidates[0];
  std::optional<std::size_t> best;
  std::optional<Instant> bestTime;
  bool tie = false;
  for (const std::size_t index : candidates) {
    const auto time = timeOf(refs[index]);
    if (!time) continue;
    if (!bestTime || *time > *bestTime) {
      best = index;
      bestTime = time;
      tie = false;
    } else if ((*time <=> *bestTime) == 0) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

bool runsSomething(const TmuxSession& session) {
  return session.paneCommand && !tmuxPaneIsLoginShell(session.paneCommand);
}

std::vector<std::size_t> claimCandidates(const std::vector<AgentSessionRef>& refs, const TmuxSession& session) {
  std::vector<std::size_t> candidates;
  const auto& binding = session.binding;
  if (binding && binding->sessionId) {
    std::set<std::string> runtimeIds;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (!agentBindingMatches(*binding, refs[i])) continue;
      candidates.push_back(i);
      if (refs[i].runtimeId) runtimeIds.insert(*refs[i].runtimeId);
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (enumName(refs[i].agent) != binding->agent || !refs[i].runtimeId) continue;
      if (!runtimeIds.contains(*refs[i].runtimeId)) continue;
      if (std::find(candidates.begin(), candidates.end(), i) == candidates.end()) candidates.push_back(i);
    }
    return candidates;
  }
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (canonicalAgentTmuxName(refs[i]) != session.name) continue;
    if (binding && enumName(refs[i].agent) != binding->agent) continue;
    candidates.push_back(i);
  }
  return candidates;
}

// A login shell in a session made moments ago may be an agent still starting.
bool mayStillBeStarting(const TmuxSession& session, Instant now) {
  const Instant epoch = Instant::fromSecondsSinceEpoch(0);
  if (!(session.created > epoch) || session.created > now) return false;
  return now - session.created <= std::chrono::seconds(90);
}

}  // namespace

std::string agentTmuxSessionName(std::string_view id) { return agentSessionName(id); }

std::string canonicalAgentTmuxName(const AgentSessionRef& ref) {
  return agentTmuxSessionName(ref.runtimeId ? *ref.runtimeId : ref.id);
}

bool agentBindingMatches(const TmuxAgentBinding& binding, const AgentSessionRef& ref) {
  if (binding.agent != enumName(ref.agent) || !binding.sessionId) return false;
  return *binding.sessionId == ref.id || (ref.runtimeId && *binding.sessionId == *ref.runtimeId);
}

bool tmuxPaneIsLoginShell(const std::optional<std::string>& paneCommand) {
  if (!paneCommand) return false;
  const std::string_view command = trimWhiteSpace(*paneCommand);
  return command == "sh" || command == "bash" || command == "zsh" || command == "fish";
}

AgentTmuxTarget AgentTmuxRouting::targetFor(const AgentSessionRef& ref) const {
  const auto found = targets.find(identityOf(ref));
  return found == targets.end() ? AgentTmuxTarget{} : found->second;
}

AgentTmuxRouting resolveAgentTmuxRouting(const std::vector<AgentSessionRef>& refs, bool listingComplete,
                                         const std::vector<TmuxSession>& sessions, Instant now) {
  std::map<std::string, std::size_t> ownerByName;
  std::set<AgentSessionIdentity> contested;
  std::map<std::size_t, std::vector<std::size_t>> liveOwnersOf;
  for (const TmuxSession& session : sessions) {
    const std::vector<std::size_t> candidates = claimCandidates(refs, session);
    const auto owner = uniqueLatest(refs, candidates);
    if (!owner) {
      for (const std::size_t index : candidates) contested.insert(identityOf(refs[index]));
      continue;
    }
    ownerByName[session.name] = *owner;
    if (!runsSomething(session)) continue;
    for (const std::size_t index : candidates) {
      if (index != *owner) liveOwnersOf[index].push_back(*owner);
    }
  }

  AgentTmuxRouting routing;
  for (const auto& [name, index] : ownerByName) routing.sessionsByTmuxName.emplace(name, refs[index]);
  for (std::size_t index = 0; index < refs.size(); ++index) {
    const AgentSessionRef& ref = refs[index];
    const std::string canonical = canonicalAgentTmuxName(ref);
    std::vector<const TmuxSession*> owned;
    std::vector<const TmuxSession*> running;
    for (const TmuxSession& session : sessions) {
      const auto owner = ownerByName.find(session.name);
      if (owner == ownerByName.end() || owner->second != index) continue;
      owned.push_back(&session);
      if (runsSomething(session)) running.push_back(&session);
    }
    const auto exact = [&](const TmuxSession* s) { return s->binding && s->binding->sessionId == ref.id; };
    const auto renamed = [&](const TmuxSession* s) { return s->name != canonical; };
    std::stable_sort(running.begin(), running.end(), [&](const TmuxSession* a, const TmuxSession* b) {
      if (exact(a) != exact(b)) return exact(a);
      if (renamed(a) != renamed(b)) return renamed(a);
      return a->activity > b->activity;
    });
    const bool ambiguous = running.size() >= 2 && exact(running[0]) == exact(running[1]) &&
                           renamed(running[0]) == renamed(running[1]) &&
                           (running[0]->activity <=> running[1]->activity) == 0;
    AgentTmuxTarget target;
    if (!running.empty() && !ambiguous) {
      target.status = AgentTmuxTargetStatus::live;
      target.targetName = running[0]->name;
      routing.targets[identityOf(ref)] = std::move(target);
      continue;
    }
    const bool paneUnknown = std::any_of(owned.begin(), owned.end(), [](auto* s) { return !s->paneCommand; });
    const bool starting = !owned.empty() && running.empty() &&
                          std::all_of(owned.begin(), owned.end(),
                                      [](auto* s) { return tmuxPaneIsLoginShell(s->paneCommand); }) &&
                          std::any_of(owned.begin(), owned.end(), [&](auto* s) { return mayStillBeStarting(*s, now); });
    bool canonicalTaken = false;
    for (const TmuxSession& session : sessions) {
      if (session.name != canonical || !session.binding || tmuxPaneIsLoginShell(session.paneCommand)) continue;
      const auto owner = ownerByName.find(session.name);
      if (owner != ownerByName.end() && owner->second == index) continue;
      const auto& bound = session.binding->sessionId ? session.binding->sessionId : session.binding->runtimeId;
      if ((bound ? agentTmuxSessionName(*bound) : "vc-") != canonical) canonicalTaken = true;
    }
    const bool unknown = ambiguous || contested.contains(identityOf(ref)) || paneUnknown || starting ||
                         canonicalTaken || !listingComplete;
    target.status = unknown ? AgentTmuxTargetStatus::unknown : AgentTmuxTargetStatus::dead;
    if (const auto owners = liveOwnersOf.find(index); owners != liveOwnersOf.end() && owners->second.size() == 1) {
      target.liveTerminalOwner = refs[owners->second[0]];
    }
    routing.targets[identityOf(ref)] = std::move(target);
  }
  return routing;
}

AgentInjectionTarget resolveAgentInjectionTarget(const AgentTmuxRouting& routing, const AgentSessionRef& ref) {
  const AgentTmuxTarget target = routing.targetFor(ref);
  if (target.status == AgentTmuxTargetStatus::live && target.targetName) return {true, true, *target.targetName};
  const bool routed = std::any_of(routing.sessionsByTmuxName.begin(), routing.sessionsByTmuxName.end(),
                                  [&](const auto& entry) {
                                    const AgentSessionRef& owner = entry.second;
                                    return owner.agent == ref.agent &&
                                           (owner.id == ref.id || target.liveTerminalOwner.has_value());
                                  });
  return {routed, false, canonicalAgentTmuxName(ref)};
}

std::vector<CaptureCandidate> buildAgentCaptureCandidates(const std::map<std::string, TmuxAgentBinding>& bindings,
                                                          const std::set<std::string>& existingNames,
                                                          const std::vector<std::string>& recentlyPromptedIds,
                                                          const std::vector<AgentSessionRef>& refs) {
  std::vector<CaptureCandidate> candidates;
  std::set<CaptureCandidate> seen;
  const auto add = [&](const std::string& outputId, const std::string& tmuxName) {
    if (candidates.size() >= kMaxAgentCaptureCandidates || !existingNames.contains(tmuxName)) return;
    CaptureCandidate candidate{outputId, tmuxName};
    if (!seen.insert(candidate).second) return;
    candidates.push_back(std::move(candidate));
  };
  const auto addRef = [&](const AgentSessionRef& ref, const std::string& id) {
    const std::string canonical = agentTmuxSessionName(id);
    add(id, canonical);
    for (const auto& [tmuxName, binding] : bindings) {
      if (tmuxName != canonical && agentBindingMatches(binding, ref)) add(ref.runtimeId.value_or(ref.id), tmuxName);
    }
  };
  for (const AgentSessionRef& ref : refs) {
    if (ref.activityState == SessionActivityState::working) addRef(ref, ref.runtimeId.value_or(ref.id));
  }
  for (const std::string& id : recentlyPromptedIds) add(id, agentTmuxSessionName(id));
  for (const AgentSessionRef& ref : refs) {
    addRef(ref, ref.runtimeId.value_or(ref.id));
    if (ref.runtimeId) addRef(ref, ref.id);
  }
  return candidates;
}

}  // namespace vessa
