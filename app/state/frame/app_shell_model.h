#pragma once

// What the main window's frame shows, gathered from every provider it
// follows into one value per change, which the shell view only draws; and
// what the frame does about a change apart from drawing: the docks, the
// selected project's repair, the relay, the pending add-projects and the
// writes of the shell's drags and focus modes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/app_lifecycle.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/display_window/display_window_state.h"
#include "domain/frame/razu_layout.h"
#include "domain/frame_bars/terminal_op_bar_inputs.h"
#include "domain/hosts/host_config.h"
#include "domain/projects/project_nav_order.h"
#include "domain/settings/device_prefs.h"
#include "state/frame/frame_view_model.h"

namespace vessa {

class AddProjectFlow;
class FrameDocks;
class RemoteSessionPulse;
class SelectedProjectRepair;
struct OpenTab;

// Which part of the frame a change touches: all of it, the operation bar's
// docks and landing address only, or the razu once its load gate gave way.
enum class AppShellChange { frame, opBar, razuGate };

// What the rail is told: no project is selected while the account surface
// is up.
struct ShellRailState {
  ProjectNavOrder order;
  std::optional<std::string> selectedId;
  std::map<std::string, std::string> hostLabels;
  bool profileSelected = false;
  bool signedOut = false;
  bool operator==(const ShellRailState&) const = default;
};

struct AppShellState {
  AppShellChange change = AppShellChange::frame;
  // Apart from the width, which only the view knows: `inputs.windowWidth`
  // stays 0 and `derived.wide` false here.
  FrameInputs inputs;
  FrameDerived derived;
  std::optional<std::shared_ptr<const OpenTab>> tab;
  ShellRailState rail;
  // Listed once the hosts have loaded.
  std::vector<HostConfig> hosts;
  // The navigation's active project, which the docks follow.
  std::optional<std::string> activeProjectId;

  std::shared_ptr<const DevicePrefs> preferences;
  // The stored row has a value; settled also counts an error.
  bool preferencesLoaded = false;
  bool preferencesSettled = false;
  bool projectsSettled = false;
  RazuPaneChoice choice;
  bool razuContentShown = false;
  bool opBarCollapsed = false;

  // The operation bar's sources besides the frame's.
  std::optional<std::string> navItemKind;
  std::optional<std::string> sessionKind;
  bool filesParked = false;
  bool hasLandingAddress = false;

  // The preferences and the tab compare by identity, as their providers
  // hand them out.
  bool operator==(const AppShellState&) const = default;
};

// The operation bar's facts for the layout and the floating display window
// as they are now.
FrameOpBarFacts shellOpBarFacts(const AppShellState& state, bool wide, const DisplayWindowState& display);

struct AppShellModelDeps {
  ProviderContainer& container;
  // Asks for the project folder and reads the recent projects; made by the
  // view, which owns their dialogs.
  std::shared_ptr<AddProjectFlow> addProjects;
  // Runs `work` once the loop is idle, after the frame drew what changed.
  std::function<void(std::function<void()> work)> whenIdle;
  // Each new value, after which the model does its own part of the change.
  std::function<void(const std::shared_ptr<const AppShellState>&)> changed;
  // Before the model's own part: the app came to the foreground or left it.
  std::function<void(AppLifecycleState)> lifecycleChanged;
};

class AppShellModel {
 public:
  // Follows the providers from now on; the first value comes with start().
  explicit AppShellModel(AppShellModelDeps deps);
  ~AppShellModel();
  AppShellModel(const AppShellModel&) = delete;
  AppShellModel& operator=(const AppShellModel&) = delete;

  // Hands the first value over, as any later change does.
  void start();
  // The latest value; null until start().
  const std::shared_ptr<const AppShellState>& state() const { return state_; }
  FrameDocks& docks() const { return *docks_; }

  // The open-browser shortcut's host: the selected project's, as listed now.
  std::optional<std::string> selectedProjectHostId() const;

  // The divider's drag keeps the project in the two-pane layout.
  void keepProjectInBothPanes();
  void storeRazuLeftWidth(double width);
  // None stores no width, for the default.
  void storeNavRailWidth(std::optional<double> width);
  void enterDetailFocus(std::optional<double> width);
  void enterListFocus(std::optional<double> width);
  void exitDetailFocus();
  // `laidOutWidth`: the razu's last width, which the list comes back within.
  void exitListFocus(std::optional<double> laidOutWidth);
  // The system back action, from the tab to the profile; the strip's step
  // is the view's. None when nothing inside the window goes back.
  std::optional<BackStep> back(bool narrow, bool stripOnDetail);

 private:
  void watch();
  void followLifecycle();
  AppShellState build(AppShellChange change) const;
  void update(AppShellChange change);
  // What a frame change does besides drawing.
  void afterFrame();
  void armLayoutGate();

  ProviderContainer& container_;
  AppShellModelDeps deps_;
  std::shared_ptr<const AppShellState> state_;
  bool layoutGateForced_ = false;
  Timer layoutGateTimer_;
  std::optional<std::string> relayActivatedHostId_;
  std::unique_ptr<FrameDocks> docks_;
  std::unique_ptr<SelectedProjectRepair> repair_;
  std::unique_ptr<RemoteSessionPulse> sessionPulse_;
  std::vector<ProviderSubscription> watched_;
  ListenerRegistration lifecycleListener_;
  WeakRefFactory<AppShellModel> weak_{this};
};

}  // namespace vessa
