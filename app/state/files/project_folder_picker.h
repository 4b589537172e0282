#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/files/project_directory.h"

namespace vessa {

class AppLocalizations;

enum class ProjectFolderPickerAction { parentFolder, createFolder, hiddenEntries, findRecentProjects, select };

// One button of the picker's bar. The first three are icon buttons whose
// tooltip is `text`; the last two are labelled action buttons.
struct ProjectFolderPickerButton {
  ProjectFolderPickerAction action = ProjectFolderPickerAction::select;
  std::string text;
  // The hidden-entries toggle while hidden entries are listed.
  bool selected = false;
  // A fixed gap before the button, 0 for none.
  int gapBefore = 0;

  bool operator==(const ProjectFolderPickerButton&) const = default;
};

// Where the project folder picker is on one host and what its bar offers.
// The folder list watches `listingScope`; nothing here lists by itself, and
// nothing of it is stored.
class ProjectFolderPicker {
 public:
  // `initialFolder` is taken as given, so the caller's own form shows.
  ProjectFolderPicker(std::string hostId, std::string initialFolder);

  const std::string& hostId() const { return hostId_; }
  const std::string& path() const { return path_; }
  bool showHidden() const { return showHidden_; }
  ProjectDirectoryLimitScope listingScope() const { return {hostId_, path_, showHidden_}; }

  bool canGoUp() const { return path_ != "/"; }
  std::string parentPath() const { return parentFolderPath(path_); }
  // Recent projects are looked for on this computer only.
  bool offersRecentProjects() const { return hostId_ == "local"; }

  // A path joined onto "/" starts with two slashes; one of them goes.
  void goTo(std::string_view path);
  void toggleHidden() { showHidden_ = !showHidden_; }

  // Left to right, after the breadcrumb.
  std::vector<ProjectFolderPickerButton> buttons(const AppLocalizations& texts) const;
  // What the overlay closes with when `action` is chosen: the folder for
  // Select (even one whose listing failed), the marker for recent projects,
  // none for the buttons that act inside the picker.
  std::optional<std::string> resultOf(ProjectFolderPickerAction action) const;

 private:
  std::string hostId_;
  std::string path_;
  bool showHidden_ = false;
};

}  // namespace vessa
