#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include "domain/discovery/agent_session_key.h"

namespace vessa {

// What runs in one agent's pane: the session, and the id that names its tmux
// session and prompt files (the runtime id when it has one, else its id).
struct AgentLiveKey {
  AgentSessionKey sessionKey;
  std::string terminalSessionId;

  auto operator<=>(const AgentLiveKey&) const = default;
  bool operator==(const AgentLiveKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = sessionKey.hash();
    hashCombine(seed, std::hash<std::string>()(terminalSessionId));
    return seed;
  }
};

}  // namespace vessa
