#pragma once

#include <compare>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

// One agent session on one host.
struct AgentSessionKey {
  AgentKind agent = AgentKind::claude;
  std::string hostId;
  std::optional<PiFlavor> piFlavor;
  std::string sessionId;

  auto operator<=>(const AgentSessionKey&) const = default;
  bool operator==(const AgentSessionKey&) const = default;
};

}  // namespace vessa
