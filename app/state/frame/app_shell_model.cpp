/*
 * Turns the state of many providers into one immutable snapshot and does the frame's follow-up
 * work for it. Listeners set up at construction call update(), which has build() read every source
 * afresh, replaces state_, and passes the snapshot to deps_.changed. Only a whole-frame change
 * then goes on to afterFrame(), which moves the docks, the project repair and the relay along. The
 * user's actions at the end write to the notifiers and leave state_ alone; what they change comes
 * back through the same listeners. A one-shot timer keeps slow preferences or projects from
 * holding the razu back for good.
 */
#include "state/frame/app_shell_model.h"

#include <chrono>
#include <utility>

#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/frame_bars/op_bar_placement.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/auth/auth_providers.h"
#include "state/browser/web_landing.h"
#include "state/composer/composer_draft_store.h"
#include "state/connection/connection_manager.h"
#include "state/files/file_dock.h"
#include "state/frame/add_project_flow.h"
#include "state/frame/frame_docks.h"
#include "state/frame/local_data_recovery.h"
#include "state/frame/razu_layout_setup.h"
#include "state/frame/remote_session_pulse.h"
#include "state/frame_bars/selected_project_lookups.h"
#include "state/frame_bars/selected_project_repair.h"
#include "state/host_setup/setup_assistant.h"
#include "state/hosts/hosts_provider.h"
#include "state/hosts/registered_host_state.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/projects/ideas_store.h"
#include "state/projects/projects_provider.h"
#include "state/projects/recent_projects_import.h"
#include "state/session_catalog/selected_project.h"
#include "state/session_list/project_nav_providers.h"
#include "state/session_search/session_search.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/subagent_drilldown.h"

namespace vessa {
namespace {

// The future travels as a coroutine parameter, which the coroutine's own frame keeps until the
// write ends. A capture would live in the temporary lambda instead, and would be gone once the
// first await suspends.
void write(Future<void> done, const char* what) {
  spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(done)), what);
}

}  // namespace

// Joins the snapshot with the two things it does not carry, the width and the floating display
// window. Without a selected entry the path is empty and the entry's host is none, so
// entrySelected is what tells a missing entry apart.
FrameOpBarFacts shellOpBarFacts(const AppShellState& state, bool wide, const DisplayWindowState& display) {
  const auto& entry = state.derived.selectedEntry;
  FrameOpBarFacts facts{.itemKind = state.navItemKind,
                        .sessionKind = state.sessionKind,
                        .entrySelected = entry.has_value(),
                        .entryPath = entry ? entry->project.path : "",
                        .entryHostId = entry ? std::optional(entry->project.hostId) : std::nullopt,
                        .wide = wide,
                        .layoutMode = state.choice.mode,
                        .detailFocus = state.preferences->detailFocus,
                        .listFocus = state.preferences->listFocus};
  // Relies on open() being true only when hostId is set. The name starts as the id and is replaced
  // when the host is listed, so a host missing from the list, or a list not loaded yet, still
  // gives the bar something to show.
  if (display.open()) {
    facts.displayHostId = display.hostId;
    facts.displayHostName = *display.hostId;
    for (const auto& host : state.hosts) {
      if (host.id == facts.displayHostId) facts.displayHostName = host.name;
    }
  }
  return facts;
}

// container_ is declared ahead of deps_, so it is bound before deps is moved from.
AppShellModel::AppShellModel(AppShellModelDeps deps) : container_(deps.container), deps_(std::move(deps)) {
  // The docks get a question rather than a value: each call looks at the snapshot of that moment,
  // and answers none while state_ is still null.
  docks_ = std::make_unique<FrameDocks>(container_, [this] {
    return state_ ? state_->derived.focusHost : std::nullopt;
  });
  repair_ = std::make_unique<SelectedProjectRepair>(container_);
  sessionPulse_ = std::make_unique<RemoteSessionPulse>(container_);
  // Comes after the docks and the repair exist, because a listener may lead to afterFrame(), which
  // dereferences both.
  watch();
  followLifecycle();
}

