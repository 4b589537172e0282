/*
 * Turns pins, the project and the dock's state into the plan of the row above the composer. The
 * path helpers work on text alone and never ask the host, so a folder is known by its flag and not
 * by its path. planPinnedPathsRow first settles what the row shows, then builds the root chip and
 * the pin chips in the order given, marking each by its origin string.
 */
#include "state/composer/pinned_paths_row_model.h"

#include <map>

#include "core/text/text_trim.h"
#include "state/kit/file_type_icon.h"

namespace vessa {
namespace {

// Takes off one slash at most: "/a/b/" gives "/a/b". For "/" alone, `keepRoot` decides between "/"
// and an empty path.
std::string_view withoutTrailingSlash(std::string_view path, bool keepRoot) {
  if (!path.empty() && path.back() == '/' && (!keepRoot || path.size() > 1)) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string pinBasename(std::string_view path) {
  path = withoutTrailingSlash(path, true);
  // The root has no name, and callers rely on the empty answer to choose another label.
  if (path == "/") return {};
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<PinnedPathChipSource> pinnedPathChipSources(const std::vector<PinnedPath>& pins) {
  std::vector<PinnedPathChipSource> chips;
  chips.reserve(pins.size());
  for (const auto& pin : pins) {
    chips.push_back({pin.id, pin.hostId, pin.scope == PinScope::session, pin.path, pin.isDir, pin.dev, pin.ino});
  }
  return chips;
}

// A file is browsed from the folder that holds it; pinBrowserSeed then selects the file there.
std::string pinRootPath(const PinnedPathChipSource& pin) { return pin.isDir ? pin.path : pinParentOf(pin.path); }

FileBrowserSeed pinBrowserSeed(const PinnedPathChipSource& pin) {
  FileBrowserSeed seed;
  if (!pin.isDir) {
    seed.filePath = pin.path;
    seed.selectedPath = pin.path;
  }
  return seed;
}

std::string pinParentOf(std::string_view path) {
  path = withoutTrailingSlash(path, true);
  const std::size_t slash = path.rfind('/');
  // "/a/b/" gives "/a", while "/a" and a path without any slash give "/".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string pinParentName(std::string_view path) {
  path = withoutTrailingSlash(path, false);
  const std::size_t slash = path.rfind('/');
  // "/a/b/c" gives "b". "/c" gives an empty name, where pinParentOf would answer "/".
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view parent = path.substr(0, slash);
  const std::size_t above = parent.rfind('/');
  return std::string(above == std::string_view::npos ? parent : parent.substr(above + 1));
}

std::vector<std::string> disambiguatedPinLabels(const std::vector<PinnedPathChipSource>& pins) {
  std::map<std::string, int> counts;
  // All names are counted before any label is made, so the first of two equal names is qualified
  // too. "/x/app/main.cpp" and "/y/lib/main.cpp" become "app/main.cpp" and "lib/main.cpp".
  for (const auto& pin : pins) ++counts[pinBasename(pin.path)];
  std::vector<std::string> labels;
  labels.reserve(pins.size());
  for (const auto& pin : pins) {
    const std::string name = pinBasename(pin.path);
    labels.push_back(counts[name] > 1 ? pinParentName(pin.path) + "/" + name : name);
  }
  return labels;
}

std::string rootChipLabel(const ProjectConfig& project) {
  if (const auto name = trimWhiteSpace(project.name); !name.empty()) return std::string(name);
  // A nameless project at "/" has no folder name either and is labelled with its path.
  if (auto folder = pinBasename(project.path); !folder.empty()) return folder;
  return project.path;
}

std::string rootChipOrigin(std::string_view projectId) { return "RootOrigin(" + std::string(projectId) + ")"; }

// Compared as plain text with the presented and live origins, so the format, down to the comma and
// space, has to match theirs.
std::string pinChipOrigin(std::string_view pinId, std::string_view projectId) {
  return "PinOrigin(" + std::string(pinId) + ", " + std::string(projectId) + ")";
}

PinnedPathsRowPlan planPinnedPathsRow(const PinnedPathsRowFacts& facts) {
  PinnedPathsRowPlan plan;
  // A stacked dock wins over everything else, even collapsed folders.
  if (facts.dockStacked) {
    plan.shows = PinnedPathsRowShows::dockBar;
    return plan;
  }
  if (!facts.foldersExpanded || (!facts.project && facts.pins.empty())) return plan;
  plan.shows = PinnedPathsRowShows::chips;
  auto face = [&](FolderChipFace chip) {
    chip.presented = facts.presentedOrigin == chip.origin;
    // The presented chip is never also marked live, even when its origin is in both facts.
    chip.live = !chip.presented && facts.liveOrigins.contains(chip.origin);
    plan.chips.push_back(std::move(chip));
  };
  if (facts.project) {
    FolderChipFace root;
    root.key = "folders-root-chip";
    root.origin = rootChipOrigin(facts.projectId);
    root.label = rootChipLabel(*facts.project);
    root.tooltip = facts.project->path;
    face(std::move(root));
  }
  // Labels run parallel to the pins, so one index serves both.
  const auto labels = disambiguatedPinLabels(facts.pins);
  for (std::size_t i = 0; i < facts.pins.size(); ++i) {
    const auto& pin = facts.pins[i];
    FolderChipFace chip;
    chip.key = "pinned-path-chip-" + pin.id;
    chip.origin = pinChipOrigin(pin.id, facts.projectId);
    chip.icon = pin.isDir ? KitIcon::folder : fileTypeIcon(pinBasename(pin.path));
    chip.label = labels[i];
    chip.tooltip = pin.path;
    chip.dim = !pin.sessionScoped;
    chip.pinId = pin.id;
    face(std::move(chip));
  }
  return plan;
}

}  // namespace vessa
