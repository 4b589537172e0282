/*
 * Builds the application's frame (rail, list pane, detail pane, the bars around them and the
 * floating display window) and keeps it in step with the shell model. The three panes are made
 * once and moved between a wide layout and a narrow strip when the width crosses the limit. The
 * model reports states to onState(), which redraws the whole frame or just the part that changed,
 * while user actions leave through callbacks that spawn tasks. The model starts last, since its
 * callbacks reach nearly everything built before it. Teardown first cuts weak references,
 * listeners and the model, then takes the panes out of their containers.
 */
#include "ui/frame/app_shell.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <utility>

#include "core/async/task.h"
#include "domain/frame_bars/op_bar_placement.h"
#include "domain/frame_bars/terminal_op_bar_inputs.h"
#include "l10n/gen/app_localizations.h"
#include "platform/assets.h"
#include "state/files/file_dock.h"
#include "state/frame/add_project_flow.h"
#include "state/frame_bars/terminal_sink.h"
#include "state/host_setup/host_retire.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "ui/agent_extensions/agent_extensions_sheet.h"
#include "ui/browser/web_home_page.h"
#include "ui/display_window/display_window_overlay.h"
#include "ui/frame/add_project_dialog.h"
#include "ui/frame/detail_pane.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/frame_nav_handlers.h"
#include "ui/frame/keyboard_engagement.h"
#include "ui/frame/local_data_unavailable_pane.h"
#include "ui/host_access_pending_pane/host_access_pending_pane.h"
#include "ui/frame/pane_strip.h"
#include "ui/frame_bars/razu_focus_button.h"
#include "ui/frame/razu_panes.h"
#include "ui/frame/shell_services_host.h"
#include "ui/host_mission_pane/host_mission_detail_pane.h"
#include "ui/host_mission_pane/host_mission_pane.h"
#include "ui/host_setup/app_update_sheet.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/frame_bars/app_bar_presenter.h"
#include "ui/frame_bars/input_assist_menu.h"
#include "ui/frame_bars/op_bar_content.h"
#include "ui/frame_bars/profile_op_bar.h"
#include "ui/frame_bars/sinked_terminal_pane.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/frame_bars/vessa_app_bar_logo.h"
#include "ui/kit/bars/flow3_app_bar.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/account_detail/account_detail.h"
#include "ui/diagnostics/connection_diagnostics_sheet.h"
#include "ui/diagnostics/connectivity_guide.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/projects/project_nav_list.h"
#include "ui/rate_limit_sheet/rate_limit_sheet.h"
#include "ui/session_list/session_list_view.h"
#include "ui/settings/connection_telemetry_sharing_switch.h"
#include "ui/settings/enhanced_input_detection_toggle.h"
#include "ui/settings/profile_detail_pane.h"
#include "ui/settings/profile_pane.h"
#include "ui/sign_in/sign_in_view.h"
#include "ui/terminal_controls/input_assist_panel.h"
#include "ui/terminal/virtual_keyboard.h"
#include "ui/terminal_controls/terminal_control_cluster.h"
#include "ui/virtual_display/mac_apps_sheet.h"