// Defined here because the unique_ptr members need their types complete. Members go in reverse
// order of declaration: weak_ first, which turns pending idle work and the gate's timer callback
// into no-ops, then the listeners, and only then the docks and the repair those would have
// reached.
AppShellModel::~AppShellModel() = default;

void AppShellModel::start() { update(AppShellChange::frame); }

// Both callbacks ignore the values they are given, since build() reads everything again. They
// differ only in the change they name, which decides how much update() does afterwards.
void AppShellModel::watch() {
  auto frameChanged = [this](const auto&, const auto&) { update(AppShellChange::frame); };
  auto opBarChanged = [this](const auto&, const auto&) { update(AppShellChange::opBar); };
  watched_.push_back(container_.listen(authSignedOutProvider, frameChanged));
  watched_.push_back(container_.listen(hostsProvider, frameChanged));
  watched_.push_back(container_.listen(registeredHostStateProvider, frameChanged));
  watched_.push_back(container_.listen(hostAccessPendingProvider, frameChanged));
  watched_.push_back(container_.listen(hostMissionDesktopProvider, frameChanged));
  watched_.push_back(container_.listen(shellNavProvider, frameChanged));
  watched_.push_back(container_.listen(localDataUnavailableProvider, frameChanged));
  watched_.push_back(container_.listen(selectedProjectConfigProvider, frameChanged));
  watched_.push_back(container_.listen(projectNavOrderProvider, frameChanged));
  watched_.push_back(container_.listen(currentTabProvider, frameChanged));
  // The file dock and the landing address feed nothing but the operation bar, so a change of
  // either skips the layout gate and afterFrame().
  watched_.push_back(container_.listen(fileDockProvider, opBarChanged));
  watched_.push_back(container_.listen(effectiveWebLandingProvider, opBarChanged));
  watched_.push_back(container_.listen(navFinalProvider, frameChanged));
  watched_.push_back(container_.listen(projectsProvider, frameChanged));
  watched_.push_back(container_.listen(devicePreferencesRowProvider, frameChanged));
  watched_.push_back(container_.listen(relayUsageActivationProvider, frameChanged));
  watched_.push_back(container_.listen(sessionSearchFocusProvider, frameChanged));
  watched_.push_back(container_.listen(devicePreferencesProvider, frameChanged));
  watched_.push_back(container_.listen(pendingAddProjectsProvider, frameChanged));
  watched_.push_back(container_.listen(setupAssistantVisibleProvider, frameChanged));
  // The request is a flag, lowered before the import is spawned so that one request starts one
  // import. Lowering it is itself a change of this provider, and the check for false ends that
  // round.
  watched_.push_back(container_.listen(recentProjectsImportRequestProvider, [this](const auto&, const auto& requested) {
    if (!*requested) return;
    container_.read(recentProjectsImportRequestProvider.notifier())->clear();
    spawn(deps_.addProjects->startRecentProjectsImport(false), "recent projects import on request");
  }));
}

void AppShellModel::followLifecycle() {
  auto* lifecycle = container_.read(appLifecycleProvider).get();
  // A lifecycle without a state yet is ignored. The outside hook hears of a change before the sync
  // and the stores act on it.
  lifecycleListener_ = lifecycle->addListener([this, lifecycle] {
    const auto state = lifecycle->state();
    if (!state) return;
    if (deps_.lifecycleChanged) deps_.lifecycleChanged(*state);
    switch (*state) {
      case AppLifecycleState::resumed:
        spawn(container_.read(navigationSyncProvider)->resume(), "navigation sync to the foreground");
        break;
      // Hidden and paused share one branch, so a window that goes through both pauses and flushes
      // twice. The flushes are spawned, not awaited: the listener returns while they are still
      // writing.
      case AppLifecycleState::hidden:
      case AppLifecycleState::paused:
        container_.read(navigationSyncProvider)->pause();
        // Out of sight the window may not come back before the process ends.
        spawn(container_.read(composerDraftStoreProvider)->flush(), "drafts to the background");
        spawn(container_.read(ideasStoreProvider)->flushEdits(), "idea edits to the background");
        break;
      // An inactive window may still be in view, so the sync goes on running.
      case AppLifecycleState::inactive:
      case AppLifecycleState::detached:
        break;
    }
  });
}

