#pragma once

// Opens a host path tapped in chat or in a terminal as a link instance of
// the file dock: a file at its line, or a folder, confined to the project
// when it lies inside it and else to its own folder.

#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "state/timeline/file_path_link_scope.h"

namespace vessa {

// Where a tapped link comes from: the host, the project and agent session
// of the view, and the view itself (`ownerKey`).
struct HostFileOrigin {
  std::string hostId;
  std::optional<std::string> projectId;
  // The project's root; relative paths are taken below it.
  std::optional<std::string> projectPath;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  // The chat passes its session's composer preview owner, a terminal that
  // of its agent session or "tab:" and the tab id.
  std::string ownerKey;
  bool operator==(const HostFileOrigin&) const = default;
};

// The path a link names as the host reads it: relative ones under the
// project's root; absolute and "~/" ones as they are.
std::string hostFilePathOf(const std::string& path, const std::optional<std::string>& projectPath);

// Every call opens a new link instance (closing the link shown before), as
// a sheet unless beside chat is asked for while a composer is on screen.
// False, opening nothing, for an empty path.
bool openHostFilePath(ProviderContainer& container, const HostFileOrigin& origin, std::optional<int> line,
                      const std::string& path, const FilePathOpenOptions& options = {});

}  // namespace vessa
