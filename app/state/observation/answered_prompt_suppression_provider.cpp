/*
 * Keeps one answered menu per session as a time and a fingerprint, and replaces the whole map on a
 * change so that watchers are notified. The prompt poll publishes and clears single entries, while
 * reconcileAnsweredSuppressions clears those that a host probe settles.
 */
#include "state/observation/answered_prompt_suppression_provider.h"

#include <optional>

namespace vessa {

void AnsweredPromptSuppressionNotifier::publish(const AgentSessionKey& key, const AgentPromptMenu& menu,
                                                Instant answeredAt) {
  AnsweredPromptSuppressions next = state();
  next.insert_or_assign(key, AnsweredPromptSuppression{answeredAt.toUtc(), agentPromptFingerprint(menu)});
  setState(std::move(next));
}

void AnsweredPromptSuppressionNotifier::clear(const AgentSessionKey& key) { clear(std::vector{key}); }

void AnsweredPromptSuppressionNotifier::clear(const std::vector<AgentSessionKey>& keys) {
  // The map is copied at the first key found, and later keys are looked up in that copy. A
  // duplicate key is thus skipped, and without a hit there is no setState.
  std::optional<AnsweredPromptSuppressions> next;
  for (const AgentSessionKey& key : keys) {
    if (!(next ? *next : state()).contains(key)) continue;
    if (!next) next = state();
    next->erase(key);
  }
  if (next) setState(std::move(*next));
}

void reconcileAnsweredSuppressions(AnsweredPromptSuppressionNotifier& notifier,
                                   const std::vector<AgentSessionRef>& refs, const SessionRuntimeProbe& probe,
                                   std::string_view hostId) {
  notifier.clear(answeredSuppressionsToClear(notifier.state(), refs, probe, hostId));
}

const NotifierProvider<AnsweredPromptSuppressionNotifier> answeredPromptSuppressionProvider(
    "answeredPromptSuppression");

}  // namespace vessa
