#pragma once

// The in-app browser's tabs and the few web views ("slots") they share: a
// pure step function from (model, event, now) to the next model and the
// slot effects the shell carries out on its web views. A tab is live (it
// holds the one live slot), warm (it holds a hidden slot) or cold (no slot;
// it reloads from its restorable address when activated).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessa {

// The identity of a tab (and of a dial): one per site for ordinary pages,
// one per host, address and port for pages reached through a host.
std::string siteKeyForUri(const std::string& uri, const std::string& hostId = "");
// Whether the key was made for a page reached through a host.
bool isTunnelSiteKey(const std::string& key);
// What a tab shows as its name: the host-side host and port of a tunnel
// key, else the key.
std::string siteLabelForKey(const std::string& key);

enum class SlotTier { live, warm };

struct BrowserTab {
  std::string siteKey;
  std::string lastCommittedUrl;
  std::optional<std::string> restorableUrl;
  std::optional<std::string> title;
  // Scheme, host and port whose icon the strip shows; none through a host.
  std::optional<std::string> faviconOrigin;
  // Empty for ordinary pages.
  std::string hostId;
  // For a page reached through a host: its address as the host sees it.
  std::optional<std::string> originalHostUrl;
  std::int64_t lastActiveAtMs = 0;
  // None while cold.
  std::optional<int> slotId;
  std::optional<double> scrollY;
  bool crashed = false;

  bool operator==(const BrowserTab&) const = default;
};

struct WebSlot {
  int id;
  // Grows each time the slot is reused, so late reports of the web view it
  // replaced can be told apart.
  int generation = 0;
  // None after an allocation until its first page finishes.
  std::optional<std::string> siteKey;
  SlotTier tier = SlotTier::live;
  std::int64_t lastUsedAtMs = 0;

  bool operator==(const WebSlot&) const = default;
};

struct BrowserTabsModel {
  // In strip order.
  std::vector<BrowserTab> tabs;
  // In creation order; a recycled slot keeps its place.
  std::vector<WebSlot> slots;
  // None on the home page and while a fresh slot has not finished a page.
  std::optional<std::string> activeSiteKey;
  // Only grows: an id is never given to a second slot.
  int nextSlotId = 1;
  // An insertion-ordered set.
  std::vector<std::string> loadingSiteKeys;

  bool operator==(const BrowserTabsModel&) const = default;

  const BrowserTab* tabFor(const std::string& siteKey) const;
  const WebSlot* slotFor(int id) const;
  bool isLoading(const std::string& siteKey) const;
};

// Load `url` into the slot's web view under `generation`, creating the web
// view when none exists for the id.
struct SlotLoad {
  int slotId;
  int generation;
  std::optional<std::string> url;
  bool operator==(const SlotLoad&) const = default;
};

struct SlotAllocation {
  int slotId;
  int generation;
  bool operator==(const SlotAllocation&) const = default;
};

// The caller tears down `disposeSlotIds` first, then carries out `load`; an
// id may be in both (a recycled slot comes back under its id).
struct BrowserTabTransition {
  BrowserTabsModel model;
  std::vector<int> disposeSlotIds;
  std::optional<SlotLoad> load;
  std::optional<SlotAllocation> allocated;
  bool operator==(const BrowserTabTransition&) const = default;
};

namespace tab_event {
struct ActivateTab {
  std::string siteKey;
};
// The shell is about to open a new address and needs a web view.
struct AllocateSlot {};
struct LoadStarted {
  int slotId;
  int generation;
};
struct Loaded {
  int slotId;
  int generation;
};
struct MainFrameFinished {
  int slotId;
  int generation;
  std::string url;
  std::optional<std::string> title;
  // Empty for ordinary pages.
  std::string hostId;
  std::optional<std::string> originalHostUrl;
};
// Read before a web view is torn down.
struct ScrollCaptured {
  std::string siteKey;
  double scrollY;
};
struct SlotCrashed {
  int slotId;
};
struct CloseTab {
  std::string siteKey;
};
struct CloseOtherTabs {
  std::string siteKey;
};
struct CloseAll {};
struct GoHome {};
// The application has been in the background for a while: warm slots go.
struct Backgrounded {};
// Every slot goes, the live one too.
struct MemoryPressure {};
}  // namespace tab_event

using BrowserTabEvent =
    std::variant<tab_event::ActivateTab, tab_event::AllocateSlot, tab_event::LoadStarted, tab_event::Loaded,
                 tab_event::MainFrameFinished, tab_event::ScrollCaptured, tab_event::SlotCrashed,
                 tab_event::CloseTab, tab_event::CloseOtherTabs, tab_event::CloseAll, tab_event::GoHome,
                 tab_event::Backgrounded, tab_event::MemoryPressure>;

class BrowserTabPolicy {
 public:
  explicit BrowserTabPolicy(int maxSlots = 5);

  int maxSlots() const { return maxSlots_; }
  // An event with nothing to act on returns the model unchanged, without
  // effects. `nowMs`: wall-clock milliseconds since the epoch.
  BrowserTabTransition apply(const BrowserTabsModel& model, const BrowserTabEvent& event, std::int64_t nowMs) const;

 private:
  int maxSlots_;
};

}  // namespace vessa
