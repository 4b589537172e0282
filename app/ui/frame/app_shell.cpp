#include "ui/frame/app_shell.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "core/app_lifecycle.h"
#include "core/event_loop.h"
#include "core/task.h"
#include "domain/frame_bars/op_bar_placement.h"
#include "domain/frame_bars/terminal_op_bar_inputs.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "platform/assets.h"
#include "state/frame/add_project_flow.h"
#include "state/host_setup/setup_assistant.h"
#include "state/projects/recent_projects_import.h"
#include "state/app/app_lifecycle_provider.h"
#include "state/composer/composer_draft_store.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/frame_bars/selected_project_repair.h"
#include "state/hosts/hosts_provider.h"
#include "state/hosts/registered_host_state.h"
#include "state/kit/pulse/pulse_scope.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/navigation_remote_sync.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/ideas_store.h"
#include "state/projects/projects_provider.h"
#include "state/session_search/session_search.h"
#include "state/session_catalog/selected_project.h"
#include "state/session_list/project_nav_providers.h"
#include "state/settings/device_preferences.h"
#include "state/browser/browser_dock.h"
#include "state/files/file_dock.h"
#include "state/frame/razu_layout_setup.h"
#include "state/frame/remote_session_pulse.h"
#include "state/frame_bars/selected_project_lookups.h"
#include "state/settings/local_data_recovery.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/subagent_drilldown.h"
#include "ui/agent_extensions/agent_extensions_sheet.h"
#include "ui/frame/add_project_dialog.h"
#include "ui/frame_bars/app_bar_presenter.h"
#include "ui/frame/detail_pane.h"
#include "ui/display_window/display_window_overlay.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/frame_nav_handlers.h"
#include "ui/frame_bars/input_assist_menu.h"
#include "ui/frame/local_data_unavailable_pane.h"
#include "ui/frame_bars/op_bar_content.h"
#include "ui/frame/pane_strip.h"
#include "ui/frame_bars/profile_op_bar.h"
#include "ui/frame/razu_focus_button.h"
#include "ui/frame/razu_panes.h"
#include "ui/frame/shell_services_host.h"
#include "ui/frame_bars/sinked_terminal_pane.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/frame/ui_scale_scope.h"
#include "ui/frame_bars/vessa_app_bar_logo.h"
#include "ui/kit/bars/flow3_app_bar.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/projects/project_nav_list.h"
#include "ui/rate_limit_sheet/rate_limit_sheet.h"
#include "ui/session_list/session_list_view.h"
#include "ui/sign_in/sign_in_view.h"

namespace vessa::ui {
namespace {

constexpr auto kRailAnimation = std::chrono::milliseconds(300);
constexpr auto kKeyboardSuppression = std::chrono::milliseconds(250);
constexpr double kRazuCornerRadius = 20;
// The mouse's back button.
constexpr guint kBackButton = 8;

void write(Future<void> done, const char* what) {
  spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(done)), what);
}

double easeInOut(double t) { return cubicEasing(0.42, 0, 0.58, 1, t); }

// Where the floating display window starts: over the detail pane while
// it is on screen.
std::optional<DisplayRect> detailArea(Gtk::Widget& detail, Gtk::Widget& overlay) {
  int x = 0;
  int y = 0;
  if (!detail.get_mapped() || !detail.translate_coordinates(overlay, 0, 0, x, y)) return std::nullopt;
  return DisplayRect{double(x), double(y), double(detail.get_allocated_width()), double(detail.get_allocated_height())};
}

// Removes `pane` from whichever layout holds it now.
void takeOutOfLayout(Gtk::Widget& pane) {
  if (auto* parent = pane.get_parent()) parent->remove(pane);
}

}  // namespace