// Reads every source whatever the change is and changes no member, so a snapshot never mixes old
// parts with new ones. `change` is only recorded for the receiver.
AppShellState AppShellModel::build(AppShellChange change) const {
  const auto hosts = container_.read(hostsProvider);
  const auto nav = container_.read(shellNavProvider);
  const auto selection = container_.read(selectedProjectConfigProvider);
  const auto tab = container_.read(currentTabProvider);
  const auto order = container_.read(projectNavOrderProvider);
  AppShellState state;
  state.change = change;

  auto& inputs = state.inputs;
  inputs.signedOut = *container_.read(authSignedOutProvider);
  // Two flags keep "not known yet" apart from "none": while loading both are false, and after
  // loading an empty list both are true.
  inputs.hostsLoaded = hosts.hasValue();
  inputs.hostsEmpty = hosts.hasValue() && hosts.requireValue().empty();
  inputs.registeredHost = *container_.read(registeredHostStateProvider);
  inputs.hostAccessPending = *container_.read(hostAccessPendingProvider);
  inputs.profileOpen = nav->profileOpen();
  // Asked only when signed in, with no registered host and the profile closed; in any other case
  // the input keeps its default.
  if (!inputs.signedOut && inputs.registeredHost == RegisteredHostState::absent && !inputs.profileOpen) {
    inputs.hostMissionDesktop = *container_.read(hostMissionDesktopProvider);
  }
  inputs.localDataUnavailable = *container_.read(localDataUnavailableProvider);
  inputs.selectedProject = selection->config;
  inputs.initialLoading = selection->initialLoading;
  inputs.navOrderEmpty = order->ids.empty();
  if (tab->has_value()) inputs.currentTabHostId = (**tab)->hostId;
  // Needs all the inputs above filled in; what follows takes the account surface and the selected
  // entry from its result.
  state.derived = deriveFrame(inputs);
  const auto& derived = state.derived;
  state.tab = *tab;
  if (hosts.hasValue()) state.hosts = hosts.requireValue();
  state.activeProjectId = nav->activeProjectId;

  state.rail.order = *order;
  if (!derived.accountSurface) state.rail.selectedId = nav->activeProjectId;
  state.rail.hostLabels = *container_.read(projectNavHostLabelsProvider);
  state.rail.profileSelected = derived.accountSurface;
  state.rail.signedOut = inputs.signedOut;

  const auto row = container_.read(devicePreferencesRowProvider);
  const auto projects = container_.read(projectsProvider);
  const auto prefs = container_.read(devicePreferencesProvider);
  state.preferences = prefs;
  state.preferencesLoaded = row.hasValue();
  // Settled counts an error as an answer, so a failed read does not keep the razu waiting as an
  // unfinished one does.
  state.preferencesSettled = row.hasValue() || row.hasError();
  state.projectsSettled = projects.hasValue() || projects.hasError();
  // Stays empty while the projects are loading or when the selected one is not among them; the
  // choice below then has only the device's default and focus flags to go by.
  std::optional<RazuLayoutMode> projectMode;
  if (derived.selectedEntry && projects.hasValue()) {
    for (const auto& project : projects.requireValue()) {
      if (project.id == derived.selectedEntry->project.id) projectMode = project.razuLayout;
    }
  }
  state.choice =
      razuPaneChoice(derived.accountSurface, prefs->razuLayoutDefault, projectMode, prefs->detailFocus, prefs->listFocus);
  state.razuContentShown = vessa::razuContentShown(derived.accountSurface, state.preferencesSettled,
                                                   state.projectsSettled, layoutGateForced_);
  // Linux has no on-screen keyboard: its inset is always 0.
  state.opBarCollapsed = opBarCollapsed({.keyboardInset = 0,
                                         .sessionSearchFocused = *container_.read(sessionSearchFocusProvider),
                                         .tabOpen = tab->has_value(),
                                         .inputAssist = prefs->inputAssistMode});

  const auto navigation = container_.read(navFinalProvider);
  state.navItemKind = navigation->activeNavItemKind;
  state.sessionKind = navigation->selectedSessionKind;
  // The selected entry's project comes first, then the open tab's own. With neither, filesParked
  // stays false.
  const auto projectId = derived.selectedEntry ? std::optional(derived.selectedEntry->project.id)
                                               : (state.tab && *state.tab ? (*state.tab)->projectId : std::nullopt);
  if (projectId) {
    state.filesParked = container_.read(fileDockProvider)->rootParked(*projectId);
  }
  state.hasLandingAddress = container_.read(effectiveWebLandingProvider)->has_value();
  return state;
}

