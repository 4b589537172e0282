#include "state/files/project_folder_picker.h"

#include "domain/files/project_folder_choice.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// Between the icon buttons and each labelled action.
constexpr int kActionGap = 4;

}  // namespace

ProjectFolderPicker::ProjectFolderPicker(std::string hostId, std::string initialFolder)
    : hostId_(std::move(hostId)), path_(std::move(initialFolder)) {}

void ProjectFolderPicker::goTo(std::string_view path) {
  if (path.starts_with("//")) path.remove_prefix(1);
  path_ = std::string(path);
}

std::vector<ProjectFolderPickerButton> ProjectFolderPicker::buttons(const AppLocalizations& texts) const {
  using Action = ProjectFolderPickerAction;
  std::vector<ProjectFolderPickerButton> buttons;
  if (canGoUp()) buttons.push_back({Action::parentFolder, std::string(texts.filesOpenParentFolder())});
  buttons.push_back({Action::createFolder, std::string(texts.filesCreateFolderHere())});
  buttons.push_back({Action::hiddenEntries,
                     std::string(showHidden_ ? texts.filesHiddenFilesShownSelect() : texts.filesHiddenFilesHiddenSelect()),
                     showHidden_});
  if (offersRecentProjects()) {
    buttons.push_back({Action::findRecentProjects, std::string(texts.filesFindRecentProjects()), false, kActionGap});
  }
  buttons.push_back({Action::select, std::string(texts.filesSelect()), false, kActionGap});
  return buttons;
}

std::optional<std::string> ProjectFolderPicker::resultOf(ProjectFolderPickerAction action) const {
  switch (action) {
    case ProjectFolderPickerAction::select: return path_;
    case ProjectFolderPickerAction::findRecentProjects:
      if (offersRecentProjects()) return std::string(kFindRecentProjectsMarker);
      return std::nullopt;
    case ProjectFolderPickerAction::parentFolder:
    case ProjectFolderPickerAction::createFolder:
    case ProjectFolderPickerAction::hiddenEntries: break;
  }
  return std::nullopt;
}

}  // namespace vessa
