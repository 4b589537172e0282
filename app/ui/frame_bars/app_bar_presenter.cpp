/*
 * Gathers the navigation, tab, project and connection state into AppBarInputs and pushes the
 * resulting model to the bar. Its listeners and setters lead to show, which rebuilds everything
 * from current values, so no event has to carry data. show also picks the connection to follow,
 * whose changes in turn call show again.
 */
#include "ui/frame_bars/app_bar_presenter.h"

#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/frame_bars/selected_project_lookups.h"
#include "state/navigation/shell_nav.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/kit/bars/flow3_app_bar.h"

namespace vessa::ui {

AppBarPresenter::AppBarPresenter(FrameContext& context, Flow3AppBar& bar)
    : context_(context), bar_(bar), collapse_([this] { show(); }) {
  auto& container = context_.container;
  auto shown = [this](const auto&, const auto&) { show(); };
  watched_.push_back(container.listen(currentTabDisplayNameProvider, shown));
  watched_.push_back(container.listen(discoveryProvider, shown));
  // A connection made after the bar was built is found when it is added.
  connectionsChanged_ = container.read(connectionManagerProvider)->changes().addListener([this] { show(); });
}

AppBarPresenter::~AppBarPresenter() = default;

void AppBarPresenter::refresh(std::shared_ptr<const OpenTab> tab, bool accountSurface) {
  tab_ = std::move(tab);
  accountSurface_ = accountSurface;
  show();
}

void AppBarPresenter::setWindowHeight(double height) {
  // windowHeight_ starts as NaN, which equals nothing, so the first height always gets through;
  // later repeats of the same height cost no rebuild.
  if (height == windowHeight_) return;
  windowHeight_ = height;
  show();
}

void AppBarPresenter::show() {
  auto& container = context_.container;
  BreadcrumbInputs breadcrumb;
  breadcrumb.accountSurface = accountSurface_;
  breadcrumb.signedOut = *container.read(authSignedOutProvider);
  breadcrumb.profileSection = container.read(shellNavProvider)->profileSection;
  breadcrumb.projectName = selectedProjectName(container);
  breadcrumb.tabOpen = tab_ != nullptr;
  if (tab_) {
    breadcrumb.tabDisplayName = *container.read(currentTabDisplayNameProvider);
    breadcrumb.tabTitle = tab_->title;
  }
  AppBarInputs inputs;
  inputs.parts = breadcrumbParts(*context_.l10n.l10n(), breadcrumb);
  // collapse_ is keyed by the tab's id, with no key when no tab is open.
  inputs.collapsed = collapse_.sync(tab_ ? std::optional(tab_->id) : std::nullopt);
  inputs.tabOpen = tab_ != nullptr;
  inputs.windowHeight = windowHeight_;
  std::shared_ptr<HostConnection> connection;
  if (inputs.parts.project) {
    // The open tab's own connection comes first; the selected project's is used only when the tab
    // has no controller or its controller has no connection.
    if (tab_ && tab_->controller) connection = tab_->controller->connection();
    if (!connection) connection = selectedProjectConnection(container);
  }
  // Called even with null, so that a connection no longer shown stops triggering rebuilds.
  follow(connection);
  if (connection) {
    inputs.phase = connection->currentState().phase;
    inputs.channel = connection->channel().value();
  } else if (inputs.parts.project) {
    // Without a connection the phase keeps its default and only the channel is filled in.
    inputs.channel = selectedProjectChannel(container);
  }
  model_ = appBarModel(*context_.l10n.l10n(), inputs);
  bar_.setTitle(model_.title);
  bar_.setFontWeight(model_.fontWeight);
  bar_.setCollapsed(model_.compact);
}

void AppBarPresenter::follow(std::shared_ptr<HostConnection> connection) {
  // show runs this on every rebuild, so an unchanged connection must keep its listeners.
  if (connection == followed_) return;
  // The old registrations go while followed_ still holds the connection they were made on.
  phaseChanged_ = {};
  channelChanged_ = {};
  followed_ = std::move(connection);
  if (!followed_) return;
  phaseChanged_ = followed_->state().addListener([this] { show(); });
  channelChanged_ = followed_->channel().addListener([this] { show(); });
}

}  // namespace vessa::ui
