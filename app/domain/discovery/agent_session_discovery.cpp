#include "domain/discovery/agent_session_discovery.h"

#include "core/text_trim.h"

namespace vessa {

std::optional<std::string> nonEmptyString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vessa