AppShell::AppShell(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                   UnifiedOverlay& overlay)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      context_{container, l10n, std::move(theme), overlay, [this] { return engaged_; }} {
  const auto& texts = *context_.l10n.l10n();
  get_style_context()->add_class("app-shell");

  addProjectFlow_ =
      makeFrameAddProjectFlow(context_, [alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); });
  rail_ = std::make_unique<ProjectNavList>(
      container_, context_.l10n, context_.theme, overlay,
      frameNavCallbacks(FrameNavDeps{context_, [this] { return wide(); },
                                     [this] { return derived_.accountSurface; },
                                     [this]() -> StripMover* { return wide() ? nullptr : strip_.get(); },
                                     // A language change rebuilds the frame while a rail step awaits.
                                     [alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); },
                                     [flow = addProjectFlow_] { spawn(flow->addProject(), "add a project"); }}));
  listPane_ = std::make_unique<Gtk::Stack>();
  listPane_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  listPane_->set_transition_duration(280);
  listPane_->set_hhomogeneous(false);
  listPane_->set_name("frame-list-pane");
  noProject_.set_text(std::string(texts.shellSelectProject()));
  noProject_.set_valign(Gtk::ALIGN_CENTER);
  listPane_->add(noProject_, "no-project");
  auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context_.theme, 20, std::nullopt, 1200);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  auto* syncingText = Gtk::make_managed<Gtk::Label>(std::string(texts.shellSyncingAgents()));
  syncing_.set_spacing(12);
  syncing_.set_valign(Gtk::ALIGN_CENTER);
  syncing_.pack_start(*spinner, Gtk::PACK_SHRINK);
  syncing_.pack_start(*syncingText, Gtk::PACK_SHRINK);
  listPane_->add(syncing_, "syncing");
  listPane_->add(emptyList_, "empty");
  detail_ = std::make_unique<DetailPane>(container_, context_.l10n, context_.theme, false, &context_.overlay);
  sink_ = std::make_unique<SinkedTerminalPane>(container_, *detail_);
  for (Gtk::Widget* pane : {static_cast<Gtk::Widget*>(rail_.get()), static_cast<Gtk::Widget*>(listPane_.get()),
                            static_cast<Gtk::Widget*>(sink_.get())}) {
    pane->show_all();
  }

  // The wide layout: the rail with its grip, then the razu of list, divider
  // and detail.
  wideBody_ = std::make_unique<WidthRow>([this](double width) { return bodyWidths(width); });
  railPane_ = Gtk::make_managed<AnimatedRazuPane>(0, AnimatedRazuPane::Alignment::start);
  railGrip_ = Gtk::make_managed<NavRailResizeGrip>(GripDragCallbacks{
      .onStart = [this] { railDragging_ = true; },
      .onUpdate =
          [this](double delta) {
            liveRailWidth_ = railDragWidth(bodyWidth_, liveRailWidth_.value_or(railShown_), delta);
            animateRail(*liveRailWidth_);
          },
      .onEnd = [this] { endRailDrag(); },
      .onCancel = [this] { railDragging_ = false; },
  });
  railGrip_->set_halign(Gtk::ALIGN_END);
  railHolder_.add_overlay(*railGrip_);
  railPane_->add(railHolder_);
  wideBody_->append(*railPane_);

  razuRow_ = Gtk::make_managed<WidthRow>([this](double width) { return razuRowWidths(width); });
  leftPane_ = Gtk::make_managed<AnimatedRazuPane>(0, AnimatedRazuPane::Alignment::start);
  divider_ = Gtk::make_managed<RazuDividerGrip>(
      context_.theme, std::string(texts.commonDragResizePanesSelect()), std::string(texts.commonDragResizePanes()),
      std::string(texts.commonDragHorizontallyResizePanes()),
      GripDragCallbacks{
          .onStart = [this] { startDividerDrag(); },
          .onUpdate =
              [this](double delta) {
                const double current = liveRazuLeftWidth_.value_or(razu_.left);
                liveRazuLeftWidth_ = dividerDragWidth(current, delta, razu_.maxLeft);
                razuRow_->queue_resize();
              },
          .onEnd = [this] { endDividerDrag(); },
          .onCancel =
              [this] {
                dividerDragging_ = false;
                divider_->setDragging(false);
              },
      });
  divider_->signalActivated().connect([this] {
    if (derived_.selectedEntry) {
      spawn(showRazuLayoutSetup(context_, derived_.selectedEntry->project.name), "layout setup from the divider");
    }
  });
  rightPane_ = Gtk::make_managed<AnimatedRazuPane>(kRazuMinRightWidth, AnimatedRazuPane::Alignment::end);
  razuRow_->append(*leftPane_);
  razuRow_->append(*divider_);
  razuRow_->append(*rightPane_);
  razuSurface_ = Gtk::make_managed<RazuSurface>(*razuRow_, kRazuCornerRadius, context_.theme);
  wideBody_->append(*razuSurface_);
  strip_ = std::make_unique<PaneStrip>(context_);

  body_.set_hhomogeneous(false);
  body_.set_vhomogeneous(false);
  body_.add(*wideBody_, "wide");
  body_.add(*strip_, "narrow");

  appBar_ = Gtk::make_managed<Flow3AppBar>(
      std::string(texts.commonVessaLink()), context_.theme, std::nullopt, false,
      [theme = context_.theme] { return Gtk::make_managed<VessaAppBarLogo>(theme, 16, 2, assetsDirectory()); });
  appBarPresenter_ = std::make_unique<AppBarPresenter>(context_, *appBar_);
  focusButton_ = Gtk::make_managed<RazuFocusButton>(
      texts, context_.theme,
      RazuFocusActions{
          .enterDetail =
              [this] {
                auto prefs = container_.read(devicePreferencesProvider);
                enterDetailFocus(detailFocusWidthFromOpBar(lastRazuLeftWidth_, prefs->razuLeftWidth));
              },
          .exitDetail = [this] { exitDetailFocus(); },
          .enterList = [this] { enterListFocus(listFocusWidthFromOpBar(lastRazuRightWidth_)); },
          .exitList = [this] { exitListFocus(); },
      });
  FrameNavDeps profileDeps{context_, [this] { return wide(); }, [this] { return derived_.accountSurface; },
                           [this]() -> StripMover* { return wide() ? nullptr : strip_.get(); },
                           [alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); }};
  auto* profileBar = Gtk::make_managed<ProfileOpBar>(
      container_, context_.l10n, context_.theme,
      ProfileOpBarActions{
          .toggleProfileFromNav = [profileDeps] { spawn(toggleProfileFromNav(profileDeps), "back to the agents"); },
          .showAccountMenu = [this] { spawn(ui::showAccountMenu(menuDeps()), "account menu"); },
          .showDeviceMenu =
              [this](std::optional<AccountHost> device) {
                spawn(ui::showDeviceMenu(menuDeps(), std::move(device)), "device menu");
              },
          .confirmDeleteEditingHost = [this] { spawn(ui::confirmDeleteEditingHost(menuDeps()), "delete host"); },
          .stripToList = [this] { strip_->moveStrip(StripPage::list, true); },
      });
  opBarButtons_ = Gtk::make_managed<TerminalOpBarButtons>(context_, *focusButton_);
  opBarContent_ = Gtk::make_managed<OpBarContent>(*profileBar, *opBarButtons_);
  // This system never docks the bar on a side rail.
  OperationBarConfig opBarConfig;
  opBarConfig.side = resolveOpBarSide({}, false, 0, 0);
  opBar_ = Gtk::make_managed<OperationBar>(opBarConfig, context_.theme, opBarContent_);
  auto& operations = opBarButtons_->operations();
  operations.openWebBrowser = [this](std::optional<std::string> hostId) {
    spawn(docks_->openWebBrowser(std::move(hostId)), "open the web browser");
  };
  operations.closeVirtualDisplay = [this] { displayWindow().close(); };
  operations.showRateLimitSheet = [this](std::string hostId) {
    spawn(showRateLimitSheet(context_, std::move(hostId)), "usage sheet");
  };
  operations.presentProjectFilesSheet = [this](std::string hostId, std::string projectId, std::string path) {
    FilePinContext pins{.projectId = projectId};
    spawn(presentProjectFilesSheet(container_, std::move(hostId), std::move(projectId), std::move(path), std::move(pins)),
          "project files");
  };
  operations.showAgentExtensionsSheet = [this](std::string hostId, std::string projectPath) {
    spawn(showAgentExtensionsSheet(context_, std::move(hostId), std::move(projectPath)), "extensions sheet");
  };
  servicesHost_ = Gtk::make_managed<ShellServicesHost>(
      context_, AppShortcutActions{
                    .openFiles =
                        [this](const std::string& projectId) {
                          spawn(docks_->presentFilesForProject(projectId), "open files shortcut");
                        },
                    .openBrowser =
                        [this] {
                          spawn(docks_->openWebBrowser(selectedProjectHostId(container_)), "open browser shortcut");
                        },
                    .showLastScreen = [this] { spawn(displayWindow().reopenLast(), "show last screen shortcut"); },
                });
  pack_start(*servicesHost_, Gtk::PACK_SHRINK);
  frameColumn_.pack_start(*appBar_, Gtk::PACK_SHRINK);
  frameColumn_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  frameColumn_.pack_start(*opBar_, Gtk::PACK_SHRINK);
  displayOverlay_ = Gtk::make_managed<DisplayWindowOverlay>(
      context_, [this] { return detailArea(*detail_, *displayOverlay_); },
      [this] { return authenticateLocal_ ? authenticateLocal_() : Future<bool>::fromValue(false); });
  displayOverlay_->add(frameColumn_);
  displayOverlay_->setOnChanged([this] { showOpBar(); });
  pack_start(*displayOverlay_, Gtk::PACK_EXPAND_WIDGET);
  docks_ = std::make_unique<FrameDocks>(container_, [this] { return derived_.focusHost; });
  show_all();

  repair_ = std::make_unique<SelectedProjectRepair>(container_);
  sessionPulse_ = std::make_unique<RemoteSessionPulse>(container_);
  watch();
  followLifecycle();
  refresh();
  suppressKeyboardNow();
}

