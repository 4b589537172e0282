#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/frame/razu_layout.h"
#include "l10n/l10n_context.h"
#include "state/display_window/display_window.h"
#include "state/frame/app_shell_model.h"
#include "state/frame/frame_docks.h"
#include "state/frame/frame_view_model.h"
#include "theme/app_theme.h"
#include "ui/frame/frame_panes.h"
#include "ui/kit/frame_context.h"

namespace vessa {
class AddProjectFlow;
}  // namespace vessa

namespace vessa::ui {

class AnimatedRazuPane;
class CustomSnackBarOverlay;
class AppBarPresenter;
class DetailPane;
struct FrameMenuDeps;
class DisplayWindowOverlay;
class Flow3AppBar;
class InputAssistPanel;
class TerminalControlCluster;
class KeyboardEngagement;
class LocalDataUnavailablePane;
class HostAccessPendingPane;
class HostMissionPane;
class HostMissionDetailPane;
class NavRailResizeGrip;
class OpBarContent;
class OperationBar;
class PaneStrip;
class ProfileDetailPane;
class ProfilePane;
class ProjectNavList;
class RazuDividerGrip;
class RazuFocusButton;
class RazuSurface;
class SessionListView;
class ShellServicesHost;
class SignInView;
class SinkedTerminalPane;
class TerminalOpBarButtons;
class UnifiedOverlay;
class WidthRow;

// The main window's frame: the app bar, the rail, the session list and the
// detail, laid out as rail | list | detail from 750 wide and as the snapping
// strip below. It owns the three panes for its whole life and only moves
// them between the two layouts, so crossing the width rebuilds nothing and
// re-attaches no terminal. What it shows comes from its model, one value per
// change; it only builds and updates the widgets and forwards the actions.
class AppShell : public Gtk::Box {
 public:
  AppShell(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
           UnifiedOverlay& overlay);
  ~AppShell() override;

  bool wide() const { return wasWide_.value_or(false); }
  FramePanes panes() const;
  ProjectNavList& rail() const { return *rail_; }
  Gtk::Widget& listPane() const { return *listPane_; }
  DetailPane& detail() const { return *detail_; }
  PaneStrip& strip() const { return *strip_; }
  RazuFocusButton& focusButton() const { return *focusButton_; }
  TerminalOpBarButtons& opBarButtons() const { return *opBarButtons_; }
  SinkedTerminalPane& sinkedPane() const { return *sink_; }
  // The terminal control cluster's drag of the sink amount; none ends it.
  void setTerminalSinkPreview(std::optional<double> px);
  void showAssistMenu();
  Flow3AppBar& appBar() const { return *appBar_; }
  const AppBarPresenter& appBarPresenter() const { return *appBarPresenter_; }
  OperationBar& opBar() const { return *opBar_; }
  OpBarContent& opBarContent() const { return *opBarContent_; }
  RazuDividerGrip& divider() const { return *divider_; }
  NavRailResizeGrip& railGrip() const { return *railGrip_; }
  // What the list pane shows now, and its views while they show.
  ListPaneContent listContent() const { return listContent_; }
  SessionListView* sessionList() const { return sessionList_.get(); }
  // The sign-in form while the detail side shows it in the account section.
  SignInView* signInView() const;
  // The settings pane once the list side first showed it; it stays made.
  ProfilePane* profilePane() const { return profilePane_.get(); }
  // The settings area's detail side, made with the frame.
  ProfileDetailPane& profileDetail() const { return *profileDetail_; }
  ShellServicesHost& servicesHost() const { return *servicesHost_; }
  LocalDataUnavailablePane* localDataPane() const { return localData_.get(); }
  HostAccessPendingPane* hostAccessPendingPane() const { return hostAccessPending_.get(); }
  HostMissionPane* hostMissionPane() const { return hostMission_.get(); }
  HostMissionDetailPane* hostMissionDetailPane() const { return hostMissionDetail_.get(); }
  const FrameDerived& derived() const { return derived_; }
  // The widths of the last wide layout.
  double railWidth() const { return railShown_; }
  const RazuWidths& razuWidths() const { return razu_; }
  bool razuContentShown() const { return state_ && state_->razuContentShown; }
  // The wide layout's snack bars show within the razu; none while narrow.
  CustomSnackBarOverlay* razuSnackBars() const { return razuSnackBars_.get(); }

  bool engaged() const;
  // The system back action: the tab, the strip, then the profile.
  void back();

  // What the operation bar and the shortcuts open and close: the floating
  // display window, the file dock and the web browser.
  DisplayWindow& displayWindow() const;
  DisplayWindowOverlay& displayOverlay() const { return *displayOverlay_; }
  FrameDocks& docks() const { return model_->docks(); }
  // The user's local verification before a quick-access display starts;
  // until it is set nothing is verified.
  void setAuthenticateLocal(std::function<Future<bool>()> authenticateLocal) {
    authenticateLocal_ = std::move(authenticateLocal);
  }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

