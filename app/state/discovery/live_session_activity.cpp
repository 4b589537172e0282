/*
 * Merges published activities into one map per session, waking listeners at most once per batch
 * and only when an entry really changed.
 */
#include "state/discovery/live_session_activity.h"

#include <optional>

namespace vessa {

namespace {

// Whether `activity` replaces what `activities` holds for `key`.
bool replaces(const LiveSessionActivities& activities, const AgentSessionKey& key, const SessionActivity& activity) {
  const auto previous = activities.find(key);
  if (previous == activities.end()) return true;
  // The result refers to one of the two arguments, so comparing addresses tells which won. The
  // value comparison then drops an equal activity published again.
  const SessionActivity& chosen = latestSessionActivity(activity, previous->second);
  return &chosen != &previous->second && chosen != previous->second;
}

}  // namespace

void LiveSessionActivityNotifier::publish(const AgentSessionKey& key, const SessionActivity& activity) {
  publishAll({{key, activity}});
}

void LiveSessionActivityNotifier::publishAll(
    const std::vector<std::pair<AgentSessionKey, SessionActivity>>& activities) {
  std::optional<LiveSessionActivities> next;
  for (const auto& [key, activity] : activities) {
    // Compares with the pending copy once there is one, so a key that appears twice in a batch is
    // judged against its earlier entry. The map is copied only at the first real change.
    if (!replaces(next ? *next : state(), key, activity)) continue;
    if (!next) next = state();
    next->insert_or_assign(key, activity);
  }
  if (next) setState(std::move(*next));
}

const NotifierProvider<LiveSessionActivityNotifier> liveSessionActivityProvider("liveSessionActivity");

}  // namespace vessa
