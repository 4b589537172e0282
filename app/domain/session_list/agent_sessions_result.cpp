/*
 * Builds a project's session list from refs and runtime signals, compares such lists and answers
 * questions about them. `refsFromIndex` puts refs in order; `resultFromRefs` takes such a list,
 * corrects each ref against the probe, drops empty shells, splits off spawned sessions and pins
 * those that ask. Runtime data may name a session by its id or its runtime id, so the runtime
 * lookups here try both. `sameAgentSessionsResult` backs the equality operator, and
 * `staleAgentSessionsResult` makes the fallback for a failed round by sharing the old lists.
 */
#include "domain/session_list/agent_sessions_result.h"

#include <algorithm>

#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {

namespace {

constexpr std::string_view kStoppedReason = "Stopped";

std::optional<Instant> activityTime(const AgentSessionRef& ref) { return ref.activityAt ? ref.activityAt : ref.updatedAt; }

const std::string& runtimeOrId(const AgentSessionRef& ref) { return ref.runtimeId ? *ref.runtimeId : ref.id; }

bool eitherId(const AgentSessionRef& ref, const SessionIdSet& ids) {
  return ids.contains(ref.id) || ids.contains(runtimeOrId(ref));
}

bool backgroundLiveOf(const AgentSessionRef& ref, const RuntimeSignals& runtime) {
  if (ref.agent != AgentKind::claude) return false;
  // A tmux terminal is the live owner; the background agent is not.
  if (eitherId(ref, runtime.tmuxTerminalSessionIds)) return false;
  return eitherId(ref, runtime.backgroundLiveSessionIds);
}

// Three answers: true when an active agent terminal was seen, false when the probe has an entry
// for the session but no active agent, none when it has neither. An entry counts even if its menu
// is empty, since only the key is tested.
std::optional<bool> agentActiveOf(const AgentSessionRef& ref, const RuntimeSignals& runtime) {
  if (eitherId(ref, runtime.activeAgentTerminalSessionIds)) return true;
  if (runtime.prompts.contains(ref.id) || runtime.prompts.contains(runtimeOrId(ref))) return false;
  return std::nullopt;
}

// Empty values share one object per type, so only a value with content is copied and allocated.
template <class T>
std::shared_ptr<const T> shareOrEmpty(const T& value) {
  return value.empty() ? detail::sharedEmpty<T>() : std::make_shared<const T>(value);
}

bool sameRefs(const AgentSessionRefList& a, const AgentSessionRefList& b) {
  // Two results holding the same list object, as after a stale copy, are equal without a walk over
  // the elements.
  if (a == b) return true;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(), sameAgentSessionRefContent);
}

template <class Map>
bool sameKeys(const Map& a, const Map& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.first == y.first; });
}

}  // namespace

bool AgentSessionsResult::operator==(const AgentSessionsResult& other) const {
  return sameAgentSessionsResult(this, other);
}

RuntimeSignals runtimeSignalsFrom(const SessionRuntimeProbe& probe,
                                  std::map<std::string, Instant> promptMenuFirstSeen) {
  return RuntimeSignals{.activeAgentTerminalSessionIds = probe.activeAgents,
                        .backgroundLiveSessionIds = probe.backgroundLive,
                        .tmuxTerminalSessionIds = probe.present,
                        .presenceKnown = probe.known,
                        .prompts = probe.prompts,
                        .promptMenuFirstSeen = std::move(promptMenuFirstSeen)};
}

std::vector<AgentSessionRef> refsFromIndex(const SessionIndex& index) {
  std::vector<AgentSessionRef> refs;
  refs.reserve(index.entries.size());
  for (const auto& [key, entry] : index.entries.items()) refs.push_back(entry->ref);
  std::stable_sort(refs.begin(), refs.end(), [](const AgentSessionRef& a, const AgentSessionRef& b) {
    const auto left = activityTime(a);
    const auto right = activityTime(b);
    // With a time missing, only dated before undated counts as earlier in the list; two undated
    // refs tie, and the stable sort keeps them in index order. Times 12:00, none, 13:00 come out
    // as 13:00, 12:00, none.
    if (!left || !right) return left.has_value() && !right.has_value();
    return *left > *right;
  });
  return refs;
}

