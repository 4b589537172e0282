#pragma once

// The presence line of one agent session's chat, from the catalog, the chat's
// live activity, the session list, the live pane and the host connection.

#include <cstddef>
#include <memory>
#include <string>

#include "core/text/hashing.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/session_list/agent_presence.h"
#include "domain/session_list/project_key.h"

namespace vessa {

struct AgentPresenceKey {
  // The session's prompt queue holds a menu.
  bool hasPromptMenu = false;
  ProjectKey projectKey;
  AgentSessionKey sessionKey;
  // The session's runtime id, else its id, as the caller knows it.
  std::string terminalSessionId;

  bool operator==(const AgentPresenceKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = hasPromptMenu ? 1 : 0;
    hashCombine(seed, projectKey.hash());
    hashCombine(seed, sessionKey.hash());
    hashCombine(seed, std::hash<std::string>()(terminalSessionId));
    return seed;
  }
};

// Keeps ages and working clocks current while a presence line is shown.
Stream<Instant> presenceTicks(Ref ref);
extern const StreamProvider<Instant> presenceTickProvider;

std::shared_ptr<const AgentPresence> watchAgentPresence(Ref ref, const AgentPresenceKey& key);
extern const ProviderFamily<Provider<const AgentPresence>, AgentPresenceKey> agentPresenceProvider;

}  // namespace vessa
