#include "state/agent_control/pending_model_overrides.h"

#include "core/providers/provider_container.h"

namespace vessa {

void PendingModelOverridesNotifier::record(const AgentSessionKey& key, std::string model, std::string effort) {
  auto observed = lastObservedAt_.find(key);
  auto next = state();
  next[key] = PendingModelOverride{std::move(model), std::move(effort),
                                   observed == lastObservedAt_.end() ? std::nullopt : observed->second};
  setState(std::move(next));
}

std::optional<std::string> PendingModelOverridesNotifier::modelFor(const AgentSessionKey& key) const {
  auto found = state().find(key);
  if (found == state().end()) return std::nullopt;
  return found->second.model;
}

std::optional<std::string> PendingModelOverridesNotifier::consume(const AgentSessionKey& key) {
  auto model = modelFor(key);
  if (!model) return std::nullopt;
  auto next = state();
  next.erase(key);
  setState(std::move(next));
  return model;
}

void PendingModelOverridesNotifier::clearIfConfirmed(const AgentSessionKey& key, std::optional<Instant> modelAt,
                                                     std::optional<Instant> modelReceiptAt) {
  auto observed = modelAt && modelReceiptAt ? std::max(*modelAt, *modelReceiptAt) : modelAt ? modelAt : modelReceiptAt;
  lastObservedAt_[key] = observed;
  auto found = state().find(key);
  if (found == state().end() || !observed) return;
  const auto& baseline = found->second.baselineObservedAt;
  if (baseline && *observed <= *baseline) return;
  auto next = state();
  next.erase(key);
  setState(std::move(next));
}

void consumeAppliedModelPin(ProviderContainer& container, const AgentSessionKey& key,
                            const AgentInjectOutcome& outcome, const std::optional<std::string>& pinnedModel) {
  auto delivered = std::get_if<InjectDelivered>(&outcome);
  if (!pinnedModel || !delivered || !delivered->carriedResumeModel) return;
  container.read(pendingModelOverridesProvider.notifier())->consume(key);
}

const NotifierProvider<PendingModelOverridesNotifier> pendingModelOverridesProvider("pendingModelOverrides");

}  // namespace vessa
