#pragma once

// Path containment as the hosts' file systems are met in practice: letter
// case ignored, either separator, trailing separators ignored and the macOS
// /private alias of /tmp, /var and /etc folded away. Pure string work: no
// file system access, no symbolic links, no ~ expansion.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The path equals the root or lies under it. An absent or empty root
// contains everything.
bool pathIsWithin(std::string_view path, std::optional<std::string_view> root);
// The normalised path in lower case.
std::string canonicalPath(std::string_view path);
// What lies below the root, in the path's own letter case.
std::optional<std::string> relativePathWithin(std::string_view path, std::optional<std::string_view> root);
std::string lastPathSegment(std::string_view path);

}  // namespace vessa
