#pragma once

// Whether an open session's agent runs, for its composer and live items:
// the catalog's runtime when it knows the agent's presence, else the
// project's session list.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/observation/agent_status_line.h"
#include "domain/session_list/project_key.h"

namespace vessa {

struct ChatRuntimeKey {
  ProjectKey projectKey;
  AgentSessionKey sessionKey;
  std::optional<std::string> runtimeId;

  bool operator==(const ChatRuntimeKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = projectKey.hash();
    hashCombine(seed, sessionKey.hash());
    hashCombine(seed, std::hash<std::string>()(runtimeId.value_or("")));
    return seed;
  }
};

std::shared_ptr<const AgentRuntimeStatus> watchChatRuntimeStatus(Ref ref, const ChatRuntimeKey& key);
extern const ProviderFamily<Provider<const AgentRuntimeStatus>, ChatRuntimeKey> chatRuntimeStatusProvider;

}  // namespace vessa