// The order matters: state_ is replaced before anyone is told, so code called from here that asks
// state() sees the new value.
void AppShellModel::update(AppShellChange change) {
  state_ = std::make_shared<const AppShellState>(build(change));
  // The settled flags come from providers that report a frame change, so an operation bar change
  // cannot move the gate.
  if (change != AppShellChange::opBar) armLayoutGate();
  // The receiver may destroy the model during the call. The weak reference, taken beforehand, then
  // reads as empty and no member is touched. Unlike lifecycleChanged, `changed` and `whenIdle` are
  // called without a check and must be set.
  const auto self = weak_.weakRef();
  deps_.changed(state_);
  if (self && change == AppShellChange::frame) afterFrame();
}

// Holds its own reference to the snapshot, so a step that leads back into update() can replace
// state_ without freeing what the later steps read.
void AppShellModel::afterFrame() {
  // A change drawn above may have brought a newer value: the work follows it.
  const auto state = state_;
  docks_->follow(state->activeProjectId, state->derived.selectedEntry.has_value());
  repair_->runWithDiscovery();
  // The check is made now, the consumption waits for an idle loop. The callback owns a share of
  // the flow but only a weak reference to the model, and does nothing once the model is gone.
  if (deps_.addProjects->maybeConsumePendingAddProjects()) {
    deps_.whenIdle([weak = weak_.weakRef(), flow = deps_.addProjects] {
      if (weak) spawn(flow->consumePendingAddProjects(), "consume pending add-projects");
    });
  }
  // The relay follows the host in focus; asking again for a host already
  // switched on changes nothing, so only a new host or a dropped one asks.
  const auto& focusHost = state->derived.focusHost;
  if (!state->derived.accountSurface && focusHost) {
    const auto activated = container_.read(relayUsageActivationProvider);
    // With host A remembered and in the activated set, further frame changes ask nothing. If A
    // drops out of the set, or the focus moves to B, the next frame change asks once more.
    if (focusHost != relayActivatedHostId_ || !activated->contains(*focusHost)) {
      relayActivatedHostId_ = focusHost;
      // The host is copied into the callback because the snapshot it came from may be replaced
      // before the loop is idle.
      deps_.whenIdle([weak = weak_.weakRef(), host = *focusHost] {
        if (weak) weak->container_.read(relayUsageActivationProvider.notifier())->activate(host);
      });
    }
  }
}

// Waits for both preferences and projects, but for two seconds at most. If the preferences settle
// after half a second and the projects never do, the timer still forces the gate at two seconds,
// and it stays forced for the life of the model.
void AppShellModel::armLayoutGate() {
  if ((state_->preferencesSettled && state_->projectsSettled) || layoutGateForced_) {
    layoutGateTimer_.cancel();
    return;
  }
  // A running timer is left alone; restarting it on each frame change would let a steady stream of
  // changes push the deadline away.
  if (layoutGateTimer_.isActive()) return;
  layoutGateTimer_ = Timer::oneShot(std::chrono::seconds(2), [weak = weak_.weakRef()] {
    if (!weak) return;
    // Set before update(), since build() reads it to decide whether the razu is shown.
    weak->layoutGateForced_ = true;
    weak->update(AppShellChange::razuGate);
  });
}

std::optional<std::string> AppShellModel::selectedProjectHostId() const {
  return vessa::selectedProjectHostId(container_);
}

