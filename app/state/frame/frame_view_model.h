#pragma once

// What the main window's frame derives at every build from the navigation,
// account, host and project state, apart from GTK: which layout, which
// content each pane shows, where the back action goes and which focus
// changes it refuses.

#include <optional>
#include <string>

#include "domain/projects/project_entry.h"
#include "state/hosts/registered_host_state.h"

namespace vessa {

struct FrameInputs {
  bool signedOut = false;
  // The host list has a value (loaded, or kept from before a failure).
  bool hostsLoaded = false;
  bool hostsEmpty = false;
  RegisteredHostState registeredHost = RegisteredHostState::unknown;
  bool hostAccessPending = false;
  bool profileOpen = false;
  // Read only when the other host-mission conditions hold.
  bool hostMissionDesktop = true;
  bool localDataUnavailable = false;
  std::optional<ProjectConfig> selectedProject;
  bool initialLoading = false;
  bool navOrderEmpty = true;
  // In logical pixels; NaN while unknown.
  double windowWidth = 0;
  std::optional<std::string> currentTabHostId;

  bool operator==(const FrameInputs&) const = default;
};

struct FrameDerived {
  bool hostsSyncing = false;
  bool hostsEmpty = false;
  bool hostsResolving = false;
  bool hostMission = false;
  bool accountSurface = false;
  std::optional<ProjectEntry> selectedEntry;
  bool wide = false;
  std::optional<std::string> focusHost;

  bool operator==(const FrameDerived&) const = default;
};

FrameDerived deriveFrame(const FrameInputs& inputs);

enum class ListPaneContent {
  hostMission,
  profile,
  signIn,
  localDataUnavailable,
  hostAccessPending,
  syncingAgents,
  noProject,
  sessionList,
};
// The narrow layout also shows the syncing hint while the selected project
// loads for the first time and the rail lists nothing yet.
ListPaneContent listPaneContent(const FrameInputs& inputs, const FrameDerived& derived);

enum class DetailPaneContent { hostMission, profile, tab, empty };
DetailPaneContent detailPaneContent(const FrameDerived& derived, bool tabOpen);

// The system back action may close the window's page only when there is
// nothing inside it to go back from.
bool frameMayPop(bool tabOpen, bool profileOpen);

enum class BackStep { popDrilldown, deselectTab, stripToList, closeProfile };
struct BackInputs {
  bool tabOpen = false;
  int drilldownDepth = 0;
  bool narrow = false;
  bool stripOnDetail = false;
};
BackStep backStep(const BackInputs& inputs);

// What the frame knows of a focus change it may refuse.
struct FocusChange {
  bool engaged = false;
  bool mounted = true;
  bool hasFocus = false;
  // Inside a dialog, a sheet or another pop-up of the overlay stack.
  bool insidePopup = false;
};
// Until the user engages, nothing outside a pop-up takes keyboard focus.
bool focusChangeRefused(const FocusChange& change);

}  // namespace vessa
