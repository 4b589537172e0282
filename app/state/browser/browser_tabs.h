#pragma once

// The browser's tabs for the whole run: every tab operation of the shell
// goes through BrowserTabs, which stamps the time, runs the tab policy,
// publishes the next model and hands the slot effects back to the caller.
// Five minutes out of view drops the hidden web views; a low-memory warning
// drops them all. The model is never stored.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "domain/browser/browser_tab_policy.h"
#include "state/browser/browser_tab_tiles.h"

namespace vessa {

enum class BrowserTabAction { close, closeOthers, saveToDials, copyLink };

// Everything runs on the main loop; time and the background timer come from
// the loop's clock.
class BrowserTabs : public Notifier<BrowserTabsModel> {
 public:
  static constexpr Duration backgroundLimit = seconds(300);

  BrowserTabs();
  ~BrowserTabs() override;

  BrowserTabsModel build() override;

  BrowserTabTransition activateTab(std::string siteKey);
  BrowserTabTransition allocateSlot();
  BrowserTabTransition loadStarted(int slotId, int generation);
  BrowserTabTransition loaded(int slotId, int generation);
  BrowserTabTransition setLoading(int slotId, int generation, bool loading);
  BrowserTabTransition mainFrameFinished(int slotId, int generation, std::string url, std::optional<std::string> title,
                                         std::string hostId, std::optional<std::string> hostSideUrl);
  BrowserTabTransition scrollCaptured(std::string siteKey, double scrollY);
  BrowserTabTransition slotCrashed(int slotId);
  BrowserTabTransition closeTab(std::string siteKey);
  BrowserTabTransition closeOtherTabs(std::string siteKey);
  BrowserTabTransition closeAll();
  BrowserTabTransition goHome();
  BrowserTabTransition backgrounded();
  BrowserTabTransition memoryPressure();

  std::optional<BrowserTab> activeTab() const;
  bool stripExpanded() const;
  // Completes once the preference is written.
  Task<void> setStripExpanded(bool expanded);
  std::vector<BrowserTabTileData> tilesForStrip() const;

  // Whether the background timer is running.
  bool backgroundTimerPending() const { return backgroundTimer_.isActive(); }

 private:
  struct MemoryWarnings;
  BrowserTabTransition apply(const BrowserTabEvent& event);
  void visibilityChanged(bool visible);

  const BrowserTabPolicy policy_{5};
  Timer backgroundTimer_;
  ListenerRegistration visibility_;
  std::unique_ptr<MemoryWarnings> memoryWarnings_;
};

// Lives as long as the application.
extern const NotifierProvider<BrowserTabs> browserTabsProvider;
// The device preference: whether the tab strip shows; true until set.
extern const Provider<const bool> browserTabStripExpandedProvider;

}  // namespace vessa