// Dereferences state_, so a first update must have happened. Without a selected project there is
// nothing to store.
void AppShellModel::keepProjectInBothPanes() {
  if (const auto& entry = state_->derived.selectedEntry) {
    spawn(container_.read(projectsNotifierProvider)->setRazuLayout(entry->project.id),
          "two-pane layout for the project");
  }
}

// As with the other preference writes here, the snapshot does not change at once: it follows when
// the listener on devicePreferencesProvider fires.
void AppShellModel::storeRazuLeftWidth(double width) {
  write(container_.read(devicePreferencesProvider.notifier())->setRazuLeftWidth(width), "list width");
}

void AppShellModel::storeNavRailWidth(std::optional<double> width) {
  write(container_.read(devicePreferencesProvider.notifier())->setNavRailWidth(width), "rail width");
}

void AppShellModel::enterDetailFocus(std::optional<double> width) {
  write(container_.read(devicePreferencesProvider.notifier())->enterDetailFocus(width), "detail focus");
}

void AppShellModel::enterListFocus(std::optional<double> width) {
  write(container_.read(devicePreferencesProvider.notifier())->enterListFocus(width), "list focus");
}

// Focus can come from the device's flag or from a layout mode, which razuPaneChoice() receives
// separately, so leaving it deals with both. The two tasks are spawned side by side, with no order
// between them.
void AppShellModel::exitDetailFocus() {
  write(container_.read(devicePreferencesProvider.notifier())->exitDetailFocus(), "leave detail focus");
  spawn(retireLegacyMode(container_, RazuLayoutMode::terminalOnly), "retire the detail-only layout");
}

// The width to return to is worked out from the preferences as they are now, before either write
// can change them.
void AppShellModel::exitListFocus(std::optional<double> laidOutWidth) {
  const auto prefs = container_.read(devicePreferencesProvider);
  auto notifier = container_.read(devicePreferencesProvider.notifier());
  const auto left = leftWidthLeavingListFocus(prefs->razuRightWidthBeforeFocus, laidOutWidth);
  // The width first, so the list comes back at it rather than at the old one.
  auto leave = [](std::shared_ptr<DevicePreferencesNotifier> notifier, std::optional<double> left) -> Task<void> {
    // Without a width the stored one is left as it is. The notifier is a parameter, not a capture,
    // so it lasts across both awaits.
    if (left) co_await notifier->setRazuLeftWidth(*left);
    co_await notifier->exitListFocus();
  };
  spawn(leave(notifier, left), "leave list focus");
  spawn(retireLegacyMode(container_, RazuLayoutMode::listOnly), "retire the list-only layout");
}

// Looks up the tab in the container, as it is at this moment, but takes the open profile from the
// snapshot. The returned step tells the caller what was chosen; spawned work for it may still be
// running.
std::optional<BackStep> AppShellModel::back(bool narrow, bool stripOnDetail) {
  const auto tab = container_.read(currentTabProvider);
  const bool tabOpen = tab->has_value();
  if (frameMayPop(tabOpen, state_->inputs.profileOpen)) return std::nullopt;
  auto drilldown = container_.read(subagentDrilldownProvider.notifier());
  // Without a tab the id is empty and the depth 0, so no drilldown stack is looked up.
  const std::string tabId = tabOpen ? (**tab)->id : std::string();
  const int depth = tabOpen ? static_cast<int>(drilldown->stackFor(tabId).size()) : 0;
  const auto step =
      backStep({.tabOpen = tabOpen, .drilldownDepth = depth, .narrow = narrow, .stripOnDetail = stripOnDetail});
  switch (step) {
    case BackStep::popDrilldown:
      drilldown->pop(tabId);
      break;
    case BackStep::deselectTab:
      spawn(container_.read(tabsProvider.notifier())->deselect(), "back to the list");
      break;
    // Nothing is done here; the returned value alone makes the view act.
    case BackStep::stripToList:
      break;
    case BackStep::closeProfile:
      spawn(container_.read(shellNavProvider.notifier())->closeProfile(), "close the profile");
      break;
  }
  return step;
}

}  // namespace vessa
