#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/text/hashing.h"
#include "core/base/instant.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// One row of a project's ordered session list: an agent session, a plain
// tmux session, or an agent session with its tmux session.
struct CatalogSessionListEntry {
  std::optional<AgentSessionKey> key;
  std::optional<std::string> tmuxName;
  std::optional<Instant> sortTime;
  int bucketIndex = 0;

  // The time moves on every refresh; only a change of place or bucket
  // changes the row.
  bool operator==(const CatalogSessionListEntry& other) const {
    return key == other.key && tmuxName == other.tmuxName && bucketIndex == other.bucketIndex;
  }
  std::size_t hash() const {
    std::size_t seed = key ? key->hash() : 0;
    hashCombine(seed, tmuxName ? std::hash<std::string>()(*tmuxName) : 0);
    hashCombine(seed, std::hash<int>()(bucketIndex));
    return seed;
  }
};

}  // namespace vessa
