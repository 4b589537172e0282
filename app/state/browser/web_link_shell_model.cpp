/*
 * Runs the browser shell: it keeps one ShellSlotHost per web view slot and carries out what the
 * tab model in environment_.tabs decides. Opening an address allocates a slot and builds its host;
 * status changes and finished pages are reported to the tab model, and the transition it returns
 * goes through applyTransition, which releases slots and starts loads. Callbacks and tasks hold
 * weak references and identify a view by slot id and key, since it may be replaced while they are
 * under way. Navigation also keeps the remembered landing and the tab to return to from home up to
 * date, and dispose ends it all.
 */
#include "state/browser/web_link_shell_model.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/async/async.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_address.h"
#include "domain/browser/web_uri.h"
#include "state/browser/browser_tabs.h"
#include "state/browser/web_preview_controller.h"
#include "state/browser/web_preview_page.h"

namespace vessa {
namespace {

constexpr auto kScrollCaptureLimit = std::chrono::milliseconds(200);

// Only an address with a host id reaches the host; empty means none.
std::optional<std::string> hostIdFor(const std::optional<std::string>& address, std::optional<std::string> hostId) {
  // Empty and absent ids both come out as none, so rememberLanding can compare host ids without
  // seeing a difference between the two.
  if (!address || !isHostLocalUrl(*address)) return std::nullopt;
  if (hostId && hostId->empty()) return std::nullopt;
  return hostId;
}

WebPreviewPageParams pageParamsOf(const ShellSlotHost& host) {
  return WebPreviewPageParams{.hostId = host.hostId, .address = host.url};
}

// The pointers and key are taken by value because this task goes on after releaseSlots has dropped
// the host. The offset is filed under the site key, not the slot, as the slot may serve another
// site by then.
Task<void> captureScrollOf(std::shared_ptr<WebPreviewController> controller, std::shared_ptr<BrowserTabs> tabs,
                           std::string siteKey, std::shared_ptr<bool> disposed) {
  std::optional<double> offset;
  try {
    offset = co_await withTimeout(controller->captureScrollY(), kScrollCaptureLimit, "capture the page's scroll");
  } catch (...) {
    // A page that does not answer in time keeps its old offset.
    co_return;
  }
  if (offset && !*disposed) tabs->scrollCaptured(siteKey, *offset);
}

// The port an address reaches, its scheme's own when it names none.
int portOf(const WebUri& uri) {
  if (uri.port > 0) return uri.port;
  return uri.scheme == "https" ? 443 : 80;
}

// Owns the controller and the address for as long as the load runs, even if the slot is released
// meanwhile.
Task<void> loadInto(std::shared_ptr<WebPreviewController> controller, std::string url) {
  co_await controller->loadUrl(std::move(url));
}

}  // namespace

// Lets only http and https through and returns the text as given, not rebuilt from its parts.
// Other schemes, such as about:blank, give none and so are never remembered as a landing.
std::optional<std::string> restorableFormOf(const std::optional<std::string>& uri) {
  if (!uri) return std::nullopt;
  const auto parsed = parseWebUri(*uri);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return *uri;
}

WebLinkShellModel::WebLinkShellModel(WebLinkShellParams params, WebLinkShellEnvironment environment)
    : params_(std::move(params)), environment_(std::move(environment)) {
  // Starts out as the opened address, so that finishing that same page on the same host writes
  // nothing.
  landing_ = restorableFormOf(params_.initialUrl);
  landingHostId_ = hostIdFor(landing_, params_.localHostId);
}

// Covers a model that was never disposed explicitly; after an explicit dispose() the call returns
// at once.
WebLinkShellModel::~WebLinkShellModel() { dispose(); }

void WebLinkShellModel::start() {
  if (disposed_) return;
  if (environment_.acquireRoute) {
    environment_.acquireRoute(homeHostId());
    // Remembers that the route was taken, so dispose() gives back only what start() acquired.
    routeHeld_ = true;
  }
  spawn(openUrlOn(weak_.weakRef(), params_.initialUrl, params_.localHostId), "open a web link");
}

Task<void> WebLinkShellModel::openUrl(std::string address, std::string hostId) {
  co_await openUrlOn(weak_.weakRef(), std::move(address), std::move(hostId));
}

// Static and given a weak reference, so that the model is looked up again after the wait instead
// of being reached through a pointer that may dangle.
Task<void> WebLinkShellModel::openUrlOn(WeakRef<WebLinkShellModel> weak, std::string address, std::string hostId) {
  auto* self = weak.get();
  if (self == nullptr || self->disposed_) co_return;
  if (isHostLocalUrl(address) && !hostId.empty()) {
    auto reading = self->environment_.installationId();
    const std::string installation = co_await std::move(reading);
    self = weak.get();
    if (self == nullptr || self->disposed_) co_return;
    // This computer serves its own loopback pages.
    if (hostId == installation) hostId = "local";
  }
  const BrowserTabTransition transition = self->environment_.tabs->allocateSlot();
  // Released before the new host is built: if the allocated slot were among these ids, doing it
  // later would tear down the new view.
  self->releaseSlots(transition.disposeSlotIds);
  if (!transition.allocated) co_return;
  const auto [slotId, generation] = *transition.allocated;
  // Lets activeSlotId() name this slot while the tab model has no active tab.
  self->lastSlotId_ = slotId;
  self->createSlotHost(slotId, generation, std::move(address), std::move(hostId));
  self->environment_.tabs->loadStarted(slotId, generation);
  self->atHome_ = false;
  self->changed();
}

void WebLinkShellModel::openFromHome(const std::string& address) {
  spawn(openUrlOn(weak_.weakRef(), address, isHostLocalUrl(address) ? homeHostId() : std::string()),
        "open an address from the home page");
}

// Builds the view for a slot and replaces any host already there. The returned reference points
// into a unique_ptr, so growth of slots_ does not move it, but releasing the slot ends it.
ShellSlotHost& WebLinkShellModel::createSlotHost(int slotId, int generation, std::string url, std::string hostId) {
  auto host = std::make_unique<ShellSlotHost>();
  host->slotId = slotId;
  // Keys are never reused within a model, though slot ids are. A late callback from a replaced
  // view, say "slot-1" when the slot now holds "slot-2", therefore finds no host.
  host->key = "slot-" + std::to_string(++nextKey_);
  host->controller = std::make_shared<WebPreviewController>();
  host->generation = generation;
  host->url = std::move(url);
  host->hostId = std::move(hostId);
  host->listening = host->controller->addListener([weak = weak_.weakRef(), slotId, key = host->key] {
    if (auto* self = weak.get()) self->slotStatus(slotId, key);
  });
  if (environment_.makePage) host->page = environment_.makePage(*host);
  if (host->page) host->page->start();
  auto found = std::find_if(slots_.begin(), slots_.end(), [&](const auto& each) { return each->slotId == slotId; });
  if (found == slots_.end()) {
    slots_.push_back(std::move(host));
    return *slots_.back();
  }
  // The old view of the slot ends as a released one does.
  auto old = std::exchange(*found, std::move(host));
  if (old->page) old->page->remove();
  old->controller->dispose();
  return **found;
}

ShellSlotHost* WebLinkShellModel::slotHost(int slotId) const {
  for (const auto& host : slots_) {
    if (host->slotId == slotId) return host.get();
  }
  return nullptr;
}

// For callbacks from a view: gives nullptr once the slot has been released or has passed to
// another view.
ShellSlotHost* WebLinkShellModel::slotHost(int slotId, const std::string& hostKey) const {
  auto* host = slotHost(slotId);
  return host != nullptr && host->key == hostKey ? host : nullptr;
}

// Takes the parameters from the host's present fields, so url and hostId must be updated before
// the call.
void WebLinkShellModel::restartPage(ShellSlotHost& host) {
  if (host.page) host.page->restart(pageParamsOf(host));
}

// Passes a view's changes on to the tab model: loading only when it flips, and a crash once per
// host.
void WebLinkShellModel::slotStatus(int slotId, const std::string& hostKey) {
  auto* host = disposed_ ? nullptr : slotHost(slotId, hostKey);
  if (host == nullptr) return;
  const WebPreviewStatus status = host->controller->value();
  if (status.loading != host->loading) {
    host->loading = status.loading;
    applyTransition(environment_.tabs->setLoading(slotId, host->generation, status.loading));
  }
  // The transition above may have released or replaced this host, so the old pointer must not be
  // used.
  host = slotHost(slotId, hostKey);
  if (host != nullptr && status.crashed && !host->crashReported) {
    host->crashReported = true;
    applyTransition(environment_.tabs->slotCrashed(slotId));
  }
  if (slotHost(slotId, hostKey) != nullptr) changed();
}

// Releases first, then loads. A slot without a host gets a new one; a page that has no host id
// before or after loads in its existing web view; when a host id is involved, the page is
// restarted, but only if the address or the host id changed.
void WebLinkShellModel::applyTransition(const BrowserTabTransition& transition) {
  releaseSlots(transition.disposeSlotIds);
  if (transition.load) {
    const auto& load = *transition.load;
    std::string hostId;
    for (const auto& tab : transition.model.tabs) {
      if (tab.slotId == load.slotId) {
        hostId = tab.hostId;
        break;
      }
    }
    const std::string url = load.url.value_or(std::string());
    auto* host = slotHost(load.slotId);
    if (host == nullptr) {
      createSlotHost(load.slotId, load.generation, url, hostId);
    } else if (hostId.empty() && host->hostId.empty()) {
      // Must follow the tab model's generation, or pageFinished would drop the finish of this
      // load.
      host->generation = load.generation;
      spawn(loadInto(host->controller, url), "load a page into its web view");
    } else {
      const bool moved = host->url != url || host->hostId != hostId;
      host->generation = load.generation;
      host->url = url;
      host->hostId = hostId;
      // The port belonged to the page served so far; the next finished page sets it anew.
      host->proxyPort.reset();
      if (moved) restartPage(*host);
    }
    lastSlotId_ = load.slotId;
  }
  changed();
}

// Takes each host out of slots_ before ending it. Ids that have no host are skipped, so the list
// may name slots that were never built.
void WebLinkShellModel::releaseSlots(const std::vector<int>& slotIds) {
  std::vector<int> seen;
  for (const int id : slotIds) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    auto found = std::find_if(slots_.begin(), slots_.end(), [&](const auto& each) { return each->slotId == id; });
    if (found == slots_.end()) continue;
    std::unique_ptr<ShellSlotHost> host = std::move(*found);
    slots_.erase(found);
    // Asked for while the page is still there, before remove() below.
    captureScroll(*host);
    if (lastSlotId_ == id) lastSlotId_.reset();
    // Its tunnel closes now; the controller goes once the view that may
    // still read it this frame is gone.
    if (host->page) host->page->remove();
    // Dropped so that the ending view's status no longer reaches the model.
    host->listening = ListenerRegistration();
    auto controller = host->controller;
    retiring_.push_back(controller);
    // Whoever takes the controller out of retiring_ disposes it. If dispose() ran before the frame
    // came, the list is empty or the model gone, and this does nothing, so no controller is
    // disposed twice.
    auto dispose = [weak = weak_.weakRef(), controller] {
      auto* self = weak.get();
      if (self == nullptr) return;
      auto kept = std::find(self->retiring_.begin(), self->retiring_.end(), controller);
      if (kept == self->retiring_.end()) return;
      self->retiring_.erase(kept);
      controller->dispose();
    };
    if (environment_.afterNextFrame) {
      environment_.afterNextFrame(std::move(dispose));
    } else {
      dispose();
    }
  }
}

