/*
 * Keeps the latest status line, turn and context pressure per agent key, and replaces the state
 * map only when a value differs. Read times live beside the state, so an unchanged read refreshes
 * the age that turnFor checks without notifying watchers.
 */
#include "state/observation/agent_live_status.h"

#include <utility>

#include "core/async/event_loop.h"
#include "domain/observation/agent_live_status.h"

namespace vessa {

void AgentLiveStatusNotifier::record(const AgentLiveKey& key, std::optional<AgentStatusLine> statusLine,
                                     std::optional<Instant> at, std::optional<AgentTurnState> turn) {
  const Instant when = at.value_or(EventLoop::current().clock().now());
  observedAt_.insert_or_assign(key, when);
  const auto found = state().find(key);
  // An unchanged read ends here with observedAt_ already moved, while the stored observation keeps
  // its older time.
  if (found != state().end() && found->second.statusLine == statusLine && sameTurn(found->second.turn, turn)) return;
  AgentLiveStatuses next = state();
  next.insert_or_assign(key, AgentLiveStatusObservation{std::move(turn), std::move(statusLine), when});
  setState(std::move(next));
}

void AgentLiveStatusNotifier::forget(const AgentLiveKey& key) {
  observedAt_.erase(key);
  if (!state().contains(key)) return;
  AgentLiveStatuses next = state();
  next.erase(key);
  setState(std::move(next));
}

std::optional<Instant> AgentLiveStatusNotifier::lastObservedAt(const AgentLiveKey& key) const {
  const auto found = observedAt_.find(key);
  if (found == observedAt_.end()) return std::nullopt;
  return found->second;
}

std::optional<AgentTurnState> AgentLiveStatusNotifier::turnFor(const AgentLiveKey& key, Instant now) const {
  const auto found = state().find(key);
  const auto at = lastObservedAt(key);
  // Age is measured from the last read, not from the last change, so a long turn stays valid while
  // reads continue. A read exactly 30 seconds old still counts; an older one yields no turn.
  if (found == state().end() || !at || now - *at > kTurnFreshness) return std::nullopt;
  return found->second.turn;
}

void AgentContextPressureNotifier::record(const AgentLiveKey& key, const std::optional<ContextPressure>& pressure) {
  const auto found = state().find(key);
  // A first read without pressure passes this check because the key is missing, so it is stored as
  // an entry holding none.
  if (found != state().end() && found->second == pressure) return;
  AgentContextPressures next = state();
  next.insert_or_assign(key, pressure);
  setState(std::move(next));
}

const NotifierProvider<AgentLiveStatusNotifier> agentLiveStatusProvider("agentLiveStatus");
const NotifierProvider<AgentContextPressureNotifier> agentContextPressureProvider("agentContextPressure");

}  // namespace vessa
