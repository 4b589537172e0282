#pragma once

// The canonical form of a project directory as the user or a host gives it,
// so that one directory typed two ways is one project.

#include <span>
#include <string>
#include <string_view>

#include "domain/projects/project_config.h"

namespace vessa::project_path_utils {

// Trimmed; "/" and a bare drive root ("C:/", "C:\") kept; otherwise without
// trailing slashes and backslashes.
std::string projectPathFromInput(std::string_view text);
// The last segment of the canonical path, split at "/" or "\", trimmed;
// empty for an empty path.
std::string projectNameFromPath(std::string_view path);
// A project of the host has the same canonical path.
bool projectPathExists(std::span<const ProjectConfig> projects, std::string_view hostId, std::string_view path);

}  // namespace vessa::project_path_utils