AgentSessionsResult resultFromRefs(const std::vector<AgentSessionRef>& refs, bool checking,
                                   const CodexSpawnIndex& spawnIndex, bool stale, Instant now,
                                   const RuntimeSignals& runtime) {
  std::vector<AgentSessionRef> listed;
  listed.reserve(refs.size());
  for (const AgentSessionRef& ref : refs) {
    // Reconciling comes before the empty shell test, so that test judges the corrected activity,
    // not the one passed in.
    auto reconciled = reconcileAgentRuntimeActivity(ref, agentActiveOf(ref, runtime), backgroundLiveOf(ref, runtime));
    if (isEmptyShellSession(reconciled, runtime.tmuxTerminalSessionIds, now)) continue;
    listed.push_back(std::move(reconciled));
  }
  auto split = splitSpawned(listed, spawnIndex.threadIds);
  const auto primary = std::make_shared<const std::vector<AgentSessionRef>>(std::move(split.primary));

  AgentSessionsResult result;
  result.activeAgentTerminalSessionIds = shareOrEmpty(runtime.activeAgentTerminalSessionIds);
  result.checking = checking;
  result.presenceKnown = runtime.presenceKnown;
  result.prompts = shareOrEmpty(runtime.prompts);
  result.sessions = pinNeedsInputSessions(primary, runtime.promptMenuFirstSeen, runtime.prompts);
  result.spawnByAgentId = shareOrEmpty(spawnIndex.threadsByAgentId);
  result.spawnByTaskId = shareOrEmpty(spawnIndex.threadByTaskId);
  result.spawned = std::make_shared<const std::vector<AgentSessionRef>>(std::move(split.spawned));
  result.stale = stale;
  result.tmuxTerminalSessionIds = shareOrEmpty(runtime.tmuxTerminalSessionIds);
  return result;
}

AgentSessionRef reconcileAgentRuntimeActivity(const AgentSessionRef& ref, std::optional<bool> agentActive,
                                              bool backgroundLive) {
  AgentSessionRef next = ref.backgroundLive == backgroundLive ? ref : ref.withBackgroundLive(backgroundLive);
  // Only an explicit false ends a working session; none leaves the activity as it was. The reply
  // preview is cleared along with the state, and sessions in other states keep theirs.
  if (agentActive == false && next.activityState == SessionActivityState::working) {
    next.activityState = SessionActivityState::completed;
    next.activityReason = std::string(kStoppedReason);
    next.replyPreview.reset();
  }
  return next;
}

SpawnSplit splitSpawned(const std::vector<AgentSessionRef>& refs, const std::set<std::string>& spawnedIds) {
  // The ref's own mark or the set of spawned ids is enough. The set is searched by session id
  // only, not by runtime id.
  SpawnSplit split;
  for (const AgentSessionRef& ref : refs) {
    (ref.spawnedByAgent || spawnedIds.contains(ref.id) ? split.spawned : split.primary).push_back(ref);
  }
  return split;
}

std::vector<AgentSessionRef> stampSpawnedByAgent(std::vector<AgentSessionRef> refs,
                                                 const std::set<std::string>& spawnedIds) {
  for (AgentSessionRef& ref : refs) {
    // Marks are only added: a ref already marked stays so even when its id is not in the set.
    if (!ref.spawnedByAgent && spawnedIds.contains(ref.id)) ref.spawnedByAgent = true;
  }
  return refs;
}

