#include "ui/browser/web_link_shell.h"

#include <gtkmm/clipboard.h>

#include <utility>

#include "database/app_database.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "state/browser/browser_network_route.h"
#include "state/browser/browser_tabs.h"
#include "state/browser/pinned_links.h"
#include "state/browser/web_landing.h"
#include "state/browser/web_preview_controller.h"
#include "state/browser/web_preview_page.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_catalog/selected_project.h"
#include "ui/browser/browser_tab_strip.h"
#include "ui/browser/browser_transfer_bar.h"
#include "ui/browser/link_bar.h"
#include "ui/browser/web_home_page.h"
#include "ui/browser/web_preview_view.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/overlays/morphing_overlay_chrome.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// Outside full screen the home page needs no room below it; full screen, it
// keeps clear of what the system reserves at the window's bottom (nothing on
// a desktop).
int homeBottomInset(bool fullscreen, double reserved = 0) {
  if (!fullscreen) return 0;
  if (reserved > 40) return reserved >= 55.5 && reserved <= 56 ? 24 : static_cast<int>(reserved + 8);
  return static_cast<int>(std::max(8.0, 0.75 * reserved + 2));
}

Task<std::string> installationIdOf(std::shared_ptr<AppDatabase> database) {
  auto reading = database->installationId();
  co_return co_await reading;
}

Task<void> toggleTabDial(Gtk::Widget* context, ProviderContainer* container, std::string address,
                         std::optional<std::string> title) {
  auto titleSource = [title]() -> Task<std::optional<std::string>> { co_return title; };
  co_await toggleStarredAddress(*context, *container, std::move(address), titleSource);
}

}  // namespace

