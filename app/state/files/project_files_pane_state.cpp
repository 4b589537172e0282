/*
 * Holds a files pane's place: its folder, the open file with its view details, the selection and
 * the hidden toggle. User steps change these and return how soon the place is to be written:
 * moving and selecting can wait, while opening, closing and toggling cannot. Places arriving from
 * outside go through applyRemote or applyNavigation, which ask for no write. currentSeed turns the
 * fields back into a seed, from which the state to store is made. Computed parents, and folders
 * taken from a seed or a navigation, are clamped to the root.
 */
#include "state/files/project_files_pane_state.h"

#include "state/files/pinned_path.h"

namespace vessa {

namespace {

bool underRoot(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The slash keeps siblings out: under root /a/b, the path /a/bc does not start with /a/b/. A
  // root that ends in a slash, such as / itself, gets no second one, which ordinary paths would
  // not match.
  const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
  return path.starts_with(prefix);
}

}  // namespace

FileDockNavigation FileDockNavigation::fromState(const FileBrowserNavState& state, bool remote) {
  FileDockNavigation navigation;
  navigation.dirPath = state.dirPath;
  navigation.filePath = state.filePath;
  navigation.fileLine = state.fileLine;
  navigation.fileSourceOnly = state.fileSourceOnly;
  navigation.remote = remote;
  navigation.showHidden = state.showHidden;
  navigation.selectedPath = state.selectedPath;
  return navigation;
}

// Buttons come out in the order they are pushed. At the root with every other fact false the bar
// is newEntry and more; one folder down, parent is added at the end.
std::vector<PaneBarButton> projectFilesBarButtons(const PaneBarFacts& facts) {
  std::vector<PaneBarButton> buttons{PaneBarButton::newEntry};
  // The root itself is pinned from the project, never from here.
  if (facts.pinContext && !facts.atRoot) buttons.push_back(PaneBarButton::pin);
  if (facts.selection) buttons.push_back(PaneBarButton::copySelectedPath);
  if (facts.geometryToggle) buttons.push_back(PaneBarButton::geometryToggle);
  if (facts.fullscreenToggle) buttons.push_back(PaneBarButton::fullscreenToggle);
  buttons.push_back(PaneBarButton::more);
  if (facts.moreOpen) {
    buttons.push_back(PaneBarButton::sort);
    buttons.push_back(PaneBarButton::hiddenToggle);
    if (facts.upload) buttons.push_back(PaneBarButton::upload);
  }
  if (facts.extraActions) buttons.push_back(PaneBarButton::extraActions);
  if (facts.close) buttons.push_back(PaneBarButton::close);
  if (facts.minimize) buttons.push_back(PaneBarButton::minimize);
  if (!facts.atRoot) buttons.push_back(PaneBarButton::parent);
  return buttons;
}

// currentPath_ is copied from the member, as the parameter has been moved from by then. This needs
// rootPath_ to be declared before currentPath_.
ProjectFilesPaneState::ProjectFilesPaneState(std::string rootPath, const FileBrowserSeed& seed,
                                             std::optional<std::vector<std::string>> imageGallery)
    : rootPath_(std::move(rootPath)), currentPath_(rootPath_), showHidden_(seed.showHidden) {
  selectedPath_ = seed.selectedPath;
  if (seed.filePath) {
    openEntry_ = syntheticEntry(*seed.filePath);
    fileLine_ = seed.fileLine;
    diff_ = seed.diff;
    fileSourceOnly_ = seed.fileSourceOnly;
    galleryPaths_ = std::move(imageGallery);
    selectedPath_ = seed.filePath;
    currentPath_ = clampToRoot(parentOf(*seed.filePath));
  } else if (seed.dirPath) {
    currentPath_ = clampToRoot(*seed.dirPath);
  }
}

std::string ProjectFilesPaneState::clampToRoot(const std::string& path) const {
  return underRoot(path, rootPath_) ? path : rootPath_;
}

// /a/b gives /a. Both /a and a name without a slash give /, so the result is never empty.
std::string ProjectFilesPaneState::parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Made from the path alone, without asking the host, so kind and readability are assumed. Trailing
// slashes are dropped for the name only: /a/b/ is named b and keeps its path, and / is named by
// the path itself.
ProjectFileEntry ProjectFilesPaneState::syntheticEntry(const std::string& path) {
  ProjectFileEntry entry;
  entry.path = path;
  std::string_view rest = path;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto slash = rest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  entry.name = name.empty() ? path : std::string(name);
  entry.kind = ProjectFileKind::file;
  entry.readable = true;
  return entry;
}

FileBrowserSeed ProjectFilesPaneState::currentSeed() const {
  FileBrowserSeed seed;
  // A missing dirPath stands for the root, which is how applyRemote and applyNavigation read it.
  // With a file open it is left out too, since the folder follows from the file's path.
  if (!openEntry_ && currentPath_ != rootPath_) seed.dirPath = currentPath_;
  if (openEntry_) {
    seed.filePath = openEntry_->path;
    seed.fileLine = fileLine_;
    seed.diff = diff_;
    seed.fileSourceOnly = fileSourceOnly_;
  }
  seed.showHidden = showHidden_;
  seed.selectedPath = selectedPath_;
  return seed;
}

FileBrowserNavState ProjectFilesPaneState::currentNavState(bool fullscreen, bool open) const {
  return currentSeed().toState(open, fullscreen);
}

PaneWrite ProjectFilesPaneState::enterFolder(const std::string& path) {
  currentPath_ = path;
  return PaneWrite::debounced;
}

PaneWrite ProjectFilesPaneState::up() {
  // At root /r the parent / lies outside and is clamped back to /r, so going up there changes
  // nothing.
  currentPath_ = clampToRoot(parentOf(currentPath_));
  return PaneWrite::debounced;
}

PaneWrite ProjectFilesPaneState::select(const std::string& path) {
  selectedPath_ = path;
  return PaneWrite::debounced;
}

// The previous file's line, diff and gallery are cleared so that they do not carry over to this
// one. currentPath_ stays, so closing the preview returns to the folder the user was in.
PaneWrite ProjectFilesPaneState::openFile(const ProjectFileEntry& entry) {
  openEntry_ = entry;
  fileLine_.reset();
  diff_.reset();
  galleryPaths_.reset();
  fileSourceOnly_ = false;
  return PaneWrite::now;
}

PaneWrite ProjectFilesPaneState::navigateFromPreview(const std::string& path, std::optional<std::int64_t> line) {
  openEntry_ = syntheticEntry(path);
  fileLine_ = line;
  diff_.reset();
  fileSourceOnly_ = false;
  // Unlike openFile, this moves the folder along, so closing the preview shows the new file's
  // surroundings.
  currentPath_ = clampToRoot(parentOf(path));
  return PaneWrite::now;
}

PaneWrite ProjectFilesPaneState::closePreview() {
  // The line, diff and source flag can stay behind: currentSeed reads them only with a file open,
  // and each way of opening one sets them anew.
  openEntry_.reset();
  galleryPaths_.reset();
  return PaneWrite::now;
}

PaneWrite ProjectFilesPaneState::toggleHidden() {
  showHidden_ = !showHidden_;
  return PaneWrite::now;
}

// One level a call: with a file open in /r/a under root /r, the first call closes the file, the
// second goes to /r and the third returns none.
PaneWrite ProjectFilesPaneState::popLevel() {
  if (openEntry_) return closePreview();
  if (atRoot()) return PaneWrite::none;
  return up();
}

// Allowed means the pane does not take the back action. An inactive pane never takes it; at the
// root with nothing open it is taken only when both minimize and close exist, and either alone is
// not enough.
PaneBack ProjectFilesPaneState::backAction(bool active, bool atRootWithNothingOpen, bool hasMinimize, bool hasClose) {
  if (!active) return PaneBack::allowed;
  if (atRootWithNothingOpen) {
    if (!(hasMinimize && hasClose)) return PaneBack::allowed;
    return PaneBack::minimize;
  }
  return PaneBack::popLevel;
}

void ProjectFilesPaneState::openByPath(const std::string& path, std::optional<std::int64_t> line, bool sourceOnly) {
  openEntry_ = syntheticEntry(path);
  fileLine_ = line;
  fileSourceOnly_ = sourceOnly;
  diff_.reset();
  galleryPaths_.reset();
  currentPath_ = clampToRoot(parentOf(path));
}

void ProjectFilesPaneState::closeFile() {
  openEntry_.reset();
  fileLine_.reset();
  diff_.reset();
  fileSourceOnly_ = false;
}

void ProjectFilesPaneState::applyRemote(const FileBrowserNavState& state) {
  showHidden_ = state.showHidden;
  selectedPath_ = state.selectedPath;
  if (state.filePath) {
    openByPath(*state.filePath, state.fileLine, state.fileSourceOnly);
  } else {
    closeFile();
    // A folder outside this pane's root, as another pane may have stored, ends at the root.
    currentPath_ = clampToRoot(state.dirPath.value_or(rootPath_));
  }
}

void ProjectFilesPaneState::applyNavigation(const FileDockNavigation& navigation) {
  showHidden_ = navigation.showHidden;
  selectedPath_ = navigation.selectedPath;
  if (navigation.filePath) {
    openByPath(*navigation.filePath, navigation.fileLine, navigation.fileSourceOnly);
    // Replaces the selection copied above with the opened file; applyRemote keeps the one its
    // state names.
    selectedPath_ = navigation.filePath;
  } else {
    closeFile();
    currentPath_ = clampToRoot(navigation.dirPath.value_or(rootPath_));
  }
}

// Each path the state names must be the pin's root or lie below it; absent ones pass. For a folder
// pin with the pane rooted at /r/a, the folder /r/a/b passes, but a selection of /r/c makes the
// whole state foreign.
bool isWithinPin(const FileBrowserNavState& state, const PinnedPath& pin, const std::string& rootPath,
                 const std::optional<std::string>& seedFilePath) {
  const std::string pinRoot = pin.isDir ? rootPath : seedFilePath.value_or(pin.path);
  for (const auto* path : {&state.dirPath, &state.filePath, &state.selectedPath}) {
    if (*path && !(**path == pinRoot || (*path)->starts_with(pinRoot + "/"))) return false;
  }
  // A pinned file also has to be the open file, so the state left by closing its preview does not
  // count as a place in the pin.
  return pin.isDir || state.filePath == pinRoot;
}

}  // namespace vessa
