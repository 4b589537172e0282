#pragma once

#include <cstddef>
#include <string>

#include "core/text/hashing.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// One agent transcript on one host: the key of every per-chat state. Its raw
// store key is `chatCacheKey` of the three.
struct ChatSessionKey {
  AgentKind agent = AgentKind::claude;
  std::string filePath;
  std::string hostId;

  bool operator==(const ChatSessionKey&) const = default;
  std::size_t hash() const { return hashValues(agent, filePath, hostId); }
};

}  // namespace vessa
