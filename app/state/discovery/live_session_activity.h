#pragma once

// The live activity of the chats open on this device, as their timelines
// publish it; session lists and presence rows read the map.

#include <map>
#include <utility>
#include <vector>

#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/session_activity.h"

namespace vessa {

using LiveSessionActivities = std::map<AgentSessionKey, SessionActivity>;

class LiveSessionActivityNotifier : public Notifier<LiveSessionActivities> {
 public:
  LiveSessionActivities build() override { return {}; }
  // Keeps the stored activity when it is later than the published one; a
  // tie goes to the new one. Listeners hear only real changes.
  void publish(const AgentSessionKey& key, const SessionActivity& activity);
  // The same for many sessions at once (a discovery round), with one change.
  void publishAll(const std::vector<std::pair<AgentSessionKey, SessionActivity>>& activities);
};

extern const NotifierProvider<LiveSessionActivityNotifier> liveSessionActivityProvider;

}  // namespace vessa
