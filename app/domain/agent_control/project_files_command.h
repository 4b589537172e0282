#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

inline constexpr std::size_t kMaxProjectFiles = 5000;

// The project's files relative to `path`: git's tracked files, else rg's
// listing, else find's without its "./"; nothing when `path` cannot be entered.
std::string projectFilesCommand(std::string_view path);
// Trimmed, non-empty lines.
std::vector<std::string> parseProjectFiles(std::string_view output);

}  // namespace vessa