AppShell::~AppShell() {
  alive_.reset();
  if (railTick_ != 0 && gobj() != nullptr) remove_tick_callback(railTick_);
  setFocus_.disconnect();
  keyPressed_.disconnect();
  forgetRefused();
  watched_.clear();
  lifecycleChanged_ = {};
  // The panes outlive both layouts' containers only if taken out first.
  takePanesOut();
  if (sessionList_) takeOutOfLayout(*sessionList_);
  if (signIn_) takeOutOfLayout(*signIn_);
  if (localData_) takeOutOfLayout(*localData_);
}

DisplayWindow& AppShell::displayWindow() const { return displayOverlay_->model(); }

FramePanes AppShell::panes() const { return {rail_.get(), listPane_.get(), sink_.get()}; }

std::array<Gtk::Widget*, 3> AppShell::panesOf() const { return {rail_.get(), listPane_.get(), sink_.get()}; }

void AppShell::watch() {
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(authSignedOutProvider, refreshed));
  watched_.push_back(container_.listen(hostsProvider, refreshed));
  watched_.push_back(container_.listen(registeredHostStateProvider, refreshed));
  watched_.push_back(container_.listen(hostAccessPendingProvider, refreshed));
  watched_.push_back(container_.listen(hostMissionDesktopProvider, refreshed));
  watched_.push_back(container_.listen(shellNavProvider, refreshed));
  watched_.push_back(container_.listen(localDataUnavailableProvider, refreshed));
  watched_.push_back(container_.listen(selectedProjectConfigProvider, refreshed));
  watched_.push_back(container_.listen(projectNavOrderProvider, refreshed));
  watched_.push_back(container_.listen(currentTabProvider, refreshed));
  auto opBarChanged = [this](const auto&, const auto&) { showOpBar(); };
  watched_.push_back(container_.listen(fileDockProvider, opBarChanged));
  watched_.push_back(container_.listen(browserDockProvider, opBarChanged));
  watched_.push_back(container_.listen(effectiveWebLandingProvider, opBarChanged));
  watched_.push_back(container_.listen(navFinalProvider, refreshed));
  watched_.push_back(container_.listen(projectsProvider, refreshed));
  watched_.push_back(container_.listen(devicePreferencesRowProvider, refreshed));
  watched_.push_back(container_.listen(relayUsageActivationProvider, refreshed));
  watched_.push_back(container_.listen(sessionSearchFocusProvider, refreshed));
  // The stored widths drop the live ones of a finished drag once they
  // change, unless another drag has begun.
  watched_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->navRailWidth; }),
      std::function<void(const std::optional<std::optional<double>>&, const std::optional<double>&)>(
          [this](const auto&, const auto&) {
            if (!railDragging_) liveRailWidth_.reset();
            refresh();
          })));
  watched_.push_back(container_.listen(
      devicePreferencesProvider.select(
          [](const auto& prefs) { return std::pair(prefs->razuLeftWidth, prefs->detailFocus); }),
      std::function<void(const std::optional<std::pair<std::optional<double>, bool>>&,
                         const std::pair<std::optional<double>, bool>&)>([this](const auto&, const auto&) {
        if (!dividerDragging_) liveRazuLeftWidth_.reset();
        refresh();
      })));
  watched_.push_back(container_.listen(devicePreferencesProvider, refreshed));
  watched_.push_back(container_.listen(pendingAddProjectsProvider, refreshed));
  watched_.push_back(container_.listen(setupAssistantVisibleProvider, refreshed));
  watched_.push_back(container_.listen(recentProjectsImportRequestProvider, [this](const auto&, const auto& requested) {
    if (!*requested) return;
    container_.read(recentProjectsImportRequestProvider.notifier())->clear();
    spawn(addProjectFlow_->startRecentProjectsImport(false), "recent projects import on request");
  }));
}

