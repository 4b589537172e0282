/*
 * Decides from plain values and a passed-in time whether a session is listed, whether its prompt
 * may still be shown and whether its error is old.
 */
#include "domain/session_list/session_reaching.h"

#include <algorithm>

namespace vessa {

bool isListedAgentSession(const std::vector<AgentSessionRef>& refs, AgentKind agent, const std::string& id) {
  // Both must match: the same id under another agent does not count as listed.
  return std::any_of(refs.begin(), refs.end(), [&](const AgentSessionRef& ref) { return ref.agent == agent && ref.id == id; });
}

std::optional<AgentPromptMenu> runtimePromptWithinLease(Instant now, bool hostConnected,
                                                        const std::optional<AgentPromptMenu>& menu,
                                                        const std::optional<AgentSessionRuntimeSnapshot>& runtime,
                                                        const std::optional<AnsweredPromptSuppression>& suppression) {
  if (!hostConnected || !menu || !runtime) return std::nullopt;
  // The lease runs from the time of observation, so a snapshot without one cannot vouch for the
  // menu, nor can one whose presence is unknown.
  if (!runtime->presenceKnown || !runtime->present || !runtime->observedAt) return std::nullopt;
  // A snapshot exactly 90 s old still passes; only an older one ends the lease.
  if (now - *runtime->observedAt > kRuntimePromptLease) return std::nullopt;
  if (answeredPromptSuppressionMatches(suppression, menu)) return std::nullopt;
  return menu;
}

bool isStaleSessionError(const std::optional<Instant>& at, Instant now) {
  return at && now - *at > kStaleSessionError;
}

}  // namespace vessa
