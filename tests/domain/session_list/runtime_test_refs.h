#pragma once

#include <optional>
#include <string>

#include "domain/discovery/agent_session_ref.h"

namespace vessa::test {

// A session as the runtime probe sees it: only its agent and ids matter.
inline AgentSessionRef runtimeRef(const std::string& id, std::optional<std::string> runtimeId = std::nullopt,
                                  AgentKind agent = AgentKind::claude) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = id;
  ref.runtimeId = std::move(runtimeId);
  return ref;
}

}  // namespace vessa::test