 private:
  void onState(std::shared_ptr<const AppShellState> state);
  void refresh();
  void chooseLayout(bool wide);
  // The widget in a pane that holds the window's focus, or null.
  Gtk::Widget* focusInPanes();
  void takePanesOut();
  std::array<Gtk::Widget*, 3> panesOf() const;
  void showListContent(ListPaneContent content);
  void showDetailContent();
  void showRazu();
  void animateRail(double target);
  std::vector<double> bodyWidths(double width);
  std::vector<double> razuRowWidths(double width);
  // False once the frame is gone; steps after a write then stop.
  std::function<bool()> mounted() const;
  FrameMenuDeps menuDeps();
  void showOpBar();
  void buildWideLayout();
  void buildBars();
  void buildTerminalControls();
  void onLifecycle(AppLifecycleState state);

  void startDividerDrag();
  void endDividerDrag();
  void endRailDrag();
  void enterDetailFocus(std::optional<double> width);
  void enterListFocus(std::optional<double> width);
  void exitDetailFocus();
  void exitListFocus();

  ProviderContainer& container_;
  FrameContext context_;
  std::unique_ptr<KeyboardEngagement> engagement_;
  std::shared_ptr<const AppShellState> state_;
  // The model's, with the layout's width.
  FrameDerived derived_;
  RazuPaneChoice choice_;
  ListPaneContent listContent_ = ListPaneContent::noProject;
  std::optional<bool> wasWide_;

  // The panes, never managed: they live as long as the frame.
  std::unique_ptr<ProjectNavList> rail_;
  std::unique_ptr<Gtk::Stack> listPane_;
  std::unique_ptr<DetailPane> detail_;
  // Holds the detail: declared after it, so it lets go of it first.
  std::unique_ptr<SinkedTerminalPane> sink_;
  // The bar of controls under the terminal, and the strip under it: quick
  // keys, actions or the keyboard.
  TerminalControlCluster* cluster_ = nullptr;
  InputAssistPanel* assistPanel_ = nullptr;
  std::vector<ProviderSubscription> clusterInputs_;
  // The settings area's detail side over the hidden tab pane.
  std::unique_ptr<ProfileDetailPane> profileDetail_;
  // The detail slot of both layouts: the tab pane or the settings.
  std::unique_ptr<Gtk::Box> detailSlot_;
  std::unique_ptr<SessionListView> sessionList_;
  std::unique_ptr<ProfilePane> profilePane_;
  std::unique_ptr<LocalDataUnavailablePane> localData_;
  std::unique_ptr<HostAccessPendingPane> hostAccessPending_;
  // The mission's two halves, made the first time the frame shows them.
  std::unique_ptr<HostMissionPane> hostMission_;
  std::unique_ptr<HostMissionDetailPane> hostMissionDetail_;
  Gtk::Label noProject_;
  Gtk::Box syncing_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box emptyList_{Gtk::ORIENTATION_VERTICAL};

  // The layout's column under the floating display window.
  Gtk::Box frameColumn_{Gtk::ORIENTATION_VERTICAL};
  DisplayWindowOverlay* displayOverlay_ = nullptr;
  std::function<Future<bool>()> authenticateLocal_;
  Flow3AppBar* appBar_ = nullptr;
  std::unique_ptr<AppBarPresenter> appBarPresenter_;
  Gtk::Stack body_;
  OperationBar* opBar_ = nullptr;
  ShellServicesHost* servicesHost_ = nullptr;
  OpBarContent* opBarContent_ = nullptr;
  std::shared_ptr<AddProjectFlow> addProjectFlow_;
  std::unique_ptr<AppShellModel> model_;
  RazuFocusButton* focusButton_ = nullptr;
  TerminalOpBarButtons* opBarButtons_ = nullptr;
  std::unique_ptr<PaneStrip> strip_;
  std::unique_ptr<WidthRow> wideBody_;
  AnimatedRazuPane* railPane_ = nullptr;
  Gtk::Overlay railHolder_;
  NavRailResizeGrip* railGrip_ = nullptr;
  RazuSurface* razuSurface_ = nullptr;
  WidthRow* razuRow_ = nullptr;
  std::unique_ptr<CustomSnackBarOverlay> razuSnackBars_;
  AnimatedRazuPane* leftPane_ = nullptr;
  RazuDividerGrip* divider_ = nullptr;
  AnimatedRazuPane* rightPane_ = nullptr;

  // The wide layout's drags and widths.
  std::optional<double> liveRailWidth_;
  bool railDragging_ = false;
  double railTarget_ = -1;
  double railShown_ = 0;
  double railFrom_ = 0;
  MonoTime railStart_{};
  guint railTick_ = 0;
  double bodyWidth_ = 0;
  std::optional<double> liveRazuLeftWidth_;
  bool dividerDragging_ = false;
  std::optional<double> dividerDragStartWidth_;
  RazuWidths razu_;
  std::optional<double> lastRazuWidth_;
  std::optional<double> lastRazuLeftWidth_;
  std::optional<double> lastRazuRightWidth_;
  WeakRefFactory<AppShell> weak_{this};
};

}  // namespace vessa::ui