std::vector<std::string> adjacentSessionIds(const std::vector<std::string>& orderedIds,
                                            const std::vector<std::string>& selectedIds) {
  const std::set<std::string> selected(selectedIds.begin(), selectedIds.end());
  std::vector<std::string> adjacent;
  // With a, b, c, d in the list and b, c selected, b offers a and c, and c offers b and d; the
  // selected ones are refused and the result is a, d. A neighbour shared by two selected ids is
  // added once.
  auto add = [&](const std::string& id) {
    if (selected.contains(id) || std::ranges::find(adjacent, id) != adjacent.end()) return;
    adjacent.push_back(id);
  };
  for (const std::string& id : selectedIds) {
    const auto found = std::ranges::find(orderedIds, id);
    if (found == orderedIds.end()) continue;
    // Both ends are checked first, since stepping before the first element or reading past the
    // last is undefined.
    if (found != orderedIds.begin()) add(*std::prev(found));
    if (std::next(found) != orderedIds.end()) add(*std::next(found));
  }
  return adjacent;
}

std::vector<AgentSessionRef> applyLaunchModelHints(std::vector<AgentSessionRef> refs,
                                                   const std::map<std::string, std::string>& hints) {
  if (hints.empty()) return refs;
  for (AgentSessionRef& ref : refs) {
    if (ref.model) continue;
    if (const auto hint = hints.find(ref.id); hint != hints.end()) ref.model = hint->second;
  }
  return refs;
}

bool sameAgentSessionsResult(const AgentSessionsResult* left, const AgentSessionsResult& right) {
  if (left == &right) return true;
  if (!left) return false;
  const AgentSessionsResult& a = *left;
  const AgentSessionsResult& b = right;
  // Flags, sizes and keys are compared before the contents of refs and menus, so a difference
  // there ends the call before the longer comparisons.
  if (a.stale != b.stale || a.checking != b.checking || a.presenceKnown != b.presenceKnown) return false;
  if (a.sessions->size() != b.sessions->size() || a.spawned->size() != b.spawned->size()) return false;
  if (*a.tmuxTerminalSessionIds != *b.tmuxTerminalSessionIds) return false;
  if (*a.activeAgentTerminalSessionIds != *b.activeAgentTerminalSessionIds) return false;
  if (!sameKeys(*a.prompts, *b.prompts) || !sameKeys(*a.spawnByAgentId, *b.spawnByAgentId) ||
      !sameKeys(*a.spawnByTaskId, *b.spawnByTaskId)) {
    return false;
  }
  if (!sameRefs(a.sessions, b.sessions) || !sameRefs(a.spawned, b.spawned)) return false;
  // The second range has no end given; the key check above has already shown both maps to have
  // equal length and the same keys in order.
  if (!std::equal(a.prompts->begin(), a.prompts->end(), b.prompts->begin(),
                  [](const auto& x, const auto& y) { return sameAgentPromptMenu(x.second, y.second); })) {
    return false;
  }
  return *a.spawnByAgentId == *b.spawnByAgentId && *a.spawnByTaskId == *b.spawnByTaskId;
}

AgentSessionsResult staleAgentSessionsResult(const AgentSessionsResult& result) {
  // Fields not set here keep their defaults: no prompts, empty terminal sets, presence unknown and
  // not checking.
  AgentSessionsResult stale;
  stale.sessions = result.sessions;
  stale.spawnByAgentId = result.spawnByAgentId;
  stale.spawnByTaskId = result.spawnByTaskId;
  stale.spawned = result.spawned;
  stale.stale = true;
  return stale;
}

AgentRuntimeStatus agentRuntimeStatus(const AgentSessionsResult* result, const AgentSessionRef& ref) {
  if (!result || result->stale || result->checking) return AgentRuntimeStatus::checking;
  if (eitherId(ref, *result->activeAgentTerminalSessionIds)) return AgentRuntimeStatus::running;
  // An active terminal was ruled out above, so an entry here, even without a menu, means the
  // session was probed and its agent was not seen. With no entry the status stays open.
  if (result->prompts->contains(ref.id) || result->prompts->contains(runtimeOrId(ref))) {
    return AgentRuntimeStatus::stopped;
  }
  return AgentRuntimeStatus::checking;
}

}  // namespace vessa