namespace vessa::ui {
namespace {

// Where the floating display window starts: over the detail pane while
// it is on screen.
std::optional<DisplayRect> detailArea(Gtk::Widget& detail, Gtk::Widget& overlay) {
  int x = 0;
  int y = 0;
  // An unmapped pane, or one that shares no toplevel with the overlay, gives no area. Otherwise
  // the pane's top left corner is expressed in the overlay's coordinates, so a pane that begins
  // 300 px from the overlay's left edge gives x = 300.
  if (!detail.get_mapped() || !detail.translate_coordinates(overlay, 0, 0, x, y)) return std::nullopt;
  return DisplayRect{double(x), double(y), double(detail.get_allocated_width()), double(detail.get_allocated_height())};
}

// Removes `pane` from whichever layout holds it now.
void takeOutOfLayout(Gtk::Widget& pane) {
  // Taking a pane out does not destroy it, because the shell's own pointers own the panes and not
  // the containers. A pane that has no parent is left alone, so this can be called at any time.
  if (auto* parent = pane.get_parent()) parent->remove(pane);
}

template <class W>
W* firstInside(Gtk::Widget& widget) {
  // Searches depth first: the widget itself, then each child's whole subtree in order, stopping at
  // the first match.
  if (auto* found = dynamic_cast<W*>(&widget)) return found;
  auto* container = dynamic_cast<Gtk::Container*>(&widget);
  if (container == nullptr) return nullptr;
  for (auto* child : container->get_children()) {
    if (auto* found = firstInside<W>(*child)) return found;
  }
  return nullptr;
}

// The computers retired during this run, from the host retire state that
// lives as long as the application.
RetiredHostsSource retiredHostsSource(ProviderContainer& container) {
  return {.read = [&container] { return container.read(hostRetireProvider)->removedIds; },
          .watch = [&container](std::function<void()> changed) {
            // The listener is told only that something changed; it gets the ids by calling read
            // again.
            return container.listen(hostRetireProvider,
                                    [changed = std::move(changed)](const auto&, const auto&) { changed(); });
          }};
}

// The host's "Apps & Displays" picker, whose choices open the frame's display
// window or keep the open one running.
Task<void> openAppsAndDisplays(Gtk::Widget& from, FrameContext& context, DisplayWindow& window, std::string hostId,
                               bool viewingDisplay) {
  // Each action keeps its own copy of hostId, because the original is moved into the sheet below.
  // The display window is captured by reference and has to outlive the sheet.
  MacAppsSheetActions actions{
      .onWake = [&window, hostId] { return window.showCurrent(hostId).start(); },
      .onSelectDisplay = [&window, hostId](std::optional<std::int64_t> displayId) {
        return window.openForDisplay(hostId, displayId).start();
      },
      .onShowApp = [&window, hostId](std::string bundleId) {
        return window.openForApp(hostId, std::move(bundleId), std::nullopt).start();
      },
      .onSelectVirtual = [&window, hostId](std::optional<VdVirtualAspect> aspect) {
        return window.openForVirtual(hostId, aspect).start();
      },
      .onShowWindow = [&window, hostId](std::string bundleId, std::int64_t windowId) {
        return window.openForApp(hostId, std::move(bundleId), windowId).start();
      },
  };
  auto shown = showMacAppsSheet(from, context.container, context.theme, context.l10n.l10n(), std::move(hostId),
                                viewingDisplay, std::move(actions));
  co_await std::move(shown);
}

}  // namespace

AppShell::AppShell(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                   UnifiedOverlay& overlay)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      context_{container, l10n, std::move(theme), overlay, [this] { return engaged(); }},
      engagement_(std::make_unique<KeyboardEngagement>(overlay, [this] { back(); })) {
  const auto& texts = *context_.l10n.l10n();
  get_style_context()->add_class("app-shell");

  // Made before the rail, whose add-project callback takes its own share of the flow.
  addProjectFlow_ = makeFrameAddProjectFlow(context_, mounted());
  rail_ = std::make_unique<ProjectNavList>(
      container_, context_.l10n, context_.theme, overlay,
      frameNavCallbacks(FrameNavDeps{context_, [this] { return wide(); },
                                     [this] { return derived_.accountSurface; },
                                     [this]() -> StripMover* { return wide() ? nullptr : strip_.get(); },
                                     // A language change rebuilds the frame while a rail step awaits.
                                     mounted(),
                                     [flow = addProjectFlow_] { spawn(flow->addProject(), "add a project"); }}));
  listPane_ = std::make_unique<Gtk::Stack>();
  listPane_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  listPane_->set_transition_duration(280);
  // The pane asks only for the width of the page on show, so a wide hidden page cannot hold it
  // open.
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
  // The devices section's switches belong to other features; the direct
  // connection help's slot stays empty until it is handed over here.
  DevicesDetailActions devicesActions;
  devicesActions.webPushSettings = []() -> Gtk::Widget* { return Gtk::make_managed<WebPushSettings>(); };
  devicesActions.enhancedInputSwitch = [this](const std::string& hostId, const std::string& name) -> Gtk::Widget* {
    return Gtk::make_managed<EnhancedInputDetectionToggle>(context_, hostId, name);
  };
  devicesActions.openConnectionDiagnostics = [this] {
    spawn(showConnectionDiagnosticsSheet(context_), "show connection diagnostics");
  };
  devicesActions.openHowConnectionsWork = [this] { spawn(showHowItWorksDialog(context_), "show how connections work"); };
  devicesActions.telemetrySharingSwitch = [this]() -> Gtk::Widget* {
    return Gtk::make_managed<ConnectionTelemetrySharingSwitch>(context_);
  };
  profileDetail_ = std::make_unique<ProfileDetailPane>(context_, retiredHostsSource(container_), std::move(devicesActions));
  // A box, not a stack: a stack's own window puts its children's
  // allocations out of the strip's view, and the accessibility bridge then
  // reports the shown detail as off screen.
  detailSlot_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  detailSlot_->set_name("frame-detail-slot");
  detailSlot_->pack_start(*sink_, Gtk::PACK_EXPAND_WIDGET);
  // Packed between the terminal and the profile, which places the controls directly below the
  // terminal in the slot.
  buildTerminalControls();
  detailSlot_->pack_start(*profileDetail_, Gtk::PACK_EXPAND_WIDGET);
  for (Gtk::Widget* pane : {static_cast<Gtk::Widget*>(rail_.get()), static_cast<Gtk::Widget*>(listPane_.get()),
                            static_cast<Gtk::Widget*>(detailSlot_.get())}) {
    // show_all() also shows what was hidden before, so the profile's hide() has to come after this
    // loop.
    pane->show_all();
  }
  // Shown once the frame asks for the settings.
  static_cast<Gtk::Widget&>(*profileDetail_).hide();

  buildWideLayout();
  strip_ = std::make_unique<PaneStrip>(context_);
  // With equal sizes for both pages, the hidden wide layout's minimum width would keep the window
  // from shrinking far enough to reach the narrow one.
  body_.set_hhomogeneous(false);
  body_.set_vhomogeneous(false);
  body_.add(*wideBody_, "wide");
  body_.add(*strip_, "narrow");
  buildBars();
  show_all();

  // These callbacks hold a bare this. The shell owns the model and resets it in its destructor
  // before the panes are taken apart, so they do not need a weak reference.
  model_ = std::make_unique<AppShellModel>(AppShellModelDeps{
      .container = container_,
      .addProjects = addProjectFlow_,
      .whenIdle = [](std::function<void()> work) { Glib::signal_idle().connect_once(std::move(work)); },
      .changed = [this](const std::shared_ptr<const AppShellState>& state) { onState(state); },
      .lifecycleChanged = [this](AppLifecycleState state) { onLifecycle(state); },
  });
  // Comes after the rail, the panes and the bars, because a state reported from here on is drawn
  // into all of them.
  model_->start();
  engagement_->suppressNow();
}

// Under the terminal, in both layouts: the bar of controls, then the input
// assist strip. The bar takes its 52 px from the terminal pane above it.
void AppShell::buildTerminalControls() {
  // A closure and not a value: the preference is read again at each call, so the listener below
  // gets the mode as it stands after the change. The listener copies the closure, as this local
  // ends with the method.
  const auto keyboardUp = [this] {
    return terminalKeyboardUp(0, container_.read(devicePreferencesProvider)->inputAssistMode);
  };
  cluster_ = Gtk::make_managed<TerminalControlCluster>(
      container_, context_.overlay, context_.l10n.l10n(), context_.theme,
      TerminalControlClusterInputs{
          .tab = container_.read(currentTabProvider)->value_or(nullptr),
          .suppressed = false,
          .keyboardUp = keyboardUp(),
          .onSinkPreview = [this](std::optional<double> px) { setTerminalSinkPreview(px); },
          .onAssistMenu = [this] { showAssistMenu(); },
      });
  detailSlot_->pack_start(*cluster_, Gtk::PACK_SHRINK);
  assistPanel_ = Gtk::make_managed<InputAssistPanel>(
      container_, context_.theme, context_.l10n,
      [this](const InputAssistPanelModel::KeyboardHandlers& handlers) -> Gtk::Widget* {
        return Gtk::make_managed<VirtualKeyboard>(context_, handlers.onText, handlers.onKey, handlers.onSwap,
                                                  /*embedded=*/true);
      });
  detailSlot_->pack_start(*assistPanel_, Gtk::PACK_SHRINK);
  // The subscriptions are kept in clusterInputs_ so that the destructor can end them before the
  // controls they call are gone. A tab provider without a value yet counts as no tab.
  clusterInputs_.push_back(container_.listen(currentTabProvider, [this](const auto&, const auto& tab) {
    cluster_->setTab(tab->value_or(nullptr));
  }));
  clusterInputs_.push_back(container_.listen(devicePreferencesProvider, [this, keyboardUp](const auto&, const auto&) {
    cluster_->setKeyboardUp(keyboardUp());
  }));
}

// The app bar above the body, the operation bar below it, and the floating
// display window over both.
void AppShell::buildBars() {
  const auto& texts = *context_.l10n.l10n();
  appBar_ = Gtk::make_managed<Flow3AppBar>(
      std::string(texts.commonVessaLink()), context_.theme, std::nullopt, false,
      [theme = context_.theme] { return Gtk::make_managed<VessaAppBarLogo>(theme, 16, 2, assetsDirectory()); });
  appBarPresenter_ = std::make_unique<AppBarPresenter>(context_, *appBar_);
  focusButton_ = Gtk::make_managed<RazuFocusButton>(
      texts, context_.theme,
      RazuFocusActions{
          .enterDetail =
              [this] {
                // Reads the left width when the button is pressed, so focus starts from the last
                // width laid out, with the stored one passed along beside it.
                enterDetailFocus(detailFocusWidthFromOpBar(lastRazuLeftWidth_, state_->preferences->razuLeftWidth));
              },
          .exitDetail = [this] { exitDetailFocus(); },
          .enterList = [this] { enterListFocus(listFocusWidthFromOpBar(lastRazuRightWidth_)); },
          .exitList = [this] { exitListFocus(); },
      });
  // Answers the same questions as the rail's dependencies. The strip is handed out only while
  // narrow; in the wide layout there is no strip page to turn, so the caller gets null.
  FrameNavDeps profileDeps{context_, [this] { return wide(); }, [this] { return derived_.accountSurface; },
                           [this]() -> StripMover* { return wide() ? nullptr : strip_.get(); }, mounted()};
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
  // The order follows the references: the buttons take the focus button, the content takes the
  // buttons and the profile bar, and the operation bar takes the content.
  opBarButtons_ = Gtk::make_managed<TerminalOpBarButtons>(context_, *focusButton_);
  opBarContent_ = Gtk::make_managed<OpBarContent>(*profileBar, *opBarButtons_);
  // This system never docks the bar on a side rail.
  OperationBarConfig opBarConfig;
  opBarConfig.side = resolveOpBarSide({}, false, 0, 0);
  opBar_ = Gtk::make_managed<OperationBar>(opBarConfig, context_.theme, opBarContent_);
  // The operations are filled in through a reference once the buttons exist. Those that take time
  // are spawned as tasks, since a button's handler cannot wait for them.
  auto& operations = opBarButtons_->operations();
  operations.openWebBrowser = [this](std::optional<std::string> hostId) {
    spawn(docks().openWebBrowser(std::move(hostId)), "open the web browser");
  };
  operations.closeVirtualDisplay = [this] { displayWindow().close(); };
  operations.showMacAppsSheet = [this](std::string hostId) {
    spawn(openAppsAndDisplays(*this, context_, displayWindow(), std::move(hostId), displayWindow().state().open()),
          "apps and displays");
  };
  operations.showRateLimitSheet = [this](std::string hostId) {
    spawn(showRateLimitSheet(context_, std::move(hostId)), "usage sheet");
  };
  operations.presentProjectFilesSheet = [this](std::string hostId, std::string projectId, std::string path) {
    // Pins made in the sheet may go to the session on screen.
    auto pins = docks().pinContextFor(projectId);
    spawn(presentProjectFilesSheet(container_, std::move(hostId), std::move(projectId), std::move(path), std::move(pins)),
          "project files");
  };
  operations.showAgentExtensionsSheet = [this](std::string hostId, std::string projectPath) {
    spawn(showAgentExtensionsSheet(context_, std::move(hostId), std::move(projectPath)), "extensions sheet");
  };
  operations.showAppUpdateSheet = [this](const AppUpdateNotice& notice) {
    spawn(showAppUpdateSheet(context_, notice), "update sheet");
  };
  servicesHost_ = Gtk::make_managed<ShellServicesHost>(
      context_, AppShortcutActions{
                    .openFiles =
                        [this](const std::string& projectId) {
                          spawn(docks().presentFilesForProject(projectId), "open files shortcut");
                        },
                    .openBrowser =
                        [this] {
                          spawn(docks().openWebBrowser(model_->selectedProjectHostId()), "open browser shortcut");
                        },
                    .showLastScreen = [this] { spawn(displayWindow().reopenLast(), "show last screen shortcut"); },
                });
  pack_start(*servicesHost_, Gtk::PACK_SHRINK);
  frameColumn_.pack_start(*appBar_, Gtk::PACK_SHRINK);
  frameColumn_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  frameColumn_.pack_start(*opBar_, Gtk::PACK_SHRINK);
  // The first callback reads displayOverlay_ when it is called and not while the overlay is being
  // constructed, when the member is not assigned yet. With no local authentication set, the second
  // one answers false, so the request counts as refused.
  displayOverlay_ = Gtk::make_managed<DisplayWindowOverlay>(
      context_, [this] { return detailArea(*detail_, *displayOverlay_); },
      [this] { return authenticateLocal_ ? authenticateLocal_() : Future<bool>::fromValue(false); });
  displayOverlay_->add(frameColumn_);
  // The display window changes without a new state from the model, so the operation bar has to be
  // brought up to date from here.
  displayOverlay_->setOnChanged([this] { showOpBar(); });
  displayOverlay_->setOpenAppsSheet([this](const std::string& hostId) {
    // This request comes from the display window, so a display is taken as being viewed. The
    // operation bar's button can be pressed at any time and looks up whether the window is open.
    spawn(openAppsAndDisplays(*this, context_, displayWindow(), hostId, true), "apps and displays");
  });
  pack_start(*displayOverlay_, Gtk::PACK_EXPAND_WIDGET);
}

AppShell::~AppShell() {
  // Callbacks still to run find the frame gone while it takes its panes out.
  weak_.invalidate();
  // The controls under the terminal go with the detail slot below; nothing
  // may reach them after that.
  clusterInputs_.clear();
  // Zero means that no tick callback is registered. One left running would call into the frame
  // while it comes apart.
  if (railTick_ != 0 && gobj() != nullptr) remove_tick_callback(railTick_);
  // Goes before the model because its callback ends in back(), which asks the model what to do.
  engagement_.reset();
  model_.reset();
  // The panes outlive both layouts' containers only if taken out first.
  takePanesOut();
  // These panes are built on first use, so any of them may not exist. They are owned here while
  // sitting in the list pane or the detail slot, and must leave those before either is destroyed.
  if (sessionList_) takeOutOfLayout(*sessionList_);
  if (profilePane_) takeOutOfLayout(*profilePane_);
  if (localData_) takeOutOfLayout(*localData_);
  if (hostAccessPending_) takeOutOfLayout(*hostAccessPending_);
  if (hostMission_) takeOutOfLayout(*hostMission_);
  if (hostMissionDetail_) takeOutOfLayout(*hostMissionDetail_);
  // Both come from the constructor and need no check. They sit in the detail slot but belong to
  // the shell's own pointers.
  takeOutOfLayout(*sink_);
  takeOutOfLayout(*profileDetail_);
}

// The context hands this question out early, so it can be asked before the engagement exists, or
// after the destructor has reset it; the answer is no in both cases.
bool AppShell::engaged() const { return engagement_ && engagement_->engaged(); }

std::function<bool()> AppShell::mounted() const {
  // Holds a weak reference and not this, so that a task can still ask after the frame is gone and
  // be told no.
  return [weak = weak_.weakRef()] { return bool(weak); };
}

DisplayWindow& AppShell::displayWindow() const { return displayOverlay_->model(); }

FramePanes AppShell::panes() const { return {rail_.get(), listPane_.get(), detailSlot_.get()}; }

std::array<Gtk::Widget*, 3> AppShell::panesOf() const { return {rail_.get(), listPane_.get(), detailSlot_.get()}; }

SignInView* AppShell::signInView() const {
  // The form counts only when it is really on screen: the profile is visible, its account page
  // shows the sign-in, and that page is the one in front.
  if (!profileDetail_->get_visible()) return nullptr;
  auto* account = profileDetail_->account();
  if (account == nullptr || !account->showsSignIn() || profileDetail_->get_visible_child() != account) return nullptr;
  // Looked up in the widget tree at each call, so no pointer to the form is kept that could
  // outlast it.
  return firstInside<SignInView>(*account);
}

void AppShell::onState(std::shared_ptr<const AppShellState> state) {
  // state_ is already the new state when the drawing methods below run; the old one is kept just
  // to compare the preferences.
  const auto previous = std::exchange(state_, std::move(state));
  // The stored widths drop the live ones of a finished drag once they
  // change, unless another drag has begun.
  if (previous && previous->preferences != state_->preferences) {
    // The test above compares pointers, which tells that the preferences were replaced but not
    // which field differs, so the widths are compared one by one.
    const auto& before = *previous->preferences;
    const auto& now = *state_->preferences;
    // Suppose a drag takes the rail from 220 to 260. The live width stays at 260 until the stored
    // one changes from 220 to 260 as well, and only then is it dropped. Dropping it when the drag
    // ends would let the rail jump back to 220 until the store catches up.
    if (before.navRailWidth != now.navRailWidth && !railDragging_) liveRailWidth_.reset();
    if ((before.razuLeftWidth != now.razuLeftWidth || before.detailFocus != now.detailFocus) && !dividerDragging_) {
      liveRazuLeftWidth_.reset();
    }
  }
  // Only a frame change goes through the rail, the list and the detail; the other two redraw just
  // their own part.
  switch (state_->change) {
    case AppShellChange::frame:
      refresh();
      break;
    case AppShellChange::opBar:
      showOpBar();
      break;
    case AppShellChange::razuGate:
      showRazu();
      break;
  }
}

void AppShell::refresh() {
  // Holds its own share of the state, so the references taken from it below stay valid even if a
  // call in here leads to a newer state replacing state_.
  const auto state = state_;
  derived_ = state->derived;
  // The layout measured by this widget overrides what the model put there. This must come before
  // the list and detail contents are worked out from derived_.
  derived_.wide = wide();
  const auto& rail = state->rail;
  rail_->setInputs({.order = rail.order,
                    .selectedId = rail.selectedId,
                    .hostLabels = rail.hostLabels,
                    .profileSelected = rail.profileSelected,
                    .signedOut = rail.signedOut});
  showListContent(listPaneContent(state->inputs, derived_));
  showDetailContent();
  // Restoring needs a loaded list with at least one host in it. Refreshes come often, and
  // restoreAttempted keeps them from starting it again.
  if (state->inputs.hostsLoaded && !state->inputs.hostsEmpty && !displayWindow().state().restoreAttempted) {
    spawn(displayWindow().maybeRestore(state->hosts), "restore the display window");
  }
  appBarPresenter_->refresh(state->tab.value_or(nullptr), derived_.accountSurface);
  opBarContent_->show(derived_.accountSurface, wide());
  opBar_->setCollapsed(state->opBarCollapsed);
  showRazu();
}

void AppShell::onLifecycle(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      // Coming back, the keyboard starts disengaged and is suppressed at once, as at the end of
      // the constructor. Going to the background only ends the engagement, and the inactive and
      // detached states leave it as it was.
      engagement_->setEngaged(false);
      engagement_->suppressNow();
      break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      engagement_->setEngaged(false);
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      break;
  }
}

