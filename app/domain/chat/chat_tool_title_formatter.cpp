/*
 * Builds card title strings by plain concatenation; the two forms joined with ": " reserve their
 * exact length first.
 */
#include "domain/chat/chat_tool_title_formatter.h"

#include "core/text/text_trim.h"

namespace vessa {

std::string mcpTitle(std::string_view server, std::string_view tool) {
  std::string title;
  title.reserve(server.size() + 2 + tool.size());
  title.append(server).append(": ").append(tool);
  return title;
}

std::string searchTitle(std::string_view label, const std::optional<std::string>& query) {
  // An absent query becomes an empty view, so it takes the same early return as a blank one.
  const std::string_view trimmed = query ? trimWhiteSpace(*query) : std::string_view();
  if (trimmed.empty()) return std::string(label);
  std::string title;
  title.reserve(label.size() + 2 + trimmed.size());
  title.append(label).append(": ").append(trimmed);
  return title;
}

std::string todoCountTitle(std::int64_t count) { return std::to_string(count) + " todos"; }

}  // namespace vessa