void WebLinkShellModel::captureScroll(const ShellSlotHost& host) {
  // A host gets its site key when a page has finished; before that there is no site to file an
  // offset under.
  if (!host.siteKey) return;
  auto disposed = std::make_shared<bool>(false);
  spawn(captureScrollOf(host.controller, environment_.tabs, *host.siteKey, disposed), "capture a page's scroll");
}

// Drops views whose slot the tab model no longer knows. The ids are gathered first because
// releaseSlots erases from slots_, which would upset the loop.
void WebLinkShellModel::reconcile() {
  if (disposed_) return;
  const auto& model = environment_.tabs->state();
  std::vector<int> gone;
  for (const auto& host : slots_) {
    if (model.slotFor(host->slotId) == nullptr) gone.push_back(host->slotId);
  }
  if (!gone.empty()) releaseSlots(gone);
}

// Records a finished page with the tab model. An address seen through the tunnel is first turned
// back into the one on the host, because the local port means nothing elsewhere.
void WebLinkShellModel::pageFinished(int slotId, const std::string& hostKey, const std::string& address,
                                     std::optional<std::string> title) {
  auto* host = disposed_ ? nullptr : slotHost(slotId, hostKey);
  if (host == nullptr) return;
  const auto* slot = environment_.tabs->state().slotFor(slotId);
  // A differing generation means this finish belongs to an earlier load of the slot.
  if (slot == nullptr || slot->generation != host->generation) return;

  std::optional<std::string> hostSide;
  if (!host->hostId.empty() && isHostLocalUrl(address)) {
    const auto reported = parseWebUri(address);
    const auto served = parseWebUri(host->url);
    if (reported && reported->port > 0) {
      // The first loopback port reported is taken as the tunnel's. If localhost:3000 is served
      // through port 51234, later pages on 51234 are translated with host localhost and port 3000;
      // a page on another port is recorded as an ordinary address without a host id.
      if (!host->proxyPort) host->proxyPort = reported->port;
      if (reported->port == *host->proxyPort && served) {
        hostSide = unproxyToRemote(address, *host->proxyPort, served->host, portOf(*served));
      }
    }
  }
  const int generation = host->generation;
  const std::string hostId = hostSide ? host->hostId : std::string();
  const BrowserTabTransition transition = environment_.tabs->mainFrameFinished(
      slotId, generation, hostSide.value_or(address), std::move(title), hostId, hostSide);
  applyTransition(transition);
  lastSlotId_ = slotId;
  const auto& model = environment_.tabs->state();
  returnSiteKey_ = model.activeSiteKey;
  // Looked up again, since the transition may have removed the host. The site key kept here is the
  // one captureScroll uses.
  if (auto* still = slotHost(slotId); still != nullptr) {
    if (const auto* now = model.slotFor(slotId)) still->siteKey = now->siteKey;
  }
  // A page that finishes behind the home page must not overwrite the empty landing that goHome()
  // stored.
  if (!atHome_) {
    if (const auto tab = environment_.tabs->activeTab()) rememberLanding(restorableFormOf(tab->restorableUrl), tab->hostId);
  }
  changed();
}

