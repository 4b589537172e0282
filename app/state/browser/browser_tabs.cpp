/*
 * Holds the browser's tab model in memory and sends each tab operation through apply(), which runs
 * the policy and publishes the result. Two triggers come from inside: a timer started when the app
 * goes out of view, and the platform's low-memory signal. Both end in the same public operations
 * the shell calls, but their transitions are discarded, so only the published model carries their
 * effect. The listener, timer and signal handler are released together on disposal.
 */
#include "state/browser/browser_tabs.h"

#include <gio/gio.h>

#include <utility>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "state/app_core/app_visibility.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

// Wall-clock milliseconds, rounded towards negative infinity.
std::int64_t wallNowMs() {
  const std::int64_t micros = EventLoop::current().clock().wallMicrosSinceEpoch();
  // Integer division truncates towards zero, so negatives are rounded by hand: -1500 gives -(2499
  // / 1000) = -2, where plain division would give -1, and -1000 stays -1.
  return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

}  // namespace

// The platform's low-memory warnings for as long as it lives.
struct BrowserTabs::MemoryWarnings {
  explicit MemoryWarnings(BrowserTabs& owner) : owner(owner), monitor(g_memory_monitor_dup_default()) {
    // Without a monitor no handler is connected, and the destructor skips the disconnect to match.
    if (monitor) {
      handler = g_signal_connect(monitor.get(), "low-memory-warning", G_CALLBACK(&MemoryWarnings::warned), this);
    }
  }
  ~MemoryWarnings() {
    // The default monitor is shared and can outlive this object; a handler left connected would be
    // called with a dangling pointer.
    if (monitor) g_signal_handler_disconnect(monitor.get(), handler);
  }
  MemoryWarnings(const MemoryWarnings&) = delete;
  MemoryWarnings& operator=(const MemoryWarnings&) = delete;

  // The warning level is ignored, so each warning has the same effect. The signature must match
  // the signal's, with the instance arriving as user data.
  static void warned(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self) {
    static_cast<MemoryWarnings*>(self)->owner.memoryPressure();
  }

  // A plain reference is enough, because the owner holds this object through memoryWarnings_.
  BrowserTabs& owner;
  GObjectPtr<GMemoryMonitor> monitor;
  gulong handler = 0;
};

BrowserTabs::BrowserTabs() = default;
BrowserTabs::~BrowserTabs() = default;

BrowserTabsModel BrowserTabs::build() {
  const auto visible = ref().read(appVisibleProvider);
  // The notifier is captured weakly, so its own listener does not keep it alive. `this` is
  // captured raw, which relies on the registration being dropped in onDispose below.
  visibility_ = visible->addListener([this, weak = std::weak_ptr(visible)] {
    if (const auto notifier = weak.lock()) visibilityChanged(notifier->value());
  });
  memoryWarnings_ = std::make_unique<MemoryWarnings>(*this);
  ref().onDispose([this] {
    backgroundTimer_.cancel();
    visibility_ = {};
    memoryWarnings_.reset();
  });
  return {};
}

void BrowserTabs::visibilityChanged(bool visible) {
  // Cancelled on every change: returning to view stops the countdown, and a repeated hidden notice
  // restarts the full 300 seconds instead of leaving an older timer running.
  backgroundTimer_.cancel();
  if (visible) return;
  // The transition goes to nobody: the shell tears down the web views whose
  // slots left the model when it next builds.
  backgroundTimer_ = Timer::oneShot(backgroundLimit, [this] { backgrounded(); });
}

BrowserTabTransition BrowserTabs::apply(const BrowserTabEvent& event) {
  auto transition = policy_.apply(state(), event, wallNowMs());
  // Published before returning, so a caller acting on the transition already sees the new model in
  // state().
  setState(transition.model);
  return transition;
}

BrowserTabTransition BrowserTabs::activateTab(std::string siteKey) {
  return apply(tab_event::ActivateTab{std::move(siteKey)});
}

BrowserTabTransition BrowserTabs::allocateSlot() { return apply(tab_event::AllocateSlot{}); }

BrowserTabTransition BrowserTabs::loadStarted(int slotId, int generation) {
  return apply(tab_event::LoadStarted{slotId, generation});
}

BrowserTabTransition BrowserTabs::loaded(int slotId, int generation) {
  return apply(tab_event::Loaded{slotId, generation});
}

BrowserTabTransition BrowserTabs::setLoading(int slotId, int generation, bool loading) {
  // Adds no event of its own; true and false map to the same two events as the direct calls, with
  // slot and generation passed through.
  return loading ? loadStarted(slotId, generation) : loaded(slotId, generation);
}

BrowserTabTransition BrowserTabs::mainFrameFinished(int slotId, int generation, std::string url,
                                                    std::optional<std::string> title, std::string hostId,
                                                    std::optional<std::string> hostSideUrl) {
  // The strings are taken by value and moved into the event, so the parameters must not be read
  // after this.
  return apply(tab_event::MainFrameFinished{slotId, generation, std::move(url), std::move(title), std::move(hostId),
                                            std::move(hostSideUrl)});
}

BrowserTabTransition BrowserTabs::scrollCaptured(std::string siteKey, double scrollY) {
  return apply(tab_event::ScrollCaptured{std::move(siteKey), scrollY});
}

BrowserTabTransition BrowserTabs::slotCrashed(int slotId) { return apply(tab_event::SlotCrashed{slotId}); }

BrowserTabTransition BrowserTabs::closeTab(std::string siteKey) {
  return apply(tab_event::CloseTab{std::move(siteKey)});
}

BrowserTabTransition BrowserTabs::closeOtherTabs(std::string siteKey) {
  return apply(tab_event::CloseOtherTabs{std::move(siteKey)});
}

BrowserTabTransition BrowserTabs::closeAll() { return apply(tab_event::CloseAll{}); }

BrowserTabTransition BrowserTabs::goHome() { return apply(tab_event::GoHome{}); }

BrowserTabTransition BrowserTabs::backgrounded() { return apply(tab_event::Backgrounded{}); }

BrowserTabTransition BrowserTabs::memoryPressure() { return apply(tab_event::MemoryPressure{}); }

// Returns a copy, which stays valid after the next setState(). It is empty when no site is active,
// and also when the active key has no tab in the model.
std::optional<BrowserTab> BrowserTabs::activeTab() const {
  const auto& model = state();
  if (!model.activeSiteKey) return std::nullopt;
  const BrowserTab* tab = model.tabFor(*model.activeSiteKey);
  if (tab == nullptr) return std::nullopt;
  return *tab;
}

// Reads the preference once per call; code that must follow changes watches
// browserTabStripExpandedProvider.
bool BrowserTabs::stripExpanded() const { return ref().read(devicePreferencesProvider)->browserTabStripExpanded; }

Task<void> BrowserTabs::setStripExpanded(bool expanded) {
  const auto preferences = ref().read(devicePreferencesProvider.notifier());
  // The tab model is not touched; the new value reaches watchers through the preferences provider.
  co_await preferences->setBrowserTabStripExpanded(expanded);
}

std::vector<BrowserTabTileData> BrowserTabs::tilesForStrip() const { return browserTabTiles(state()); }

const NotifierProvider<BrowserTabs> browserTabsProvider("browserTabs");

const Provider<const bool> browserTabStripExpandedProvider("browserTabStripExpanded", [](Ref ref) {
  // Selecting the single field means changes to other preferences do not rebuild this provider.
  return std::make_shared<const bool>(ref.watch(
      devicePreferencesProvider.select([](const auto& preferences) { return preferences->browserTabStripExpanded; })));
});

}  // namespace vessa
