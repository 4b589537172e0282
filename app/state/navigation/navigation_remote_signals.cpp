/*
 * Publishes navigation signals by changing a copy of the state and setting it whole; a change of
 * user starts from an empty state instead.
 */
#include "state/navigation/navigation_remote_signals.h"

#include <utility>

#include "core/async/event_loop.h"

namespace vessa {

void NavigationRemoteSignalsNotifier::useUser(std::optional<std::string> userId) {
  if (state().userId == userId) return;
  NavigationRemoteSignals fresh;
  fresh.userId = std::move(userId);
  setState(std::move(fresh));
}

void NavigationRemoteSignalsNotifier::recordProjectPointer(const std::string& projectId) {
  NavigationRemoteSignals next = state();
  // A repeated pointer for one project overwrites the earlier time, so only the latest remains.
  next.projectPointers.insert_or_assign(projectId, EventLoop::current().clock().now());
  setState(std::move(next));
}

void NavigationRemoteSignalsNotifier::pulseSession(const std::string& projectId) {
  NavigationRemoteSignals next = state();
  next.pulseProjectId = projectId;
  // Two pulses for the same project would otherwise leave equal states.
  ++next.sessionPulse;
  setState(std::move(next));
}

const NotifierProvider<NavigationRemoteSignalsNotifier> navigationRemoteSignalsProvider(
    "navigationRemoteSignals");

}  // namespace vessa
