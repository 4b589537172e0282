#pragma once

#include <optional>
#include <string>

namespace vessa {

// The text trimmed, or none when it is absent or empty after trimming.
std::optional<std::string> nonEmptyString(const std::optional<std::string>& text);

}  // namespace vessa
