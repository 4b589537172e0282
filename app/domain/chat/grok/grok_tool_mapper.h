#pragma once

// Grok tool records as chat tool cards: a card from a tool call, later
// protocol updates and chat-history results folded in, the line diff of a
// file edit, and the text and images of a user prompt. Pure computation; a
// card is never changed in place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace simdjson::dom {
class element;
class object;
}  // namespace simdjson::dom

namespace vessa {

// The optional parts of a tool call record. JSON values are borrowed for
// the call only; nullptr means absent.
struct GrokToolCallDetails {
  // The protocol's tool kind and the agent's own kind.
  std::optional<std::string_view> acpKind;
  std::optional<std::string_view> extensionKind;
  std::optional<std::string_view> fallbackTitle;
  // The session directory, against which relative paths are resolved.
  std::optional<std::string_view> cwd;
  const simdjson::dom::element* status = nullptr;
  // The protocol's list of affected locations.
  const simdjson::dom::element* locations = nullptr;
  std::optional<Instant> timestamp;
};

std::shared_ptr<const ToolCallBlock> grokToolCall(std::string id, std::string_view toolName,
                                                  const simdjson::dom::element* rawInput,
                                                  const GrokToolCallDetails& details = {});
std::shared_ptr<const ToolCallBlock> applyGrokToolUpdate(const ToolCallBlock& block,
                                                         const simdjson::dom::object& update,
                                                         std::optional<std::string_view> cwd);
std::shared_ptr<const ToolCallBlock> applyGrokHistoryResult(const ToolCallBlock& block,
                                                            const simdjson::dom::object& row);

// Any recorded value in text form, lower-cased; unknown values give none.
std::optional<ToolStatus> grokToolStatus(const simdjson::dom::element* value);
// None unless the value is a list.
std::optional<std::vector<TodoItem>> grokTodos(const simdjson::dom::element* value);

// A unified-style line diff without hunk headers; long unchanged stretches
// show as "...". None when both texts are absent.
std::optional<std::string> grokUnifiedDiff(std::optional<std::string_view> newText,
                                           std::optional<std::string_view> oldText,
                                           std::optional<std::string_view> filePath);

struct GrokUserContent {
  std::string text;
  std::int64_t imageCount = 0;
  // Absolute or drive paths, URLs and data: URLs, first seen first, no repeats.
  std::vector<std::string> imagePaths;
  bool operator==(const GrokUserContent&) const = default;
};

GrokUserContent grokUserContent(const simdjson::dom::element& content);

}  // namespace vessa