WebLinkShell::WebLinkShell(FrameContext& context, WebLinkShellParams params)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("web-link-shell");
  setAccessibleId(*this, "web-link-shell");
  auto& container = context_.container;
  const auto texts = context_.l10n.l10n();

  WebLinkShellEnvironment environment;
  environment.tabs = container.read(browserTabsProvider.notifier());
  environment.installationId = [database = container.read(databaseProvider)]() {
    return installationIdOf(database);
  };
  environment.selectedProjectHostId = [&container] { return *container.read(selectedProjectHostIdProvider); };
  environment.rememberLanding = [&container](std::optional<std::string> url, std::optional<std::string> hostId) {
    return rememberWebLanding(container, std::move(url), std::move(hostId));
  };
  environment.makePage = [&container, texts](const ShellSlotHost& host) {
    return std::make_shared<WebPreviewPage>(WebPreviewPageParams{.hostId = host.hostId, .address = host.url},
                                            webPreviewPageEnvironment(container), host.controller, texts);
  };
  environment.afterNextFrame = afterFramesOf(weak_.weakRef());
  environment.acquireRoute = [&container](const std::string& hostId) {
    container.read(browserNetworkRouteProvider.notifier())->acquire(hostId);
  };
  environment.releaseRoute = [&container] { container.read(browserNetworkRouteProvider.notifier())->release(); };
  environment.pop = [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) UnifiedOverlay::closeRouteOf(*self, std::nullopt);
  };
  environment.changed = [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->refresh();
  };
  model_ = std::make_unique<WebLinkShellModel>(std::move(params), std::move(environment));

  pages_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  pages_.set_hhomogeneous(false);
  pages_.set_vhomogeneous(false);
  pages_.add(empty_, "empty");

  const auto flipStrip = [&container] {
    auto tabs = container.read(browserTabsProvider.notifier());
    spawn(tabs->setStripExpanded(!tabs->stripExpanded()), "show or hide the tabs");
  };
  HomeActionsCallbacks homeCallbacks;
  homeCallbacks.close = [this] { model_->close(); };
  homeCallbacks.back = [this] { model_->back(); };
  homeCallbacks.fullscreen = [this] { model_->toggleFullscreen(); };
  homeCallbacks.strip = flipStrip;
  homeActions_ = Gtk::make_managed<HomeActions>(container, texts, context_.theme, std::move(homeCallbacks));
  WebHomePageParams home;
  home.open = [this](const std::string& uri) { model_->openFromHome(uri); };
  home.hostId = model_->homeHostId();
  home.showHeading = true;
  home.trailingActions = {homeActions_};
  home.bottomInset = homeBottomInset(false);
  home.remembersLanding = false;
  home_ = Gtk::make_managed<WebHomePage>(container, texts, context_.theme, std::move(home));
  pages_.add(*home_, "home");

  LinkBarActions bar;
  bar.back = [this] { model_->back(); };
  bar.close = [this] { model_->close(); };
  bar.copy = [this, texts] {
    const auto address = model_->activeAddress();
    if (!address) return;
    Gtk::Clipboard::get()->set_text(*address);
    AppSnackBars::showInfo(*context_.container.read(snackBarSlotProvider), std::string(texts->previewLinkCopied()));
  };
  bar.home = [this] { model_->goHome(); };
  bar.fullscreen = [this] { model_->toggleFullscreen(); };
  bar.strip = flipStrip;
  linkBar_ = Gtk::make_managed<LinkBar>(container, texts, context_.theme, std::move(bar));

  BrowserTabStripActions stripActions;
  stripActions.activate = [this](const std::string& key) { model_->activateTab(key); };
  stripActions.close = [this](const std::string& key) { model_->closeTab(key); };
  stripActions.closeOthers = [this](const std::string& key) { model_->closeOtherTabs(key); };
  stripActions.saveToDials = [this, &container](const std::string& key) {
    const auto* tab = container.read(browserTabsProvider.notifier())->state().tabFor(key);
    if (tab == nullptr) return;
    spawn(toggleTabDial(this, &container, tab->lastCommittedUrl, tab->title), "save a tab to the dials");
  };
  stripActions.copyLink = [this, &container, texts](const std::string& key) {
    const auto* tab = container.read(browserTabsProvider.notifier())->state().tabFor(key);
    if (tab == nullptr) return;
    Gtk::Clipboard::get()->set_text(tab->lastCommittedUrl);
    AppSnackBars::showInfo(*container.read(snackBarSlotProvider), std::string(texts->previewLinkCopied()));
  };
  strip_ = Gtk::make_managed<BrowserTabStrip>(container, texts, context_.theme, std::move(stripActions));
  transferBar_ = Gtk::make_managed<BrowserTransferBar>(container, context_.theme, context_.l10n);
  bottom_.pack_start(*transferBar_, Gtk::PACK_SHRINK);
  bottom_.pack_start(*strip_, Gtk::PACK_SHRINK);

  column_.pack_start(pages_, Gtk::PACK_EXPAND_WIDGET);
  // The bar sits on the panel's edge; its title must not touch the rounded border.
  linkBar_->set_margin_start(12);
  linkBar_->set_margin_end(4);
  column_.pack_start(*linkBar_, Gtk::PACK_SHRINK);
  column_.pack_start(bottom_, Gtk::PACK_SHRINK);
  chrome_ = Gtk::make_managed<MorphingOverlayChrome>(column_, context_.theme, [this] { model_->dismiss(); }, false);
  pack_start(*chrome_, Gtk::PACK_EXPAND_WIDGET);

  watching_.push_back(container.listen(browserTabsProvider, [this](const auto&, const auto&) {
    model_->reconcile();
    refresh();
  }));
  watching_.push_back(container.listen(browserTabStripExpandedProvider, [this](const auto&, const auto&) { refresh(); }));
  watching_.push_back(container.listen(hostsProvider, [this](const auto&, const auto&) { refresh(); }));
  show_all();
  refresh();
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->model_->start();
  });
}

WebLinkShell::~WebLinkShell() {
  watching_.clear();
  model_->dispose();
}

