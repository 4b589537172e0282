#pragma once

// The chat_history.jsonl of sessions written by older Grok CLI versions
// (one whole message per line) with the session's summary.json into chat
// data. No event ids, turn ends, modes or times on most blocks.

#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/chat/grok/grok_updates_parser.h"

namespace vessa {

ChatSessionData parseGrokChatHistory(std::string_view text, bool truncatedHead,
                                     const GrokParseOptions& options = {});

}  // namespace vessa