// Separate from fullscreen_, which toggleFullscreen() flips: only this flag makes popsDirectly()
// answer false.
void WebLinkShellModel::setPageFullscreen(bool fullscreen) {
  if (pageFullscreen_ == fullscreen) return;
  pageFullscreen_ = fullscreen;
  changed();
}

// back() passes *returnSiteKey_ by reference, so returnSiteKey_ must not be reset in here while
// siteKey is still needed. The landing is not written here; a finished page or leaving the shell
// does that.
void WebLinkShellModel::activateTab(const std::string& siteKey) {
  if (disposed_) return;
  applyTransition(environment_.tabs->activateTab(siteKey));
  const auto* tab = environment_.tabs->state().tabFor(siteKey);
  // Overrides the slot that applyTransition set, and becomes none when the tab is unknown or holds
  // no slot.
  lastSlotId_ = tab != nullptr ? tab->slotId : std::nullopt;
  returnSiteKey_ = siteKey;
  atHome_ = false;
  changed();
}

void WebLinkShellModel::closeTab(const std::string& siteKey) {
  if (disposed_) return;
  applyTransition(environment_.tabs->closeTab(siteKey));
  const auto active = environment_.tabs->activeTab();
  lastSlotId_ = active ? active->slotId : std::nullopt;
  returnSiteKey_ = environment_.tabs->state().activeSiteKey;
  // With no active site left there is nothing to show but home.
  if (!returnSiteKey_) atHome_ = true;
  changed();
}

