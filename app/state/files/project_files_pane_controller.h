#pragma once

// The files pane's steps with their writes and its following of other
// devices. A project's root browser stores where the user is on the
// project's navigation row and follows that row's changes from elsewhere;
// a pin's pane stores it on the pin and follows the pin. Everything else
// writes nothing. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/files/file_dock_view_model.h"
#include "state/files/project_files_pane_state.h"

namespace vessa {

class ProjectFilesPaneController {
 public:
  ProjectFilesPaneController(ProviderContainer& container, FileDockPaneInputs inputs);
  // Writes what waits for quiet and lets the pin's waiting state go too.
  ~ProjectFilesPaneController();
  ProjectFilesPaneController(const ProjectFilesPaneController&) = delete;
  ProjectFilesPaneController& operator=(const ProjectFilesPaneController&) = delete;

  // Activity, geometry or full screen changed; the pane keeps its place.
  void setInputs(FileDockPaneInputs inputs);
  const FileDockPaneInputs& inputs() const { return inputs_; }
  const ProjectFilesPaneState& state() const { return state_; }
  // Runs after every change of the state, from the user or another device.
  void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  void enterFolder(const std::string& path);
  void up();
  void select(const std::string& path);
  void openFile(const ProjectFileEntry& entry);
  void navigateFromPreview(const std::string& path, std::optional<std::int64_t> line);
  void closePreview();
  void toggleHidden();

  // The pin whose place this pane stores; none without a binding or when
  // the pin is gone.
  std::optional<PinnedPath> boundPin() const;

  // The system back action: whether the pane takes it. When it does, the
  // editor's unsaved text is saved first, then the pane steps back or, at
  // its root, `minimize` parks the instance.
  bool back(std::function<void()> minimize, bool hasClose);

 private:
  void step(PaneWrite write);
  void push(PaneWrite write);
  void follow();
  void followProject(const std::optional<FileBrowserNavState>& state);
  void followPin(const std::vector<PinnedPath>& pins);
  static Task<void> applyAfterFlush(WeakRef<ProjectFilesPaneController> self, FileDockNavigation navigation,
                                    FileDockOrigin key);
  static Task<void> backAfterFlush(WeakRef<ProjectFilesPaneController> self, FileDockOrigin key,
                                   std::function<void()> minimize);
  void notify();
  bool writesProject() const { return inputs_.projectId.has_value() && !inputs_.pinId; }

  ProviderContainer& container_;
  FileDockPaneInputs inputs_;
  ProjectFilesPaneState state_;
  FileBrowserEphemeralGate gate_;
  std::shared_ptr<FileBrowserNavWriter> writer_;
  std::shared_ptr<PinnedNavWriter> pinWriter_;
  std::function<void()> changed_;
  ProviderSubscription following_;
  WeakRefFactory<ProjectFilesPaneController> weak_{this};
};

}  // namespace vessa
