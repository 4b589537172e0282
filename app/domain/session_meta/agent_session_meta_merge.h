#pragma once

// What an agent's session metadata (read from the host beside the
// transcript) adds to a parsed chat: a value observed later than the
// transcript's own wins, an earlier one only fills a gap.

#include <string_view>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// `text` is the output of the agent's metadata command, `fetchedAt` this
// device's time it arrived. Pi metadata changes nothing.
ChatSessionData mergeAgentSessionMeta(const ChatSessionData& data, std::string_view text, Instant fetchedAt);

}  // namespace vessa
