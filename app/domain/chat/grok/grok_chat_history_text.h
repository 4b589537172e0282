#pragma once

// The prompt text of a Grok chat-history row, shared by the chat-history
// parser and Grok session discovery.

#include <optional>
#include <string>

#include <simdjson.h>

namespace vessa {

// The prompt text of a chat-history "content" value: a text as it stands,
// or the first text item of a list; the inside of a <user_query> section
// when there is one; trimmed. None for any other value.
std::optional<std::string> grokChatHistoryUserText(const simdjson::dom::element& content);

}  // namespace vessa
