#include "state/frame/frame_view_model.h"

#include "domain/frame/razu_layout.h"

namespace vessa {

FrameDerived deriveFrame(const FrameInputs& inputs) {
  FrameDerived derived;
  derived.hostsSyncing = !inputs.hostsLoaded;
  derived.hostsEmpty = inputs.hostsLoaded && inputs.hostsEmpty;
  derived.hostsResolving = derived.hostsSyncing || inputs.registeredHost == RegisteredHostState::unknown;
  derived.hostMission = !inputs.signedOut && inputs.registeredHost == RegisteredHostState::absent &&
                        !inputs.profileOpen && !inputs.hostMissionDesktop;
  derived.accountSurface = inputs.signedOut || inputs.profileOpen || derived.hostMission;
  if (inputs.selectedProject) derived.selectedEntry = ProjectEntry{.project = *inputs.selectedProject};
  derived.wide = isWideLayout(inputs.windowWidth);
  if (inputs.currentTabHostId) {
    derived.focusHost = inputs.currentTabHostId;
  } else if (inputs.selectedProject) {
    derived.focusHost = inputs.selectedProject->hostId;
  }
  return derived;
}

ListPaneContent listPaneContent(const FrameInputs& inputs, const FrameDerived& derived) {
  if (derived.accountSurface) {
    if (derived.hostMission) return ListPaneContent::hostMission;
    return inputs.signedOut ? ListPaneContent::signIn : ListPaneContent::profile;
  }
  if (inputs.localDataUnavailable) return ListPaneContent::localDataUnavailable;
  if (derived.selectedEntry) return ListPaneContent::sessionList;
  if (inputs.hostAccessPending) return ListPaneContent::hostAccessPending;
  if (derived.hostsResolving || (!derived.wide && inputs.initialLoading && inputs.navOrderEmpty)) {
    return ListPaneContent::syncingAgents;
  }
  return ListPaneContent::noProject;
}

DetailPaneContent detailPaneContent(const FrameDerived& derived, bool tabOpen) {
  if (derived.accountSurface) return derived.hostMission ? DetailPaneContent::hostMission : DetailPaneContent::profile;
  return tabOpen ? DetailPaneContent::tab : DetailPaneContent::empty;
}

bool frameMayPop(bool tabOpen, bool profileOpen) { return !tabOpen && !profileOpen; }

BackStep backStep(const BackInputs& inputs) {
  if (inputs.tabOpen) return inputs.drilldownDepth > 0 ? BackStep::popDrilldown : BackStep::deselectTab;
  if (inputs.narrow && inputs.stripOnDetail) return BackStep::stripToList;
  return BackStep::closeProfile;
}

bool focusChangeRefused(const FocusChange& change) {
  return !change.engaged && change.mounted && change.hasFocus && !change.insidePopup;
}

}  // namespace vessa
