#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"
#include "domain/host_sessions/session_list_role.h"

namespace vessa {

// One role change made on this device, on its way into a host's registry.
struct HostSessionStarMutation {
  // "agent" or "tmux".
  std::string sessionKind;
  // Always set for kind "agent".
  std::optional<AgentKind> agent;
  // The agent session id, or the tmux session name.
  std::string sessionId;
  std::string projectPath;
  std::optional<std::string> title;
  SessionListRole listRole = SessionListRole::none;
  bool done = false;
  bool hidden = false;
  // When the user made the change, epoch milliseconds.
  std::int64_t updatedAtMs = 0;

  bool operator==(const HostSessionStarMutation&) const = default;
};

}  // namespace vessa
