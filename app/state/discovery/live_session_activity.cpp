#include "state/discovery/live_session_activity.h"

namespace vessa {

void LiveSessionActivityNotifier::publish(const AgentSessionKey& key, const SessionActivity& activity) {
  const LiveSessionActivities& current = state();
  const auto previous = current.find(key);
  if (previous != current.end()) {
    const SessionActivity& chosen = latestSessionActivity(activity, previous->second);
    if (&chosen == &previous->second || chosen == previous->second) return;
  }
  LiveSessionActivities next = current;
  next.insert_or_assign(key, activity);
  setState(std::move(next));
}

}  // namespace vessa
