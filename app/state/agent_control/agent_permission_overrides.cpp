#include "state/agent_control/agent_permission_overrides.h"

#include "core/async/event_loop.h"

namespace vessa {

bool agentPermissionOverrideIsActive(const AgentPermissionOverride& override) {
  if (!override.expires) return true;
  return EventLoop::current().clock().localNow() < override.at + kPermissionOverrideLifetime;
}

void AgentPermissionOverridesNotifier::record(const AgentSessionKey& key, Fields fields) {
  auto at = EventLoop::current().clock().localNow();
  auto next = state();
  next.insert_or_assign(key, AgentPermissionOverride{std::move(fields.permissionMode), std::move(fields.sandboxPolicy),
                                                     std::move(fields.approvalPolicy), at, fields.expires});
  setState(std::move(next));
  expiryTimers_.erase(key);
  if (fields.expires) {
    expiryTimers_[key] = Timer::oneShot(kPermissionOverrideLifetime, [this, key, at] { removeIfRecordedAt(key, at); });
  }
}

void AgentPermissionOverridesNotifier::clearIfConfirmed(const AgentSessionKey& key,
                                                        std::optional<Instant> permissionAt) {
  auto found = state().find(key);
  if (found == state().end() || !permissionAt || *permissionAt < found->second.at) return;
  auto next = state();
  next.erase(key);
  setState(std::move(next));
}

void AgentPermissionOverridesNotifier::removeIfRecordedAt(const AgentSessionKey& key, Instant at) {
  auto found = state().find(key);
  if (found == state().end() || !found->second.at.isAtSameMomentAs(at)) return;
  auto next = state();
  next.erase(key);
  setState(std::move(next));
}

const NotifierProvider<AgentPermissionOverridesNotifier> agentPermissionOverridesProvider(
    "agentPermissionOverrides");

}  // namespace vessa