void AppShell::refresh() {
  auto hosts = container_.read(hostsProvider);
  auto nav = container_.read(shellNavProvider);
  auto selection = container_.read(selectedProjectConfigProvider);
  auto tab = container_.read(currentTabProvider);
  FrameInputs inputs;
  inputs.signedOut = *container_.read(authSignedOutProvider);
  inputs.hostsLoaded = hosts.hasValue();
  inputs.hostsEmpty = hosts.hasValue() && hosts.requireValue().empty();
  inputs.registeredHost = *container_.read(registeredHostStateProvider);
  inputs.hostAccessPending = *container_.read(hostAccessPendingProvider);
  inputs.profileOpen = nav->profileOpen();
  if (!inputs.signedOut && inputs.registeredHost == RegisteredHostState::absent && !inputs.profileOpen) {
    inputs.hostMissionDesktop = *container_.read(hostMissionDesktopProvider);
  }
  inputs.localDataUnavailable = *container_.read(localDataUnavailableProvider);
  inputs.selectedProject = selection->config;
  inputs.initialLoading = selection->initialLoading;
  inputs.navOrderEmpty = container_.read(projectNavOrderProvider)->ids.empty();
  inputs.windowWidth = wasWide_.has_value() ? inputs_.windowWidth : std::nan("");
  if (tab->has_value()) inputs.currentTabHostId = (**tab)->hostId;
  inputs_ = inputs;
  derived_ = deriveFrame(inputs_);
  if (!wasWide_) derived_.wide = false;
  rail_->setInputs(frameNavInputs(container_, derived_.accountSurface));
  showListContent(listPaneContent(inputs_, derived_));
  docks_->follow(nav->activeProjectId, derived_.selectedEntry.has_value());
  if (inputs_.hostsLoaded && !inputs_.hostsEmpty && !displayWindow().state().restoreAttempted) {
    spawn(displayWindow().maybeRestore(hosts.requireValue()), "restore the display window");
  }
  appBarPresenter_->refresh(tab->value_or(nullptr), derived_.accountSurface);
  opBarContent_->show(derived_.accountSurface, wide());
  // Linux has no on-screen keyboard: its inset is always 0.
  opBar_->setCollapsed(opBarCollapsed({.keyboardInset = 0,
                                       .sessionSearchFocused = *container_.read(sessionSearchFocusProvider),
                                       .tabOpen = tab->has_value(),
                                       .inputAssist = container_.read(devicePreferencesProvider)->inputAssistMode}));
  repair_->runWithDiscovery();
  if (addProjectFlow_->maybeConsumePendingAddProjects()) {
    Glib::signal_idle().connect_once([flow = addProjectFlow_, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) spawn(flow->consumePendingAddProjects(), "consume pending add-projects");
    });
  }

  // The relay follows the host in focus; asking again for a host already
  // switched on changes nothing, so only a new host or a dropped one asks.
  if (!derived_.accountSurface && derived_.focusHost) {
    auto activated = container_.read(relayUsageActivationProvider);
    if (derived_.focusHost != relayActivatedHostId_ || !activated->contains(*derived_.focusHost)) {
      relayActivatedHostId_ = derived_.focusHost;
      Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_), host = *derived_.focusHost] {
        if (!alive.expired()) container_.read(relayUsageActivationProvider.notifier())->activate(host);
      });
    }
  }
  showRazu();
}