// The named tab becomes the one shown, even when this is called from the home page.
void WebLinkShellModel::closeOtherTabs(const std::string& siteKey) {
  if (disposed_) return;
  applyTransition(environment_.tabs->closeOtherTabs(siteKey));
  const auto* tab = environment_.tabs->state().tabFor(siteKey);
  lastSlotId_ = tab != nullptr ? tab->slotId : std::nullopt;
  returnSiteKey_ = siteKey;
  atHome_ = false;
  changed();
}

void WebLinkShellModel::goHome() {
  if (disposed_) return;
  // Read before the tab model goes home, so back() can return to the tab that was showing. A key
  // already held is kept.
  if (!returnSiteKey_) returnSiteKey_ = environment_.tabs->state().activeSiteKey;
  applyTransition(environment_.tabs->goHome());
  atHome_ = true;
  // Home is remembered as no address at all.
  rememberLanding(std::nullopt, std::nullopt);
  changed();
}

// The key may outlive its tab, so the tab is looked up rather than the key trusted.
bool WebLinkShellModel::hasReturnTab() const {
  return returnSiteKey_ && environment_.tabs->state().tabFor(*returnSiteKey_) != nullptr;
}

// Tries the nearest step first: from home to the return tab, on a page to its own history, and
// otherwise out of the shell.
void WebLinkShellModel::back() {
  if (disposed_) return;
  if (atHome_) {
    if (hasReturnTab()) {
      activateTab(*returnSiteKey_);
    } else {
      dismiss();
    }
    return;
  }
  auto* active = activeSlot();
  if (active != nullptr && active->controller->value().canGoBack) {
    spawn(active->controller->goBack(), "go back in a page");
    return;
  }
  dismiss();
}

