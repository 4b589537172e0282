#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// What the project folder picker closes with besides a folder path.
inline constexpr std::string_view kFindRecentProjectsMarker = "vessalink:find-recent-projects";
inline constexpr std::string_view kUseGeneralProjectMarker = "vessalink:use-general-project";

// One level of a host folder: its path as the host's shell entered it and
// the names of the folders directly inside, sorted.
struct ProjectFolderListing {
  std::string path;
  std::vector<std::string> folders;

  bool operator==(const ProjectFolderListing&) const = default;
};

// Lists the folders directly inside `path` (an absolute path), hidden ones
// only with `showHidden`. Names with a line break are left out, as the
// listing is one name a line.
std::string projectFolderListingScript(std::string_view path, bool showHidden);
// None when the folder could not be entered or the output is cut short.
std::optional<ProjectFolderListing> parseProjectFolderListing(std::string_view output);

// The folder above `path`; "/" above "/" and above a top-level folder.
std::string parentFolderPath(std::string_view path);
// `name` inside `path`.
std::string childFolderPath(std::string_view path, std::string_view name);

}  // namespace vessa
