/*
 * Splits the sessions into those with an open prompt and the rest, sorts the first group by when
 * the question was asked, and joins the two in a new list. Both groups hold pointers into the
 * input list until the final copy, so the input, which must not be null, stays untouched.
 */
#include "domain/session_list/session_list_order.h"

#include <algorithm>

namespace vessa {

namespace {

constexpr std::string_view kWaitingReason = "Waiting on your answer";

bool needsInput(const AgentSessionRef& ref, const std::map<std::string, std::optional<AgentPromptMenu>>& prompts) {
  // An entry under the session's own id settles the matter even when it holds no menu; the runtime
  // id is consulted only when there is no such entry.
  if (const auto byId = prompts.find(ref.id); byId != prompts.end()) return byId->second.has_value();
  if (!ref.runtimeId) return false;
  const auto byRuntime = prompts.find(*ref.runtimeId);
  return byRuntime != prompts.end() && byRuntime->second.has_value();
}

std::optional<Instant> askedAt(const AgentSessionRef& ref, const std::map<std::string, Instant>& firstSeen) {
  // The ref's own time is trusted first only while its reason says it waits. Otherwise that time
  // may belong to other activity, so the first sighting of the menu comes before it.
  if (ref.activityState == SessionActivityState::working && ref.activityReason == kWaitingReason && ref.activityAt) {
    return ref.activityAt;
  }
  if (const auto seen = firstSeen.find(ref.id); seen != firstSeen.end()) return seen->second;
  if (const auto seen = firstSeen.find(ref.runtimeId.value_or(ref.id)); seen != firstSeen.end()) return seen->second;
  if (ref.activityAt) return ref.activityAt;
  return ref.updatedAt;
}

}  // namespace

AgentSessionRefList pinNeedsInputSessions(const AgentSessionRefList& sessions,
                                          const std::map<std::string, Instant>& promptFirstSeen,
                                          const std::map<std::string, std::optional<AgentPromptMenu>>& prompts) {
  std::vector<std::pair<std::optional<Instant>, const AgentSessionRef*>> waiting;
  std::vector<const AgentSessionRef*> rest;
  for (const AgentSessionRef& ref : *sessions) {
    if (needsInput(ref, prompts)) {
      waiting.emplace_back(askedAt(ref, promptFirstSeen), &ref);
    } else {
      rest.push_back(&ref);
    }
  }
  if (waiting.empty()) return sessions;
  std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
    // Sessions with a time go before those without. Two without a time compare as equal, which
    // keeps the ordering valid for the sort and leaves them in list order.
    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
    return *a.first > *b.first;
  });
  auto ordered = std::make_shared<std::vector<AgentSessionRef>>();
  ordered->reserve(sessions->size());
  for (const auto& [at, ref] : waiting) ordered->push_back(*ref);
  for (const AgentSessionRef* ref : rest) ordered->push_back(*ref);
  return ordered;
}

}  // namespace vessa