void AppShell::showListContent(ListPaneContent content) {
  listContent_ = content;
  const char* page = "empty";
  switch (content) {
    case ListPaneContent::signIn:
      // Made once and kept, hidden, after signing in: destroyed, its
      // entries, buttons and labels left the accessibility bridge with
      // objects whose state GTK no longer answers, and every reader of the
      // tree logged criticals about them.
      if (!signIn_) {
        signIn_ = std::make_unique<SignInView>(container_, context_.l10n);
        listPane_->add(*signIn_, "sign-in");
        signIn_->show_all();
      }
      page = "sign-in";
      break;
    case ListPaneContent::sessionList: {
      auto onOpened = [this] {
        if (choice_.listOnly) exitListFocus();
      };
      if (!sessionList_) {
        sessionList_ = std::make_unique<SessionListView>(context_, *derived_.selectedEntry, onOpened);
        listPane_->add(*sessionList_, "session-list");
        sessionList_->show_all();
      } else if (!(sessionList_->entry() == *derived_.selectedEntry)) {
        sessionList_->setEntry(*derived_.selectedEntry, onOpened);
      }
      page = "session-list";
      break;
    }
    case ListPaneContent::syncingAgents:
      page = "syncing";
      break;
    case ListPaneContent::noProject:
      page = "no-project";
      break;
    case ListPaneContent::localDataUnavailable:
      if (!localData_) {
        localData_ = std::make_unique<LocalDataUnavailablePane>(container_, context_.l10n, context_.theme);
        listPane_->add(*localData_, "local-data-unavailable");
      }
      page = "local-data-unavailable";
      break;
    // Their panes come with the host setup and settings; until then the
    // list side stays empty.
    case ListPaneContent::hostMission:
    case ListPaneContent::profile:
    case ListPaneContent::hostAccessPending:
      break;
  }
  if (listPane_->get_visible_child_name() != page) listPane_->set_visible_child(page);
}

bool AppShell::razuContentShown() const {
  const bool preferences = container_.read(devicePreferencesRowProvider).hasValue() ||
                           container_.read(devicePreferencesRowProvider).hasError();
  const auto projects = container_.read(projectsProvider);
  return vessa::razuContentShown(derived_.accountSurface, preferences, projects.hasValue() || projects.hasError(),
                                 layoutGateForced_);
}

void AppShell::showRazu() {
  auto prefs = container_.read(devicePreferencesProvider);
  std::optional<RazuLayoutMode> projectMode;
  if (derived_.selectedEntry) {
    auto projects = container_.read(projectsProvider);
    if (projects.hasValue()) {
      for (const auto& project : projects.requireValue()) {
        if (project.id == derived_.selectedEntry->project.id) projectMode = project.razuLayout;
      }
    }
  }
  choice_ = razuPaneChoice(derived_.accountSurface, prefs->razuLayoutDefault, projectMode, prefs->detailFocus,
                           prefs->listFocus);
  leftPane_->setHidden(choice_.detailOnly);
  rightPane_->setHidden(choice_.listOnly);
  divider_->set_visible(!choice_.eitherFocus());
  divider_->setEnabled(derived_.selectedEntry.has_value());
  armLayoutGateFallback();
  razuRow_->set_visible(razuContentShown());
  showOpBar();
  wideBody_->queue_resize();
}

