#pragma once

// Where the files pane of one dock instance stands, decided without
// drawing: the folder shown inside a root it may not leave, the open file,
// the hidden flag and selection, and for every step of the user whether
// the position is stored now, after a second of quiet, or not at all.

#include <optional>
#include <string>
#include <vector>

#include "domain/files/file_browser_nav_state.h"
#include "domain/files/project_directory.h"

namespace vessa {

struct PinnedPath;

// How a step reports the position.
enum class PaneWrite { none, debounced, now };

// A request to move the pane, from a pin's state on another device.
struct FileDockNavigation {
  std::optional<std::string> dirPath;
  std::optional<std::string> filePath;
  std::optional<std::int64_t> fileLine;
  bool fileSourceOnly = false;
  bool remote = false;
  bool showHidden = false;
  std::optional<std::string> selectedPath;
  bool operator==(const FileDockNavigation&) const = default;

  static FileDockNavigation fromState(const FileBrowserNavState& state, bool remote);
  // A folder or a file to go to, which waits for unsaved edits first.
  bool namesPlace() const { return dirPath.has_value() || filePath.has_value(); }
};

// A one-off view's first step makes it a browser of its own: the first
// write also stores the browser as open on this device.
class FileBrowserEphemeralGate {
 public:
  explicit FileBrowserEphemeralGate(bool ephemeral) : pending_(ephemeral) {}
  bool pending() const { return pending_; }
  bool shouldWrite() {
    pending_ = false;
    return true;
  }

 private:
  bool pending_;
};

// What the pane's back action does.
enum class PaneBack {
  // Left to the window: the pane is not active, or it is at its root with
  // no file open and cannot both minimise and close.
  allowed,
  // At the root with no file open: the instance parks.
  minimize,
  // The open file closes, or the folder above opens.
  popLevel,
};

// The folder bar's buttons in their order.
enum class PaneBarButton {
  newEntry,
  pin,
  copySelectedPath,
  geometryToggle,
  fullscreenToggle,
  more,
  sort,
  hiddenToggle,
  upload,
  extraActions,
  close,
  minimize,
  parent,
};

struct PaneBarFacts {
  bool pinContext = false;
  bool atRoot = true;
  bool selection = false;
  bool geometryToggle = false;
  bool fullscreenToggle = false;
  bool moreOpen = false;
  bool upload = false;
  bool extraActions = false;
  bool close = false;
  bool minimize = false;
};
std::vector<PaneBarButton> projectFilesBarButtons(const PaneBarFacts& facts);

class ProjectFilesPaneState {
 public:
  ProjectFilesPaneState(std::string rootPath, const FileBrowserSeed& seed,
                        std::optional<std::vector<std::string>> imageGallery = std::nullopt);

  const std::string& rootPath() const { return rootPath_; }
  const std::string& currentPath() const { return currentPath_; }
  bool showHidden() const { return showHidden_; }
  const std::optional<std::string>& selectedPath() const { return selectedPath_; }
  const std::optional<ProjectFileEntry>& openEntry() const { return openEntry_; }
  const std::optional<std::int64_t>& fileLine() const { return fileLine_; }
  const std::optional<std::string>& diff() const { return diff_; }
  bool fileSourceOnly() const { return fileSourceOnly_; }
  const std::optional<std::vector<std::string>>& galleryPaths() const { return galleryPaths_; }
  bool atRoot() const { return currentPath_ == rootPath_; }

  // The path itself when it is the root or inside it, else the root.
  std::string clampToRoot(const std::string& path) const;
  static std::string parentOf(const std::string& path);
  // An entry for a file opened by its path rather than from a listing.
  static ProjectFileEntry syntheticEntry(const std::string& path);

  // Where the pane stands, as it reports it: the root is never a folder of
  // its own, and a folder is not stored while a file is open.
  FileBrowserSeed currentSeed() const;
  FileBrowserNavState currentNavState(bool fullscreen, bool open) const;

  PaneWrite enterFolder(const std::string& path);
  PaneWrite up();
  PaneWrite select(const std::string& path);
  PaneWrite openFile(const ProjectFileEntry& entry);
  // A link inside the preview to another file, at a line.
  PaneWrite navigateFromPreview(const std::string& path, std::optional<std::int64_t> line);
  PaneWrite closePreview();
  PaneWrite toggleHidden();
  // One level back: the open file closes, else the folder above opens.
  PaneWrite popLevel();

  static PaneBack backAction(bool active, bool atRootWithNothingOpen, bool hasMinimize, bool hasClose);
  PaneBack backAction(bool active, bool hasMinimize, bool hasClose) const {
    return backAction(active, atRoot() && !openEntry_, hasMinimize, hasClose);
  }

  // Another device's state of the project's browser; nothing is written back.
  void applyRemote(const FileBrowserNavState& state);
  void applyNavigation(const FileDockNavigation& navigation);

 private:
  void openByPath(const std::string& path, std::optional<std::int64_t> line, bool sourceOnly);
  void closeFile();

  std::string rootPath_;
  std::string currentPath_;
  bool showHidden_ = false;
  std::optional<std::string> selectedPath_;
  std::optional<ProjectFileEntry> openEntry_;
  std::optional<std::int64_t> fileLine_;
  std::optional<std::string> diff_;
  bool fileSourceOnly_ = false;
  std::optional<std::vector<std::string>> galleryPaths_;
};

// Whether a state stays inside a pin: a folder pin holds what lies under
// its root; a file pin holds only its own file open. `seedFilePath` is the
// pane's starting file, which is a file pin's root when given.
bool isWithinPin(const FileBrowserNavState& state, const PinnedPath& pin, const std::string& rootPath,
                 const std::optional<std::string>& seedFilePath);

}  // namespace vessa
