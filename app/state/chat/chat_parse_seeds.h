#pragma once

#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

struct ChatSessionKey;

// The Pi configuration root a chat parses with: where the session list last
// found the session on its host, else where the stored indexes found it,
// else what its path names.
std::optional<std::string> piConfigRootFor(Ref ref, const ChatSessionKey& key);

}  // namespace vessa
