#pragma once

// The thin row of folder chips above the composer's field: the project's
// root and the files and folders pinned for the project or the session,
// each opening in the file dock beside the chat.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/projects/project_config.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/files/pinned_path.h"
#include "state/kit/kit_icon.h"

namespace vessa {

// One pin as the row shows it.
struct PinnedPathChipSource {
  std::string id;
  std::string hostId;
  // Pinned for this session; else for the whole project (drawn dimmer).
  bool sessionScoped = false;
  std::string path;
  bool isDir = false;
  std::optional<std::int64_t> device;
  std::optional<std::int64_t> inode;

  bool operator==(const PinnedPathChipSource&) const = default;
};

// The chips of the pins as the pinned paths provider lists them.
std::vector<PinnedPathChipSource> pinnedPathChipSources(const std::vector<PinnedPath>& pins);
// A pin's dock instance is confined to the pinned folder, or to a pinned
// file's folder, where it shows that file.
std::string pinRootPath(const PinnedPathChipSource& pin);
FileBrowserSeed pinBrowserSeed(const PinnedPathChipSource& pin);

// The last component after one trailing "/" is removed; "/" gives "".
std::string pinBasename(std::string_view path);
// The folder holding the path; "/" for a path right under the root or
// without any "/".
std::string pinParentOf(std::string_view path);
// The name of the folder holding the path; "" right under the root.
std::string pinParentName(std::string_view path);

// One label per pin, in order: its base name, or its parent folder's name,
// "/" and the base name where several pins share a base name.
std::vector<std::string> disambiguatedPinLabels(const std::vector<PinnedPathChipSource>& pins);

// The project's trimmed name, else its folder's name, else its whole path.
std::string rootChipLabel(const ProjectConfig& project);

// The dock origins of the chips, in their text form: the file dock keys its
// entries by them.
std::string rootChipOrigin(std::string_view projectId);
std::string pinChipOrigin(std::string_view pinId, std::string_view projectId);

struct FolderChipFace {
  // The chip's view key.
  std::string key;
  std::string origin;
  KitIcon icon = KitIcon::folder;
  std::string label;
  // The full path.
  std::string tooltip;
  bool dim = false;
  // The dock shows its entry now: tinted in the primary colour.
  bool presented = false;
  // The dock keeps its entry parked: the green dot.
  bool live = false;
  // Empty for the root chip.
  std::string pinId;

  bool operator==(const FolderChipFace&) const = default;
};

enum class PinnedPathsRowShows {
  nothing,
  // A file stacked in the dock: the slot shows that file's bar instead.
  dockBar,
  chips,
};

struct PinnedPathsRowFacts {
  std::string projectId;
  bool foldersExpanded = false;
  bool dockStacked = false;
  // None while the project list does not hold the project.
  std::optional<ProjectConfig> project;
  std::vector<PinnedPathChipSource> pins;
  std::optional<std::string> presentedOrigin;
  std::set<std::string> liveOrigins;
};

struct PinnedPathsRowPlan {
  PinnedPathsRowShows shows = PinnedPathsRowShows::nothing;
  std::vector<FolderChipFace> chips;

  bool operator==(const PinnedPathsRowPlan&) const = default;
};

PinnedPathsRowPlan planPinnedPathsRow(const PinnedPathsRowFacts& facts);

}  // namespace vessa
