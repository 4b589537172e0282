/*
 * Works out which agent session owns which tmux session, and from that where input for an agent
 * session should go. An index over the refs gives the candidates for a tmux session and the latest
 * candidate claims it. The claims are then read from the side of the refs, to grade each one live,
 * unknown or dead. Owners and candidates are passed around as positions in one ref list, so that
 * list must stay unchanged during a resolution. Choosing an injection target needs a finished
 * routing, while the capture list is built straight from bindings, existing names and refs.
 */
#include "domain/observation/agent_tmux_routing.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/text/text_trim.h"
#include "domain/host_sessions/tmux_launch.h"

namespace vessa {
namespace {

AgentSessionIdentity identityOf(const AgentSessionRef& ref) { return {ref.agent, ref.id}; }

// The update time stands in only when there is no activity time; with neither, the ref has no time
// to compare.
std::optional<Instant> timeOf(const AgentSessionRef& ref) { return ref.activityAt ? ref.activityAt : ref.updatedAt; }

using RefViews = std::span<const AgentSessionRef* const>;

// The one candidate with the latest time; a tie there claims nothing.
std::optional<std::size_t> uniqueLatest(RefViews refs, const std::vector<std::size_t>& candidates) {
  // A lone candidate wins even without a time. Among several, those without a time can neither win
  // nor tie, and if none has one nobody wins.
  if (candidates.size() == 1) return candidates[0];
  std::optional<std::size_t> best;
  std::optional<Instant> bestTime;
  bool tie = false;
  for (const std::size_t index : candidates) {
    const auto time = timeOf(*refs[index]);
    if (!time) continue;
    if (!bestTime || *time > *bestTime) {
      best = index;
      bestTime = time;
      // A strictly later time clears an earlier tie: times 5, 5, 7 pick the third candidate, while
      // 5, 7, 7 pick none.
      tie = false;
    } else if ((*time <=> *bestTime) == 0) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

// A pane whose command is unknown does not count as running, which is why the command is checked
// for presence before the shell test.
bool runsSomething(const TmuxSession& session) {
  return session.paneCommand && !tmuxPaneIsLoginShell(session.paneCommand);
}

using NameKey = std::pair<std::string_view, std::string_view>;

struct NameKeyHash {
  std::size_t operator()(const NameKey& key) const {
    const std::size_t first = std::hash<std::string_view>{}(key.first);
    return first ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
  }
};

// Every lookup the claims of `sessions` need, built once so a listing costs
// one pass over the refs instead of one per tmux session. Only the ids and
// names the sessions ask for are indexed: a project lists far more refs than
// tmux sessions. Runtime ids are all indexed, since siblings are asked for by
// the runtime ids of candidates. Indices stay in ref order.
class ClaimIndex {
 public:
  // The lookup keys are views of strings held by the sessions and refs, so both must outlive the
  // index. The sessions are read first, because what they ask for decides which refs get indexed.
  ClaimIndex(RefViews refs, const std::vector<TmuxSession>& sessions) : refs_(refs) {
    std::unordered_set<NameKey, NameKeyHash> askedIds;
    std::unordered_set<std::string_view> askedNames;
    bool namesCanMatch = false;
    for (const TmuxSession& session : sessions) {
      if (session.binding && session.binding->sessionId) {
        // A binding with a session id is looked up by that id alone; the tmux name matters only
        // for sessions without one.
        askedIds.emplace(session.binding->agent, *session.binding->sessionId);
      } else {
        askedNames.insert(session.name);
        // A canonical name always has this prefix, so other names need no
        // canonical name worked out per ref.
        namesCanMatch = namesCanMatch || session.name.starts_with("vc-");
      }
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const AgentSessionRef& ref = *refs[i];
      const std::string_view agent = enumName(ref.agent);
      if (askedIds.contains(NameKey{agent, ref.id})) byAgentId_[{agent, ref.id}].push_back(i);
      if (ref.runtimeId) byAgentRuntimeId_[{agent, *ref.runtimeId}].push_back(i);
      if (!namesCanMatch) continue;
      std::string canonical = canonicalAgentTmuxName(ref);
      if (const auto asked = askedNames.find(canonical); asked != askedNames.end()) {
        // The key is the view found in askedNames, not one of the local canonical string, which
        // dies at the end of this pass and would leave the map with a dangling key.
        byCanonicalName_[*asked].push_back(i);
      }
    }
  }

  // Returns the refs that may claim the session, without duplicates. For a bound session the
  // direct matches come first and their siblings follow, so the whole list need not be in
  // ascending order.
  std::vector<std::size_t> candidatesFor(const TmuxSession& session) const {
    std::vector<std::size_t> candidates;
    const auto& binding = session.binding;
    if (binding && binding->sessionId) {
      const NameKey key{binding->agent, *binding->sessionId};
      append(candidates, byAgentId_, key);
      append(candidates, byAgentRuntimeId_, key);
      // A ref whose id equals its runtime id is found by both lookups. Removing repeats keeps it
      // from tying with itself in uniqueLatest, and the sorting is needed by the binary search
      // below.
      sortUnique(candidates);
      // Refs sharing a runtime id with a bound one are the same agent process.
      std::vector<std::size_t> siblings;
      for (const std::size_t index : candidates) {
        if (refs_[index]->runtimeId) append(siblings, byAgentRuntimeId_, {binding->agent, *refs_[index]->runtimeId});
      }
      sortUnique(siblings);
      // The sorted prefix is fixed before siblings are appended, so the search never runs over the
      // unsorted tail. Matches {2, 5} with siblings {2, 3, 5} give {2, 5, 3}.
      const std::size_t bound = candidates.size();
      for (const std::size_t index : siblings) {
        if (!std::binary_search(candidates.begin(), candidates.begin() + bound, index)) candidates.push_back(index);
      }
      return candidates;
    }
    const auto named = byCanonicalName_.find(session.name);
    if (named == byCanonicalName_.end()) return candidates;
    for (const std::size_t index : named->second) {
      // A binding without a session id still names the agent, which rules out refs of other agents
      // that share the canonical name.
      if (binding && enumName(refs_[index]->agent) != binding->agent) continue;
      candidates.push_back(index);
    }
    return candidates;
  }

 private:
  using IndicesByKey = std::unordered_map<NameKey, std::vector<std::size_t>, NameKeyHash>;

  static void append(std::vector<std::size_t>& into, const IndicesByKey& from, const NameKey& key) {
    const auto found = from.find(key);
    if (found != from.end()) into.insert(into.end(), found->second.begin(), found->second.end());
  }

  static void sortUnique(std::vector<std::size_t>& indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  }

  RefViews refs_;
  IndicesByKey byAgentId_;
  IndicesByKey byAgentRuntimeId_;
  // Keyed by views of the sessions' names.
  std::unordered_map<std::string_view, std::vector<std::size_t>> byCanonicalName_;
};

// A login shell in a session made moments ago may be an agent still starting.
bool mayStillBeStarting(const TmuxSession& session, Instant now) {
  const Instant epoch = Instant::fromSecondsSinceEpoch(0);
  // A creation time at or before the epoch, or later than now, says nothing about age and is not
  // taken as recent. Exactly 90 seconds still counts, 91 does not.
  if (!(session.created > epoch) || session.created > now) return false;
  return now - session.created <= std::chrono::seconds(90);
}

}  // namespace

std::string agentTmuxSessionName(std::string_view id) { return agentSessionName(id); }

// The runtime id takes precedence, so refs that share one also share a canonical name.
std::string canonicalAgentTmuxName(const AgentSessionRef& ref) {
  return agentTmuxSessionName(ref.runtimeId ? *ref.runtimeId : ref.id);
}

// The agent must agree, and the bound id may be either the ref's own id or its runtime id. A
// binding without a session id matches nothing here.
bool agentBindingMatches(const TmuxAgentBinding& binding, const AgentSessionRef& ref) {
  if (binding.agent != enumName(ref.agent) || !binding.sessionId) return false;
  return *binding.sessionId == ref.id || (ref.runtimeId && *binding.sessionId == *ref.runtimeId);
}

// An unknown command gives false, so a false result alone does not prove that a program is
// running.
bool tmuxPaneIsLoginShell(const std::optional<std::string>& paneCommand) {
  if (!paneCommand) return false;
  const std::string_view command = trimWhiteSpace(*paneCommand);
  return command == "sh" || command == "bash" || command == "zsh" || command == "fish";
}

// A ref that was not part of the resolution gets a default-constructed target, not an error.
AgentTmuxTarget AgentTmuxRouting::targetFor(const AgentSessionRef& ref) const {
  const auto found = targets.find(identityOf(ref));
  return found == targets.end() ? AgentTmuxTarget{} : found->second;
}

namespace {

// Numbers here are positions in the ref list. contested holds the candidates of sessions nobody
// could claim, and liveOwnersOf maps a losing candidate to the winners of the running sessions it
// lost.
struct Claims {
  std::map<std::string, std::size_t> ownerByName;
  std::set<AgentSessionIdentity> contested;
  std::map<std::size_t, std::vector<std::size_t>> liveOwnersOf;
};

// The owner of each tmux session name; with `forTargets` also the ties and
// the live sessions of other candidates, which only the targets read.
Claims claimTmuxSessions(RefViews refs, const std::vector<TmuxSession>& sessions, bool forTargets) {
  const ClaimIndex index(refs, sessions);
  Claims claims;
  for (const TmuxSession& session : sessions) {
    const std::vector<std::size_t> candidates = index.candidatesFor(session);
    const auto owner = uniqueLatest(refs, candidates);
    // There is no owner when there are no candidates, when the latest time is shared, or when
    // several candidates all lack a time. In the last two cases all of them become contested,
    // which later keeps them from being called dead.
    if (!owner) {
      if (!forTargets) continue;
      for (const std::size_t candidate : candidates) claims.contested.insert(identityOf(*refs[candidate]));
      continue;
    }
    // Assignment, not emplace: among claimed sessions with the same name the last one in the
    // listing decides the owner.
    claims.ownerByName[session.name] = *owner;
    if (!forTargets || !runsSomething(session)) continue;
    for (const std::size_t candidate : candidates) {
      if (candidate != *owner) claims.liveOwnersOf[candidate].push_back(*owner);
    }
  }
  return claims;
}

}  // namespace

// The pointers refer into refs, so they are valid only while that vector lives and is not resized.
std::vector<const AgentSessionRef*> agentSessionRefViews(const std::vector<AgentSessionRef>& refs) {
  std::vector<const AgentSessionRef*> views;
  views.reserve(refs.size());
  for (const AgentSessionRef& ref : refs) views.push_back(&ref);
  return views;
}

std::map<std::string, AgentSessionRef> claimedAgentTmuxSessions(std::span<const AgentSessionRef* const> refs,
                                                                const std::vector<TmuxSession>& sessions) {
  std::map<std::string, AgentSessionRef> claimed;
  // The range keeps the whole temporary result alive for the loop, because it binds to a member of
  // it.
  for (const auto& [name, owner] : claimTmuxSessions(refs, sessions, false).ownerByName) {
    claimed.emplace(name, *refs[owner]);
  }
  return claimed;
}

AgentTmuxRouting resolveAgentTmuxRouting(const std::vector<AgentSessionRef>& refs, bool listingComplete,
                                         const std::vector<TmuxSession>& sessions, Instant now) {
  // The temporary list of pointers ends with this statement. That is fine because the claims keep
  // positions, not pointers into that list.
  auto [ownerByName, contested, liveOwnersOf] = claimTmuxSessions(agentSessionRefViews(refs), sessions, true);

  // A later session of the same name takes the name's owner, so every session
  // of that name counts as owned by the last claimant, in listing order.
  std::vector<std::vector<const TmuxSession*>> ownedBy(refs.size());
  std::unordered_map<std::string_view, std::vector<const TmuxSession*>> sessionsByName;
  for (const TmuxSession& session : sessions) {
    sessionsByName[session.name].push_back(&session);
    const auto owner = ownerByName.find(session.name);
    if (owner != ownerByName.end()) ownedBy[owner->second].push_back(&session);
  }

  AgentTmuxRouting routing;
  for (const auto& [name, owner] : ownerByName) routing.sessionsByTmuxName.emplace(name, refs[owner]);
  for (std::size_t refIndex = 0; refIndex < refs.size(); ++refIndex) {
    const AgentSessionRef& ref = refs[refIndex];
    const std::string canonical = canonicalAgentTmuxName(ref);
    const std::vector<const TmuxSession*>& owned = ownedBy[refIndex];
    std::vector<const TmuxSession*> running;
    for (const TmuxSession* session : owned) {
      if (runsSomething(*session)) running.push_back(session);
    }
    // True for a binding to this very ref, as opposed to one that reached it through a shared
    // runtime id.
    const auto exact = [&](const TmuxSession* s) { return s->binding && s->binding->sessionId == ref.id; };
    const auto renamed = [&](const TmuxSession* s) { return s->name != canonical; };
    // Prefers a session bound to this ref's own id, then one whose name differs from the canonical
    // one, then the most recently active. An exact match with old activity therefore beats a
    // fresher session that came by runtime id.
    std::stable_sort(running.begin(), running.end(), [&](const TmuxSession* a, const TmuxSession* b) {
      if (exact(a) != exact(b)) return exact(a);
      if (renamed(a) != renamed(b)) return renamed(a);
      return a->activity > b->activity;
    });
    // After sorting, comparing the first two is enough: if they are equal on all three criteria,
    // there is no ground to pick either and the ref is not reported live.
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
    // All owned panes must sit at a login shell and at least one must be recent. Without this, an
    // agent launched seconds ago would be graded dead before its program appears.
    const bool starting = !owned.empty() && running.empty() &&
                          std::all_of(owned.begin(), owned.end(),
                                      [](auto* s) { return tmuxPaneIsLoginShell(s->paneCommand); }) &&
                          std::any_of(owned.begin(), owned.end(), [&](auto* s) { return mayStillBeStarting(*s, now); });
    // Set when a session with this ref's canonical name is bound to something else and is not at a
    // login shell. The name then says nothing certain about this ref.
    bool canonicalTaken = false;
    if (const auto named = sessionsByName.find(canonical); named != sessionsByName.end()) {
      for (const TmuxSession* session : named->second) {
        if (!session->binding || tmuxPaneIsLoginShell(session->paneCommand)) continue;
        const auto owner = ownerByName.find(session->name);
        if (owner != ownerByName.end() && owner->second == refIndex) continue;
        const auto& bound = session->binding->sessionId ? session->binding->sessionId : session->binding->runtimeId;
        // A session id takes precedence over a runtime id. A binding with neither is compared as
        // the bare prefix, so it counts as foreign to any canonical name longer than that.
        if ((bound ? agentTmuxSessionName(*bound) : "vc-") != canonical) canonicalTaken = true;
      }
    }
    // Dead is reported only when no doubt is left; an incomplete listing alone is enough to make
    // every ref that is not live unknown.
    const bool unknown = ambiguous || contested.contains(identityOf(ref)) || paneUnknown || starting ||
                         canonicalTaken || !listingComplete;
    target.status = unknown ? AgentTmuxTargetStatus::unknown : AgentTmuxTargetStatus::dead;
    // Set only for a single recorded winner. Entries are added per running session, so one winner
    // holding two of them also leaves this empty.
    if (const auto owners = liveOwnersOf.find(refIndex); owners != liveOwnersOf.end() && owners->second.size() == 1) {
      target.liveTerminalOwner = refs[owners->second[0]];
    }
    routing.targets[identityOf(ref)] = std::move(target);
  }
  return routing;
}

// A live target yields its actual tmux name with both flags set. Otherwise the name is the
// canonical one, the second flag is false, and the first tells whether the routing holds a
// matching claim.
AgentInjectionTarget resolveAgentInjectionTarget(const AgentTmuxRouting& routing, const AgentSessionRef& ref) {
  const AgentTmuxTarget target = routing.targetFor(ref);
  if (target.status == AgentTmuxTargetStatus::live && target.targetName) return {true, true, *target.targetName};
  const bool routed = std::any_of(routing.sessionsByTmuxName.begin(), routing.sessionsByTmuxName.end(),
                                  [&](const auto& entry) {
                                    const AgentSessionRef& owner = entry.second;
                                    // Normally the claim must be this ref's own. With a live
                                    // terminal owner, a claim by any ref of the same agent is
                                    // enough.
                                    return owner.agent == ref.agent &&
                                           (owner.id == ref.id || target.liveTerminalOwner.has_value());
                                  });
  return {routed, false, canonicalAgentTmuxName(ref)};
}

// Builds the list in order of priority, since the cap cuts off whatever comes last: working refs,
// then recently prompted ids, then all refs.
std::vector<CaptureCandidate> buildAgentCaptureCandidates(const std::map<std::string, TmuxAgentBinding>& bindings,
                                                          const std::set<std::string>& existingNames,
                                                          const std::vector<std::string>& recentlyPromptedIds,
                                                          const std::vector<AgentSessionRef>& refs) {
  std::vector<CaptureCandidate> candidates;
  std::set<CaptureCandidate> seen;
  const auto add = [&](const std::string& outputId, const std::string& tmuxName) {
    if (candidates.size() >= kMaxAgentCaptureCandidates || !existingNames.contains(tmuxName)) return;
    CaptureCandidate candidate{outputId, tmuxName};
    // Duplicates are judged on the pair, so one tmux session may appear again under a different
    // output id.
    if (!seen.insert(candidate).second) return;
    candidates.push_back(std::move(candidate));
  };
  const auto addRef = [&](const AgentSessionRef& ref, const std::string& id) {
    const std::string canonical = agentTmuxSessionName(id);
    add(id, canonical);
    for (const auto& [tmuxName, binding] : bindings) {
      // Sessions bound to the ref under another name are listed with the runtime id if there is
      // one, whichever id was passed in. The canonical name is skipped because it was offered just
      // above.
      if (tmuxName != canonical && agentBindingMatches(binding, ref)) add(ref.runtimeId.value_or(ref.id), tmuxName);
    }
  };
  for (const AgentSessionRef& ref : refs) {
    if (ref.activityState == SessionActivityState::working) addRef(ref, ref.runtimeId.value_or(ref.id));
  }
  for (const std::string& id : recentlyPromptedIds) add(id, agentTmuxSessionName(id));
  // Repeats from the first pass are dropped by add. A ref with id "a" and runtime id "r" is
  // offered under the name for "r" first and then under the one for "a", so a session named after
  // either id can be found.
  for (const AgentSessionRef& ref : refs) {
    addRef(ref, ref.runtimeId.value_or(ref.id));
    if (ref.runtimeId) addRef(ref, ref.id);
  }
  return candidates;
}

}  // namespace vessa
