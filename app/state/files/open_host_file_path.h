#pragma once

#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "state/timeline/file_path_link_scope.h"

namespace vessa {

// Where a chat's file links point: the host, and the project and session the
// chat belongs to (relative paths are the project's).
struct HostFileOrigin {
  std::string hostId;
  std::optional<std::string> projectId;
  std::optional<std::string> projectPath;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  bool operator==(const HostFileOrigin&) const = default;
};

// The path a link names as the host reads it: relative ones under the
// project's path; absolute and "~/" ones as they are.
std::string hostFilePathOf(const std::string& path, const std::optional<std::string>& projectPath);

// Shows the host file at the line in the file dock of the chat's project, as
// a sheet unless the options say stack. False, changing nothing, when the
// chat belongs to no project (the dock holds project roots only).
bool openHostFilePath(ProviderContainer& container, const HostFileOrigin& origin, std::optional<int> line,
                      const std::string& path, const FilePathOpenOptions& options = {});

}  // namespace vessa
