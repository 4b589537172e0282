#pragma once

// What a transcript shows of compaction: the prompt that asks for one and
// how long one took, as the parsers' dividers and the live indicator say it.

#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {

// "45s" under a minute, else "3m 07s".
std::string formatCompactionElapsed(ChatDuration elapsed);

// A prompt that asks the agent to compact its conversation: its command
// name is "compact" (with or without the slash), or, without one, its text.
bool isCompactCommand(const UserTextBlock& block);
// "/compact" alone or followed by a space or control character, after trimming.
bool isCompactCommandText(std::string_view text);

}  // namespace vessa
