/*
 * Turns raw marker probes into compaction observations and publishes a new state map only when a
 * key's observation changes. The last marker and the probe time are kept outside the state, so a
 * repeated probe does not notify watchers.
 */
#include "state/observation/agent_compaction_notifier.h"

#include "core/async/event_loop.h"

namespace vessa {

void AgentCompactionNotifier::record(const AgentLiveKey& key, Instant hostNow,
                                     const std::optional<std::string>& marker) {
  const Instant localNow = EventLoop::current().clock().now();
  // Stored before the early returns, so a probe that changes nothing still counts as seen.
  observedAt_.insert_or_assign(key, localNow);
  const auto last = lastMarkers_.find(key);
  const std::optional<std::string> previous = last == lastMarkers_.end() ? std::nullopt : last->second;
  if (marker == previous) return;
  lastMarkers_.insert_or_assign(key, marker);
  const std::optional<CompactionObservation> observation =
      marker ? parseCompactionMarker(*marker, hostNow, localNow) : std::nullopt;
  // A missing entry reads as no observation, as a cleared one does.
  const auto entry = state().find(key);
  // Different marker texts can yield an equal observation, which needs no notification.
  if ((entry == state().end() ? std::nullopt : entry->second) == observation) return;
  AgentCompactions next = state();
  next.insert_or_assign(key, observation);
  setState(std::move(next));
}

void AgentCompactionNotifier::clear(const AgentLiveKey& key) {
  // With the marker forgotten, the same text is parsed afresh if the key is recorded again.
  lastMarkers_.erase(key);
  observedAt_.erase(key);
  if (!state().contains(key)) return;
  AgentCompactions next = state();
  next.erase(key);
  setState(std::move(next));
}

std::optional<Instant> AgentCompactionNotifier::observedAt(const AgentLiveKey& key) const {
  const auto found = observedAt_.find(key);
  if (found == observedAt_.end()) return std::nullopt;
  return found->second;
}

const NotifierProvider<AgentCompactionNotifier> agentCompactionProvider("agentCompaction");

}  // namespace vessa
