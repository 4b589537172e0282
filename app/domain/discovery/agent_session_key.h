#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/text/hashing.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// One agent session on one host.
struct AgentSessionKey {
  AgentKind agent = AgentKind::claude;
  std::string hostId;
  std::optional<PiFlavor> piFlavor;
  std::string sessionId;

  auto operator<=>(const AgentSessionKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = std::hash<int>()(static_cast<int>(agent));
    hashCombine(seed, std::hash<std::string>()(hostId));
    hashCombine(seed, piFlavor ? static_cast<std::size_t>(*piFlavor) + 1 : 0);
    hashCombine(seed, std::hash<std::string>()(sessionId));
    return seed;
  }
  bool operator==(const AgentSessionKey&) const = default;
};

}  // namespace vessa