void AppShell::showOpBar() {
  auto prefs = container_.read(devicePreferencesProvider);
  auto nav = container_.read(navFinalProvider);
  auto tab = container_.read(currentTabProvider);
  TerminalOpBarFrameState bar;
  bar.tab = *tab;
  bar.entry = derived_.selectedEntry;
  FrameOpBarFacts facts{.itemKind = nav->activeNavItemKind,
                           .sessionKind = nav->selectedSessionKind,
                           .entrySelected = derived_.selectedEntry.has_value(),
                           .entryPath = derived_.selectedEntry ? derived_.selectedEntry->project.path : "",
                           .entryHostId = derived_.selectedEntry ? std::optional(derived_.selectedEntry->project.hostId)
                                                                 : std::nullopt,
                           .wide = wide(),
                           .layoutMode = choice_.mode,
                           .detailFocus = prefs->detailFocus,
                           .listFocus = prefs->listFocus};
  if (displayOverlay_ && displayWindow().state().open()) {
    facts.displayHostId = displayWindow().state().hostId;
    facts.displayHostName = *facts.displayHostId;
    const auto hosts = container_.read(hostsProvider);
    if (hosts.hasValue()) {
      for (const auto& host : hosts.requireValue()) {
        if (host.id == facts.displayHostId) facts.displayHostName = host.name;
      }
    }
  }
  const auto inputs = frameOpBarInputs(facts);
  bar.newSessionOpen = inputs.newSessionOpen;
  bar.sessionSelected = inputs.sessionSelected;
  bar.razuFocus = inputs.razuFocus;
  bar.displayOpen = inputs.displayOpen;
  bar.foreignDisplayHostName = inputs.foreignDisplayHostName;
  const auto projectId = derived_.selectedEntry ? std::optional(derived_.selectedEntry->project.id)
                                                : (bar.tab && *bar.tab ? (*bar.tab)->projectId : std::nullopt);
  if (projectId) {
    const auto docks = container_.read(fileDockProvider);
    for (const auto& instance : docks->instances) {
      if (instance.projectId == *projectId && docks->presented != instance.origin) bar.filesParked = true;
    }
  }
  bar.browserParked = container_.read(browserDockProvider)->phase == BrowserDockPhase::parked;
  bar.hasLandingAddress = container_.read(effectiveWebLandingProvider)->has_value();
  opBarButtons_->setFrameState(std::move(bar));
  sink_->setAccountSurface(derived_.accountSurface);
}

void AppShell::setTerminalSinkPreview(std::optional<double> px) { sink_->setPreview(px); }

FrameMenuDeps AppShell::menuDeps() {
  return FrameMenuDeps{context_, [alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); }};
}

void AppShell::showAssistMenu() { ui::showAssistMenu(context_); }

void AppShell::armLayoutGateFallback() {
  const bool ready = container_.read(devicePreferencesRowProvider).hasValue() ||
                     container_.read(devicePreferencesRowProvider).hasError();
  const auto projects = container_.read(projectsProvider);
  if ((ready && (projects.hasValue() || projects.hasError())) || layoutGateForced_) {
    layoutGateTimer_.cancel();
    return;
  }
  if (layoutGateTimer_.isActive()) return;
  layoutGateTimer_ = Timer::oneShot(seconds(2), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    layoutGateForced_ = true;
    showRazu();
  });
}

std::vector<double> AppShell::bodyWidths(double width) {
  bodyWidth_ = width;
  const auto prefs = container_.read(devicePreferencesProvider);
  const double target = vessa::railWidth(width, liveRailWidth_, prefs->navRailWidth, choice_.detailOnly);
  if (target != railTarget_) animateRail(target);
  // The rail lays its list out at the width it is heading for and is cut to
  // the width it has reached.
  railPane_->setMinimumWidth(railTarget_);
  railGrip_->set_visible(railTarget_ > 0);
  return {railShown_};
}

void AppShell::animateRail(double target) {
  const bool first = railTarget_ < 0;
  railTarget_ = target;
  const bool loaded = container_.read(devicePreferencesRowProvider).hasValue();
  if (first || railDragging_ || !loaded || !get_mapped()) {
    if (railTick_ != 0) remove_tick_callback(railTick_);
    railTick_ = 0;
    railShown_ = target;
    wideBody_->queue_resize();
    return;
  }
  railFrom_ = railShown_;
  railStart_ = EventLoop::current().clock().monotonicNow();
  if (railTick_ != 0) return;
  railTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double elapsed =
        std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - railStart_).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kRailAnimation).count(), 0.0, 1.0);
    railShown_ = railFrom_ + (railTarget_ - railFrom_) * easeInOut(t);
    wideBody_->queue_resize();
    if (t < 1) return true;
    railTick_ = 0;
    return false;
  });
}

std::vector<double> AppShell::razuRowWidths(double width) {
  const auto prefs = container_.read(devicePreferencesProvider);
  razu_ = vessa::razuWidths(width, choice_, liveRazuLeftWidth_, prefs->razuLeftWidth);
  lastRazuWidth_ = width;
  if (!choice_.eitherFocus()) {
    lastRazuLeftWidth_ = razu_.left;
    lastRazuRightWidth_ = razu_.right;
  }
  return {razu_.left, choice_.eitherFocus() ? 0 : kRazuDividerWidth, razu_.right};
}

