#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "state/files/project_folder_picker.h"
#include "ui/files/level_list.h"
#include "ui/kit/child_release.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AdaptiveFolderBar;
class AppActionButton;

// Chooses a host folder for a new project: the folders of the current one
// from the bottom up, a divider, and a bar with the breadcrumb from "/"
// and the buttons (parent, create folder here, hidden entries, on this
// computer "Find recent projects", then "Select"). Select closes the route
// it sits in with the folder, whether or not its listing worked.
class ProjectFolderPickerPane : public Gtk::Box {
 public:
  ProjectFolderPickerPane(const FrameContext& context, std::string hostId, std::string initialFolder);
  ~ProjectFolderPickerPane() override;

  const ProjectFolderPicker& picker() const { return picker_; }
  LevelList& list() { return list_; }
  AdaptiveFolderBar& bar() { return *bar_; }
  // The bar's button for `action`, none when the bar does not offer it.
  AppActionButton* button(ProjectFolderPickerAction action) const;

 private:
  LevelListParams listParams();
  void goTo(const std::string& path);
  void choose(ProjectFolderPickerAction action);
  // The breadcrumb and the buttons follow the folder and the hidden flag.
  void buildBar();
  static Task<void> createFolderAndEnter(WeakRef<ProjectFolderPickerPane> self, FrameContext context,
                                         std::string hostId, std::string folder);

  FrameContext context_;
  ProjectFolderPicker picker_;
  LevelList list_;
  Gtk::DrawingArea divider_;
  Gtk::Box barHolder_;
  AdaptiveFolderBar* bar_ = nullptr;
  std::vector<std::pair<ProjectFolderPickerAction, AppActionButton*>> buttons_;
  // A bar is replaced from inside its own buttons' and crumbs' handlers.
  DeferredChildRelease released_;
  WeakRefFactory<ProjectFolderPickerPane> weak_{this};
};

// Shows the pane over the window, filling its height; resolves with the
// chosen path, the find-recent-projects marker, or none when dismissed.
Future<std::optional<std::string>> showProjectFolderPicker(const FrameContext& context, std::string hostId,
                                                           std::string initialFolder);

}  // namespace vessa::ui