bool WebLinkShell::back() {
  if (model_->popsDirectly()) return false;
  if (!model_->pageFullscreen()) model_->back();
  return true;
}

void WebLinkShell::syncPages() {
  std::map<std::string, WebPreviewView*> kept;
  for (const auto& host : model_->slots()) {
    auto found = views_.find(host->key);
    if (found != views_.end()) {
      kept.emplace(host->key, found->second);
      views_.erase(found);
      continue;
    }
    WebPreviewViewInputs inputs;
    inputs.hostId = host->hostId;
    inputs.controller = host->controller;
    inputs.appFullscreen = model_->fullscreen();
    inputs.address = host->url;
    inputs.theme = context_.theme;
    inputs.l10n = context_.l10n;
    inputs.environment = webPreviewPageEnvironment(context_.container);
    inputs.page = host->page;
    auto* view = Gtk::make_managed<WebPreviewView>(std::move(inputs), nullptr);
    view->show();
    pages_.add(*view, host->key);
    kept.emplace(host->key, view);
  }
  // The views of released slots go; their pages already stopped.
  for (auto& [key, view] : views_) {
    // Managed: taking it out of the stack ends it.
    pages_.remove(*view);
  }
  views_ = std::move(kept);
}

std::string WebLinkShell::hostLabelFor(const std::string& hostId) const {
  if (hostId.empty()) return {};
  const auto hosts = context_.container.read(hostsProvider);
  if (const auto* list = hosts.valueOrNull()) {
    for (const auto& host : *list) {
      if (host.id == hostId) return host.name;
    }
  }
  return {};
}

void WebLinkShell::refresh() {
  if (refreshing_ || !model_) return;
  refreshing_ = true;
  syncPages();
  auto& container = context_.container;
  auto tabs = container.read(browserTabsProvider.notifier());
  const bool expanded = *container.read(browserTabStripExpandedProvider);
  const bool atHome = model_->atHome();
  auto* active = model_->activeSlot();

  if (atHome) {
    pages_.set_visible_child(*home_);
  } else if (active != nullptr && views_.count(active->key) != 0) {
    pages_.set_visible_child(*views_.at(active->key));
  } else {
    pages_.set_visible_child(empty_);
  }

  HomeActionsInputs home;
  home.fullscreen = model_->fullscreen();
  home.canReturn = model_->hasReturnTab();
  home.activeAddress = model_->activeAddress();
  home.stripExpanded = expanded;
  homeActions_->setInputs(std::move(home));

  LinkBarInputs bar;
  const auto tab = tabs->activeTab();
  if (tab) bar.committedAddress = tab->lastCommittedUrl;
  if (active != nullptr) {
    bar.status = active->controller->value();
    bar.status.address = model_->activeHostSideAddress();
    bar.pageAttached = active->controller->pageAttached();
    auto controller = active->controller;
    bar.titleSource = [controller]() { return controller->currentTitle(); };
    // No tab is made here, so the page's own host names where it is served.
    const std::string label = hostLabelFor(tab ? tab->hostId : active->hostId);
    if (!label.empty()) bar.hostLabel = label;
  }
  bar.fullscreen = model_->fullscreen();
  bar.stripExpanded = expanded;
  linkBar_->setInputs(std::move(bar));
  linkBar_->set_visible(!atHome);

  strip_->setTiles(tabs->tilesForStrip());
  strip_->set_visible(expanded);
  chrome_->setFullscreen(model_->fullscreen());
  refreshing_ = false;
}

void presentWebLinkShell(FrameContext& context, WebLinkShellParams params) {
  auto* shell = Gtk::make_managed<WebLinkShell>(context, std::move(params));
  // The route holds the shell, so the shell is there whenever it asks.
  auto closed = context.overlay.showMorphing(*shell, [shell]() { return shell->back(); });
  (void)closed;
}

}  // namespace vessa::ui
