#pragma once

// The card of a Claude tool call before its result arrives: the kind, title
// and fields that the tool's name and input give.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"

namespace vessa::claude_parser {

// Bounds in UTF-16 units: a result's output, a short summary, a card title.
inline constexpr std::size_t kOutputLimit = 4000;
inline constexpr std::size_t kSummaryLimit = 500;
inline constexpr std::size_t kTitleLimit = 60;

// Fills `block` (made with the call's id, time and name) from the input;
// paths under `directory` show relative to it.
void describeToolCall(const std::string& name, const std::optional<Element>& input,
                      const std::optional<std::string>& directory, ToolCallBlock& block);

// A todo list written by a tool: the items with a text, or none when the
// list is missing or yields nothing.
std::optional<std::vector<TodoItem>> todosFromList(const std::optional<Element>& value);

std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace vessa::claude_parser
