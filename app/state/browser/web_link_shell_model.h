#pragma once

// The in-app browser shell without its widgets: the page views it keeps,
// one per web view slot, what the tab notifier decides for them, the home
// page, and the landing it remembers. Every slot event goes to the tab
// notifier, whose transition the shell carries out. This build has no
// embedded web view: a slot's page tunnels its host-local address to the
// system browser and reports only its status, so no page ever finishes and
// no tab is made; each opened address takes a slot, and the least recently
// used of five is recycled, its page stopped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "domain/browser/browser_tab_policy.h"

namespace vessa {

class BrowserTabs;
class WebPreviewController;
class WebPreviewPage;

// One slot that has a page view.
struct ShellSlotHost {
  int slotId = 0;
  // Keeps the view's identity while it moves between shown and hidden.
  std::string key;
  std::shared_ptr<WebPreviewController> controller;
  int generation = 0;
  std::string url;
  // The host serving a host-local page; empty for ordinary pages, "local"
  // for this computer.
  std::string hostId;
  std::optional<int> proxyPort;
  bool loading = false;
  bool crashReported = false;
  std::optional<std::string> siteKey;
  // The page this build shows for the slot; none for a page view that is
  // not ours to start (a web view's).
  std::shared_ptr<WebPreviewPage> page;
  ListenerRegistration listening;
};

struct WebLinkShellParams {
  std::string initialUrl;
  // The host of a host-local link, else empty.
  std::string localHostId;
  bool remember = false;
  std::string homeHostId;
};

// Everything the shell reaches outside itself.
struct WebLinkShellEnvironment {
  std::shared_ptr<BrowserTabs> tabs;
  std::function<Task<std::string>()> installationId;
  std::function<std::optional<std::string>()> selectedProjectHostId;
  std::function<Task<void>(std::optional<std::string> url, std::optional<std::string> hostId)> rememberLanding;
  // The page for a new slot host; may be none.
  std::function<std::shared_ptr<WebPreviewPage>(const ShellSlotHost& host)> makePage;
  std::function<void(std::function<void()> run)> afterNextFrame;
  std::function<void(const std::string& homeHostId)> acquireRoute;
  std::function<void()> releaseRoute;
  // Takes the shell's route off the screen.
  std::function<void()> pop;
  // Something the view shows changed.
  std::function<void()> changed;
};

class WebLinkShellModel {
 public:
  WebLinkShellModel(WebLinkShellParams params, WebLinkShellEnvironment environment);
  ~WebLinkShellModel();
  WebLinkShellModel(const WebLinkShellModel&) = delete;
  WebLinkShellModel& operator=(const WebLinkShellModel&) = delete;

  // After the shell's first frame: the route is held and the link opens.
  void start();
  Task<void> openUrl(std::string address, std::string hostId);
  // An address chosen on the home page: through the home host when it is
  // host-local.
  void openFromHome(const std::string& address);
  // A slot's page view finished a page (only an embedded web view says
  // so); `hostKey` names the slot host whose view reports it.
  void pageFinished(int slotId, const std::string& hostKey, const std::string& address,
                    std::optional<std::string> title);
  void setPageFullscreen(bool fullscreen);

  void activateTab(const std::string& siteKey);
  void closeTab(const std::string& siteKey);
  void closeOtherTabs(const std::string& siteKey);
  void goHome();
  // The system back gesture and the page-return button.
  void back();
  // Whether the back gesture takes the route off directly, without back().
  bool popsDirectly() const;
  // The overlay's dismiss gesture, and back with nowhere to go.
  void dismiss();
  // The close button: every tab ends.
  void close();
  void toggleFullscreen();
  // Called at every build: slots the notifier dropped on its own lose
  // their page views.
  void reconcile();
  // Ends every page and the route; nothing is remembered.
  void dispose();

  bool atHome() const { return atHome_; }
  bool fullscreen() const { return fullscreen_; }
  bool pageFullscreen() const { return pageFullscreen_; }
  const std::vector<std::unique_ptr<ShellSlotHost>>& slots() const { return slots_; }
  ShellSlotHost* slotHost(int slotId) const;
  // The slot's host while it is still the one with that key.
  ShellSlotHost* slotHost(int slotId, const std::string& hostKey) const;
  std::optional<int> activeSlotId() const;
  ShellSlotHost* activeSlot() const { return activeSlotId() ? slotHost(*activeSlotId()) : nullptr; }
  // What the link bar copies and the page-return button shows.
  std::optional<std::string> activeAddress() const;
  // The address the link bar shows for the active slot as the host serves
  // it: a tunnelled page's local address turned back into the host's own.
  std::optional<std::string> activeHostSideAddress() const;
  // The home page returns to a tab that still exists.
  bool hasReturnTab() const;
  std::string homeHostId() const;
  const std::optional<std::string>& returnSiteKey() const { return returnSiteKey_; }
  std::size_t retiringCount() const { return retiring_.size(); }

 private:
  static Task<void> openUrlOn(WeakRef<WebLinkShellModel> weak, std::string address, std::string hostId);
  ShellSlotHost& createSlotHost(int slotId, int generation, std::string url, std::string hostId);
  void restartPage(ShellSlotHost& host);
  void slotStatus(int slotId, const std::string& hostKey);
  void applyTransition(const BrowserTabTransition& transition);
  void releaseSlots(const std::vector<int>& slotIds);
  void captureScroll(const ShellSlotHost& host);
  void rememberLanding(std::optional<std::string> address, std::optional<std::string> hostId);
  void syncLandingBeforeLeaving();
  void changed();

  WebLinkShellParams params_;
  WebLinkShellEnvironment environment_;
  std::vector<std::unique_ptr<ShellSlotHost>> slots_;
  std::vector<std::shared_ptr<WebPreviewController>> retiring_;
  std::optional<int> lastSlotId_;
  std::optional<std::string> returnSiteKey_;
  bool fullscreen_ = false;
  bool atHome_ = false;
  bool pageFullscreen_ = false;
  std::optional<std::string> landing_;
  std::optional<std::string> landingHostId_;
  bool routeHeld_ = false;
  bool disposed_ = false;
  int nextKey_ = 0;
  WeakRefFactory<WebLinkShellModel> weak_{this};
};

// The text of an http or https address, else none: only those are kept as
// a landing.
std::optional<std::string> restorableFormOf(const std::optional<std::string>& uri);

}  // namespace vessa
