#pragma once

// What a device decides before it writes its marks and its view of a
// project into a host's registry: the agent each mark goes under, and
// whether the project's index moved since the last write.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "domain/chat/chat_models.h"
#include "domain/discovery/session_index.h"

namespace vessa {

// The agents under which each session id of the index is listed.
std::map<std::string, std::set<AgentKind>> indexedAgentsBySessionId(const SessionIndex& index);

// The stored agent when it names a known one; otherwise the one agent the
// index lists the session under; none when there is no such single agent.
std::optional<AgentKind> hostMarkAgent(const std::optional<std::string>& storedAgent,
                                       const std::set<AgentKind>& indexedAgents);

// The entries sorted by index key, each as key, transcript time, size,
// runtime id, title, model and transcript path joined by NUL; entries joined
// by U+0001. Equal texts mean nothing the registry keeps has changed.
std::string sessionIndexFingerprint(const SessionIndex& index);

}  // namespace vessa