// True where back() would leave the shell, except that page fullscreen always makes it false. The
// conditions mirror those in back(), so the two must change together.
bool WebLinkShellModel::popsDirectly() const {
  if (pageFullscreen_) return false;
  if (atHome_) return !hasReturnTab();
  auto* active = activeSlot();
  return active == nullptr || !active->controller->value().canGoBack;
}

void WebLinkShellModel::dismiss() {
  if (disposed_) return;
  // No web view here keeps a cookie store to flush before leaving.
  syncLandingBeforeLeaving();
  close();
}

void WebLinkShellModel::close() {
  if (disposed_) return;
  // Has to come before closeAll(), since the landing is read from the active tab.
  syncLandingBeforeLeaving();
  applyTransition(environment_.tabs->closeAll());
  returnSiteKey_.reset();
  // Kept last, so no member is touched after the caller may have torn the shell down.
  if (environment_.pop) environment_.pop();
}

void WebLinkShellModel::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  changed();
}

void WebLinkShellModel::syncLandingBeforeLeaving() {
  if (atHome_) {
    rememberLanding(std::nullopt, std::nullopt);
    return;
  }
  // Without an active tab the landing remembered so far stays.
  if (const auto tab = environment_.tabs->activeTab()) rememberLanding(restorableFormOf(tab->restorableUrl), tab->hostId);
}

void WebLinkShellModel::rememberLanding(std::optional<std::string> address, std::optional<std::string> hostId) {
  hostId = hostIdFor(address, std::move(hostId));
  if (!params_.remember) return;
  // Repeats are dropped here, so callers may report the landing as often as they like. The fields
  // below are set before the write is started: they hold what was last asked for, not what is
  // known to be stored.
  if (address == landing_ && hostId == landingHostId_) return;
  landing_ = address;
  landingHostId_ = hostId;
  if (environment_.rememberLanding) spawn(environment_.rememberLanding(std::move(address), std::move(hostId)), "remember the web landing");
}

std::optional<int> WebLinkShellModel::activeSlotId() const {
  if (const auto tab = environment_.tabs->activeTab()) return tab->slotId;
  return lastSlotId_;
}

// At home there may be no active tab, so the tab to return to comes next. The view's own address
// is the last resort, for a page not yet recorded as a tab.
std::optional<std::string> WebLinkShellModel::activeAddress() const {
  if (const auto tab = environment_.tabs->activeTab()) return tab->lastCommittedUrl;
  if (returnSiteKey_) {
    if (const auto* tab = environment_.tabs->state().tabFor(*returnSiteKey_)) return tab->lastCommittedUrl;
  }
  if (auto* active = activeSlot()) return active->controller->value().address;
  return std::nullopt;
}

std::optional<std::string> WebLinkShellModel::activeHostSideAddress() const {
  if (const auto tab = environment_.tabs->activeTab()) return tab->lastCommittedUrl;
  auto* active = activeSlot();
  if (active == nullptr) return std::nullopt;
  const auto address = active->controller->value().address;
  if (!address || active->hostId.empty() || !active->page) return address;
  // Asks the page itself, because proxyPort is unknown until a page has finished. If the shown
  // port is not the tunnel's, the address is returned as shown.
  const auto port = active->page->tunnelPort();
  const auto shown = parseWebUri(*address);
  const auto served = parseWebUri(active->url);
  if (!port || !shown || shown->port != *port || !served) return address;
  return unproxyToRemote(*address, *port, served->host, portOf(*served));
}

// An id given with the parameters wins over the selected project's host; empty means neither names
// one.
std::string WebLinkShellModel::homeHostId() const {
  if (!params_.homeHostId.empty()) return params_.homeHostId;
  if (environment_.selectedProjectHostId) return environment_.selectedProjectHostId().value_or(std::string());
  return {};
}

void WebLinkShellModel::changed() {
  if (!disposed_ && environment_.changed) environment_.changed();
}

void WebLinkShellModel::dispose() {
  if (disposed_) return;
  // Set before the teardown, so callbacks set off by it return early and changed() stays silent.
  disposed_ = true;
  if (routeHeld_ && environment_.releaseRoute) environment_.releaseRoute();
  routeHeld_ = false;
  for (auto& host : slots_) {
    host->listening = ListenerRegistration();
    if (host->page) host->page->remove();
    host->controller->dispose();
  }
  slots_.clear();
  // These were waiting for the next frame, which the model may not live to see.
  for (auto& controller : retiring_) controller->dispose();
  retiring_.clear();
}

}  // namespace vessa
