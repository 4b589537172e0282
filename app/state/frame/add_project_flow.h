#pragma once

// Adding a project: the user picks a host and a folder on it, or takes the
// host's General project or the recent-projects import instead. The flow is
// GTK-free; the frame's view shows what it asks for through an
// AddProjectSurface.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/hosts/host_config.h"
#include "domain/projects/project_config.h"
#include "state/projects/recent_projects_sheet_model.h"

namespace vessa {

class AppLocalizations;

// How long the picker waits for a host's home before it opens at "/".
inline constexpr Duration kProjectPickerHomeWait = seconds(8);
// How long the pending add-projects flag waits for the General project to be listed.
inline constexpr Duration kGeneralProjectWait = seconds(10);

// Trimmed; empty gives "~"; "/" stays; one trailing "/" of a longer path goes.
std::string normalizeProjectBasePath(std::string_view base);
// Where the folder picker opens: the configured base (empty: the home)
// under the host's home, or "/" when the home is unknown.
std::string resolveProjectBasePath(const std::optional<std::string>& home, std::string_view configuredBase = "");

// The add-project dialog for two or more hosts: the host chips and which
// actions it offers for the selected host.
struct AddProjectDialogModel {
  std::vector<HostConfig> hosts;
  std::string selectedHostId;

  // "Find recent projects" is offered while this computer is selected.
  bool offersRecentProjects() const { return selectedHostId == "local"; }
  // A choice that names no listed host keeps the selection.
  AddProjectDialogModel choose(const std::string& hostId) const;

  bool operator==(const AddProjectDialogModel&) const = default;
};

// What the dialog's controls do while it is open.
struct AddProjectDialogHandlers {
  // A host chip was chosen; answers the dialog's new model.
  std::function<AddProjectDialogModel(const std::string& hostId)> choose;
  // "Select project": the picker for the selected host; a path or a marker
  // closes the dialog with it, none keeps the dialog open.
  std::function<Task<std::optional<std::string>>(std::string hostId)> pick;
};

// The screen the flow runs on. Each call resolves when what it showed has
// closed; `mounted` is false once the frame is gone.
class AddProjectSurface : public RecentProjectsSheetSurface {
 public:
  // The need-host dialog; "Show me how" runs `showMeHow` after it closed.
  virtual Task<void> showNeedHost(std::function<void()> showMeHow) = 0;
  // Closes with a path, a marker or none (cancelled).
  virtual Task<std::optional<std::string>> showDialog(AddProjectDialogModel model,
                                                      AddProjectDialogHandlers handlers) = 0;
  // The folder picker for the host at `startPath`: a path, the
  // find-recent-projects marker, or none when dismissed.
  virtual Task<std::optional<std::string>> pickFolder(std::string hostId, std::string startPath) = 0;
};

class AddProjectFlow : public std::enable_shared_from_this<AddProjectFlow> {
 public:
  AddProjectFlow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                 std::shared_ptr<AddProjectSurface> surface);

  // The whole flow; two runs may overlap, each with its own dialog.
  Task<void> addProject();
  // Finds or creates the host's General project and selects it; false, with
  // a warning bar, when it cannot be made.
  Task<bool> startInGeneral(std::string hostId);
  Task<void> startRecentProjectsImport(bool announceEmpty = false);
  // The host's home, or none when it is not known within 8 seconds.
  Task<std::optional<std::string>> projectPickerHome(std::string hostId);
  Task<std::optional<std::string>> pickProjectFolder(std::optional<std::string> home, std::string hostId);
  // The stored projects; else the discovered ones without "unsorted"; else
  // `fallback`.
  std::vector<ProjectConfig> currentProjectSnapshot(std::vector<ProjectConfig> fallback = {}) const;
  // The host's name, else its id.
  std::string hostLabel(const std::string& hostId) const;

  // Called on every build of the frame: true once, the first time the
  // pending add-projects flag is seen set while no setup assistant shows;
  // the frame then runs consumePendingAddProjects after the current frame.
  bool maybeConsumePendingAddProjects();
  // Clears the flag and selects the first General project, if any.
  Task<void> consumePendingAddProjects();

 private:
  struct Run;
  Task<void> handleResult(std::shared_ptr<Run> run, std::optional<std::string> result);
  Task<void> addFolder(std::shared_ptr<Run> run, std::string folder);
  bool mounted() const { return surface_->mounted(); }
  void warn(std::string message) const;

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<AddProjectSurface> surface_;
  bool pendingConsumed_ = false;
};

}  // namespace vessa
