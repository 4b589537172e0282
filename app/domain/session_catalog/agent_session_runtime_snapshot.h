#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/text/hashing.h"
#include "core/base/instant.h"

namespace vessa {

// What this device's mirror knows of a session's live runtime on its host.
struct AgentSessionRuntimeSnapshot {
  bool presenceKnown = false;
  bool present = false;
  bool backgroundLive = false;
  bool agentActive = false;
  std::optional<std::string> terminalSessionId;
  std::optional<std::string> promptJson;
  // UTC.
  std::optional<Instant> observedAt;

  bool operator==(const AgentSessionRuntimeSnapshot&) const = default;
  std::size_t hash() const {
    std::size_t seed = (presenceKnown ? 1u : 0u) | (present ? 2u : 0u) | (backgroundLive ? 4u : 0u) | (agentActive ? 8u : 0u);
    hashCombine(seed, terminalSessionId ? std::hash<std::string>()(*terminalSessionId) : 0);
    hashCombine(seed, promptJson ? std::hash<std::string>()(*promptJson) : 0);
    hashCombine(seed, observedAt ? std::hash<std::int64_t>()(observedAt->microsecondsSinceEpoch()) : 0);
    return seed;
  }
};

}  // namespace vessa