void AppShell::on_size_allocate(Gtk::Allocation& allocation) {
  const double factor = UiScaleScope::factorOf(*this);
  const double width = allocation.get_width() / (factor > 0 ? factor : 1);
  inputs_.windowWidth = width;
  appBarPresenter_->setWindowHeight(allocation.get_height() / (factor > 0 ? factor : 1));
  const bool wide = isWideLayout(width);
  if (wasWide_ != wide) chooseLayout(wide);
  Gtk::Box::on_size_allocate(allocation);
}

Gtk::Widget* AppShell::focusInPanes() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focused = window != nullptr ? window->get_focus() : nullptr;
  if (focused == nullptr) return nullptr;
  for (Gtk::Widget* pane : panesOf()) {
    if (focused == pane || focused->is_ancestor(*pane)) return focused;
  }
  return nullptr;
}

void AppShell::takePanesOut() {
  strip_->release();
  for (Gtk::Widget* pane : panesOf()) takeOutOfLayout(*pane);
}

void AppShell::chooseLayout(bool wide) {
  const bool first = !wasWide_.has_value();
  wasWide_ = wide;
  derived_.wide = wide;
  // A focused widget taken out of its parent drops the window's focus; a
  // keyboard user keeps their place across the move.
  Gtk::Widget* focused = focusInPanes();
  takePanesOut();
  if (wide) {
    railHolder_.add(*rail_);
    leftPane_->add(*listPane_);
    rightPane_->add(*sink_);
    body_.set_visible_child("wide");
    // The host registered last draws the bar: this one while wide, the
    // window's again once it goes.
    razuSnackBars_ = std::make_unique<CustomSnackBarOverlay>(context_.overlay.slot(), context_.theme,
                                                             std::string(context_.l10n.l10n()->commonOk()));
    razuSurface_->add_overlay(*razuSnackBars_);
  } else {
    razuSnackBars_.reset();
    strip_->adopt(panes());
    strip_->requestReposition();
    body_.set_visible_child("narrow");
  }
  showOpBar();
  if (!first) showListContent(listPaneContent(inputs_, derived_));
  if (focused != nullptr) focused->grab_focus();
}

void AppShell::startDividerDrag() {
  if (derived_.selectedEntry) {
    spawn(container_.read(projectsNotifierProvider)->setRazuLayout(derived_.selectedEntry->project.id),
          "two-pane layout for the project");
  }
  dividerDragging_ = true;
  dividerDragStartWidth_ = razu_.left;
  divider_->setDragging(true);
}

void AppShell::endDividerDrag() {
  dividerDragging_ = false;
  divider_->setDragging(false);
  if (!liveRazuLeftWidth_) return;
  if (dividerDropEntersDetailFocus(*liveRazuLeftWidth_)) {
    enterDetailFocus(dividerDragStartWidth_.value_or(*liveRazuLeftWidth_));
  } else {
    write(container_.read(devicePreferencesProvider.notifier())->setRazuLeftWidth(*liveRazuLeftWidth_),
          "list width");
  }
}

void AppShell::endRailDrag() {
  railDragging_ = false;
  if (!liveRailWidth_) return;
  const auto drop = railDrop(*liveRailWidth_);
  liveRailWidth_ = drop.width;
  animateRail(drop.width);
  write(container_.read(devicePreferencesProvider.notifier())->setNavRailWidth(drop.stored), "rail width");
}

void AppShell::enterDetailFocus(std::optional<double> width) {
  unfocus();
  write(container_.read(devicePreferencesProvider.notifier())->enterDetailFocus(width), "detail focus");
}

void AppShell::enterListFocus(std::optional<double> width) {
  unfocus();
  write(container_.read(devicePreferencesProvider.notifier())->enterListFocus(width), "list focus");
}

void AppShell::exitDetailFocus() {
  write(container_.read(devicePreferencesProvider.notifier())->exitDetailFocus(), "leave detail focus");
  spawn(retireLegacyMode(container_, RazuLayoutMode::terminalOnly), "retire the detail-only layout");
}

void AppShell::exitListFocus() {
  auto prefs = container_.read(devicePreferencesProvider);
  auto notifier = container_.read(devicePreferencesProvider.notifier());
  const auto left = leftWidthLeavingListFocus(prefs->razuRightWidthBeforeFocus, lastRazuWidth_);
  // The width first, so the list comes back at it rather than at the old one.
  auto leave = [](std::shared_ptr<DevicePreferencesNotifier> notifier, std::optional<double> left) -> Task<void> {
    if (left) co_await notifier->setRazuLeftWidth(*left);
    co_await notifier->exitListFocus();
  };
  spawn(leave(notifier, left), "leave list focus");
  spawn(retireLegacyMode(container_, RazuLayoutMode::listOnly), "retire the list-only layout");
}

