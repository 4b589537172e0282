#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The shared card-title forms.
std::string mcpTitle(std::string_view server, std::string_view tool);
// "label: query", or the label when the query is absent or blank.
std::string searchTitle(std::string_view label, const std::optional<std::string>& query);
// "3 todos" (also "1 todos").
std::string todoCountTitle(std::int64_t count);

}  // namespace vessa