void AppShell::showListContent(ListPaneContent content) {
  // Pages other than the fixed ones are built when first asked for, then kept in the stack under
  // their names, so switching back to one finds it as it was left.
  listContent_ = content;
  const char* page = "empty";
  switch (content) {
    case ListPaneContent::signIn:
    case ListPaneContent::profile:
      // Signed out as well: the account card leads to the sign-in form on
      // the detail side. Made once and kept, hidden, after the profile
      // closes: destroyed, its buttons and labels would leave the
      // accessibility bridge with objects GTK no longer answers for.
      if (!profilePane_) {
        auto selected = [weak = weak_.weakRef()](const std::string&) {
          // In the wide layout the detail is already next to the list, so only the narrow strip
          // has to move. The weak reference covers a selection that arrives after the frame is
          // gone.
          if (weak && !weak->wide()) weak->strip_->moveStrip(StripPage::detail, true);
        };
        profilePane_ = std::make_unique<ProfilePane>(container_, context_.l10n, context_.theme, retiredHostsSource(container_),
                                                     std::move(selected));
        listPane_->add(*profilePane_, "profile");
        profilePane_->show_all();
      }
      page = "profile";
      break;
    case ListPaneContent::sessionList: {
      auto onOpened = [this] {
        // While the list takes up the whole width, a session opened from it would stay out of
        // sight; leaving list focus brings the detail back.
        if (choice_.listOnly) exitListFocus();
      };
      if (!sessionList_) {
        // Relies on this page being chosen only while an entry is selected, as the entry is
        // dereferenced here and below.
        sessionList_ = std::make_unique<SessionListView>(context_, *derived_.selectedEntry, onOpened);
        listPane_->add(*sessionList_, "session-list");
        sessionList_->show_all();
      } else if (!(sessionList_->entry() == *derived_.selectedEntry)) {
        // One view serves every project and is given a new entry only when the entry differs, so
        // an ordinary refresh leaves the list as it is.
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
    // Never reached on Linux, where this computer hosts itself; the narrow
    // layout's strip moves to the detail half when the pane asks.
    case ListPaneContent::hostMission:
      if (!hostMission_) {
        auto openDetail = [weak = weak_.weakRef()] {
          if (weak && !weak->wide()) weak->strip_->moveStrip(StripPage::detail, true);
        };
        hostMission_ = std::make_unique<HostMissionPane>(context_, std::move(openDetail));
        listPane_->add(*hostMission_, "host-mission");
        hostMission_->show_all();
      }
      page = "host-mission";
      break;
    // Never reached on Linux, where a signed-in host list holds this
    // computer; built on first use like the local-data pane.
    case ListPaneContent::hostAccessPending:
      if (!hostAccessPending_) {
        hostAccessPending_ = std::make_unique<HostAccessPendingPane>(context_);
        listPane_->add(*hostAccessPending_, "host-access-pending");
      }
      page = "host-access-pending";
      break;
  }
  if (listPane_->get_visible_child_name() != page) listPane_->set_visible_child(page);
}

void AppShell::showDetailContent() {
  // Having no state yet counts the same as having no open tab.
  const bool tabOpen = state_ && state_->tab.value_or(nullptr) != nullptr;
  const auto content = detailPaneContent(derived_, tabOpen);
  const bool profile = content == DetailPaneContent::profile;
  const bool mission = content == DetailPaneContent::hostMission;
  if (mission && !hostMissionDetail_) {
    hostMissionDetail_ = std::make_unique<HostMissionDetailPane>(context_);
    detailSlot_->pack_start(*hostMissionDetail_, Gtk::PACK_EXPAND_WIDGET);
    hostMissionDetail_->show_all();
  }
  // The terminal, the profile and the mission pane are all packed to expand, so two of them
  // visible at once would share the slot's height. The terminal shows when neither of the others
  // does.
  static_cast<Gtk::Widget&>(*sink_).set_visible(!profile && !mission);
  // An account surface hides the controls too, even where the terminal pane itself stays visible,
  // so this condition is wider than the one for the terminal above.
  cluster_->setSuppressed(profile || mission || derived_.accountSurface);
  assistPanel_->setVisible(!profile && !mission && !derived_.accountSurface);
  static_cast<Gtk::Widget&>(*profileDetail_).set_visible(profile);
  if (hostMissionDetail_) hostMissionDetail_->set_visible(mission);
}

void AppShell::showOpBar() {
  // A layout choice or a change of the display window can lead here before the first state has
  // arrived; there is nothing to draw from then.
  if (!state_) return;
  const auto& state = *state_;
  // Before the overlay is built, a default display state stands in for the window's own.
  const auto display = displayOverlay_ ? displayWindow().state() : DisplayWindowState{};
  const auto inputs = frameOpBarInputs(shellOpBarFacts(state, wide(), display));
  TerminalOpBarFrameState bar;
  bar.tab = state.tab;
  bar.entry = derived_.selectedEntry;
  bar.newSessionOpen = inputs.newSessionOpen;
  bar.sessionSelected = inputs.sessionSelected;
  bar.razuFocus = inputs.razuFocus;
  bar.displayOpen = inputs.displayOpen;
  bar.foreignDisplayHostName = inputs.foreignDisplayHostName;
  bar.filesParked = state.filesParked;
  bar.hasLandingAddress = state.hasLandingAddress;
  opBarButtons_->setFrameState(std::move(bar));
  sink_->setAccountSurface(derived_.accountSurface);
}

void AppShell::setTerminalSinkPreview(std::optional<double> px) { sink_->setPreview(px); }

// Menus wait for the user, so they get the mounted() check along with the context and can tell
// whether the frame is still there when the answer comes.
FrameMenuDeps AppShell::menuDeps() { return FrameMenuDeps{context_, mounted()}; }

void AppShell::showAssistMenu() { ui::showAssistMenu(context_); }

void AppShell::on_size_allocate(Gtk::Allocation& allocation) {
  // The layout is chosen by the width in scaled units: 1200 px at a factor of 1.5 counts as 800,
  // so a larger scale turns to the narrow layout sooner. A factor that is not above zero counts as
  // 1.
  const double factor = UiScaleScope::factorOf(*this);
  const double width = allocation.get_width() / (factor > 0 ? factor : 1);
  appBarPresenter_->setWindowHeight(allocation.get_height() / (factor > 0 ? factor : 1));
  const bool wide = isWideLayout(width);
  // wasWide_ is empty until the first allocation and so differs from both answers, which makes the
  // first pass choose a layout. The choice comes before the base class allocates, so the moved
  // panes get their sizes in this same pass.
  if (wasWide_ != wide) chooseLayout(wide);
  Gtk::Box::on_size_allocate(allocation);
}

Gtk::Widget* AppShell::focusInPanes() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focused = window != nullptr ? window->get_focus() : nullptr;
  if (focused == nullptr) return nullptr;
  // Focus in the bars is of no interest here, because a change of layout does not move them.
  for (Gtk::Widget* pane : panesOf()) {
    if (focused == pane || focused->is_ancestor(*pane)) return focused;
  }
  return nullptr;
}

void AppShell::takePanesOut() {
  // The strip lets go of its panes first; the loop then removes each from whatever parent is left.
  // Before the first layout there may be none, which takeOutOfLayout() accepts.
  strip_->release();
  for (Gtk::Widget* pane : panesOf()) takeOutOfLayout(*pane);
}

void AppShell::chooseLayout(bool wide) {
  // Read before the next line fills in wasWide_, after which the first choice could not be told
  // from a later one.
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
    rightPane_->add(*detailSlot_);
    body_.set_visible_child("wide");
    // The host registered last draws the bar: this one while wide, the
    // window's again once it goes.
    razuSnackBars_ = std::make_unique<CustomSnackBarOverlay>(context_.overlay.slot(), context_.theme,
                                                             std::string(context_.l10n.l10n()->commonOk()));
    razuSurface_->add_overlay(*razuSnackBars_);
  } else {
    // Goes away with the wide layout, which hands the drawing of snack bars back to the window's
    // own host.
    razuSnackBars_.reset();
    strip_->adopt(panes());
    strip_->requestReposition();
    body_.set_visible_child("narrow");
  }
  showOpBar();
  // What the list pane shows can depend on the width, so a later switch works it out again from
  // the current state. The first choice leaves that to refresh().
  if (!first) showListContent(listPaneContent(state_->inputs, derived_));
  // Comes last, when the panes are back in the window and their layout is the visible one; a
  // widget outside a window cannot take its focus.
  if (focused != nullptr) focused->grab_focus();
}

void AppShell::back() {
  // The engagement's callback exists before the model does, so a back request this early is
  // dropped.
  if (!model_) return;
  // The model decides what back means, given whether the layout is narrow and whether the strip
  // shows the detail. Only the step back to the list is left to do here, as the strip belongs to
  // the frame.
  if (model_->back(!wide(), strip_->page() == StripPage::detail) == BackStep::stripToList) {
    strip_->moveStrip(StripPage::list, true);
  }
}

void AppShell::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  // Outside a window, get_toplevel() returns something that is not a Gtk::Window, so the cast
  // gives null and the engagement is told that it has no window. The check covers changes of
  // hierarchy that come after the destructor has reset it.
  if (engagement_) engagement_->attach(dynamic_cast<Gtk::Window*>(get_toplevel()));
}

}  // namespace vessa::ui