void AppShell::back() {
  auto tab = container_.read(currentTabProvider);
  const bool tabOpen = tab->has_value();
  if (frameMayPop(tabOpen, inputs_.profileOpen)) return;
  auto drilldown = container_.read(subagentDrilldownProvider.notifier());
  const std::string tabId = tabOpen ? (**tab)->id : std::string();
  const int depth = tabOpen ? static_cast<int>(drilldown->stackFor(tabId).size()) : 0;
  switch (backStep({.tabOpen = tabOpen,
                    .drilldownDepth = depth,
                    .narrow = !wide(),
                    .stripOnDetail = strip_->page() == StripPage::detail})) {
    case BackStep::popDrilldown:
      drilldown->pop(tabId);
      break;
    case BackStep::deselectTab:
      spawn(container_.read(tabsProvider.notifier())->deselect(), "back to the list");
      break;
    case BackStep::stripToList:
      strip_->moveStrip(StripPage::list, true);
      break;
    case BackStep::closeProfile:
      spawn(container_.read(shellNavProvider.notifier())->closeProfile(), "close the profile");
      break;
  }
}

void AppShell::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == window_) return;
  setFocus_.disconnect();
  keyPressed_.disconnect();
  pressed_.reset();
  window_ = window;
  if (window_ == nullptr) return;
  setFocus_ = window_->signal_set_focus().connect([this](Gtk::Widget* focus) { onFocusChanged(focus); }, true);
  // A key engages like a pointer: keyboard users have no other way to show
  // they are there, and would never reach a text field otherwise. The
  // window's first signal for any event, so no key handler can hide it.
  keyPressed_ = window_->signal_event().connect(
      [this](GdkEvent* event) {
        if (event->type == GDK_KEY_PRESS) engageByKey(event->key.keyval);
        return false;
      },
      false);
  pressed_ = Gtk::GestureMultiPress::create(*window_);
  pressed_->set_button(0);
  pressed_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  pressed_->signal_pressed().connect([this](int, double, double) {
    setEngaged(true);
    if (pressed_->get_current_button() == kBackButton) back();
  });
}

void AppShell::setEngaged(bool engaged) {
  engaged_ = engaged;
  if (engaged) forgetRefused();
}

void AppShell::engageByKey(guint key) {
  if (engaged_) return;
  // The field that asked for the focus before the user was there gets it
  // back, so the first keys typed reach it; Tab moves on as usual.
  Gtk::Widget* refused = refused_;
  const bool navigation = key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab;
  setEngaged(true);
  if (refused != nullptr && !navigation && window_ != nullptr && window_->get_focus() == nullptr &&
      refused->get_toplevel() == window_ && refused->get_mapped()) {
    refused->grab_focus();
  }
}

void AppShell::forgetRefused() {
  refusedUnmapped_.disconnect();
  refused_ = nullptr;
}

void AppShell::onFocusChanged(Gtk::Widget* focus) {
  // Dialogs and sheets lie over the overlay's content, the frame.
  Gtk::Widget* content = context_.overlay.get_child();
  const bool insidePopup = focus != nullptr && focus->is_ancestor(context_.overlay) &&
                           !(content != nullptr && (focus == content || focus->is_ancestor(*content)));
  if (!focusChangeRefused({.engaged = engaged_, .hasFocus = focus != nullptr, .insidePopup = insidePopup})) return;
  refuse(*focus);
}

void AppShell::refuse(Gtk::Widget& focus) {
  forgetRefused();
  refused_ = &focus;
  refusedUnmapped_ = focus.signal_unmap().connect([this] { forgetRefused(); });
  unfocus();
}

void AppShell::unfocus() {
  if (window_ != nullptr && window_->get_focus() != nullptr) window_->unset_focus();
}

void AppShell::suppressKeyboardNow() {
  auto suppress = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || engaged_ || window_ == nullptr) return;
    if (auto* focus = window_->get_focus()) refuse(*focus);
  };
  Glib::signal_idle().connect_once(suppress);
  suppressTimer_ = Timer::oneShot(kKeyboardSuppression, suppress);
}

void AppShell::followLifecycle() {
  auto* lifecycle = container_.read(appLifecycleProvider).get();
  lifecycleChanged_ = lifecycle->addListener([this, lifecycle] {
    const auto state = lifecycle->state();
    if (!state) return;
    switch (*state) {
      case AppLifecycleState::resumed:
        setEngaged(false);
        suppressKeyboardNow();
        spawn(container_.read(navigationSyncProvider)->resume(), "navigation sync to the foreground");
        break;
      case AppLifecycleState::hidden:
      case AppLifecycleState::paused:
        setEngaged(false);
        container_.read(navigationSyncProvider)->pause();
        // Out of sight the window may not come back before the process ends.
        spawn(container_.read(composerDraftStoreProvider)->flush(), "drafts to the background");
        spawn(container_.read(ideasStoreProvider)->flushEdits(), "idea edits to the background");
        break;
      case AppLifecycleState::inactive:
      case AppLifecycleState::detached:
        break;
    }
  });
}

}  // namespace vessa::ui
