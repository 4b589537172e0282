/*
 * Measures what one tab event costs. busyModel() builds a crowded starting state, events() holds
 * one labelled event per benchmark argument, and the benchmark applies the chosen event to that
 * same state over and over. Model, policy and time are constant, so results do not build up from
 * one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "domain/browser/browser_tab_policy.h"

namespace vessa {
namespace {

using namespace tab_event;

constexpr int kTabs = 200;
constexpr int kSlots = 5;
constexpr std::int64_t kNow = 1'767'225'600'000;

std::string siteOf(int i) { return "site" + std::to_string(i) + ".test"; }

// A long session: 200 tabs, the last five of them in the five slots, the
// newest live and loading.
BrowserTabsModel busyModel() {
  BrowserTabsModel model;
  model.tabs.reserve(kTabs);
  for (int i = 0; i < kTabs; ++i) {
    BrowserTab tab;
    tab.siteKey = siteOf(i);
    tab.lastCommittedUrl = "https://" + tab.siteKey + "/docs/page";
    tab.restorableUrl = tab.lastCommittedUrl;
    tab.title = "Page " + std::to_string(i);
    tab.faviconOrigin = "https://" + tab.siteKey;
    // Tabs are one second apart: tab 0 was last active 200 s before kNow, tab 199 one second
    // before it.
    tab.lastActiveAtMs = kNow - (kTabs - i) * 1000;
    model.tabs.push_back(std::move(tab));
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    // Slot index 0 takes tab 195 and gets id 1; index 4 takes tab 199, gets id 5 and is the live
    // one. The tab's slotId and the slot's siteKey refer to each other, so both are set here.
    const int tab = kTabs - kSlots + slot;
    model.tabs[static_cast<std::size_t>(tab)].slotId = slot + 1;
    model.slots.push_back(WebSlot{.id = slot + 1,
                                  .generation = 3,
                                  .siteKey = siteOf(tab),
                                  .tier = slot == kSlots - 1 ? SlotTier::live : SlotTier::warm,
                                  .lastUsedAtMs = model.tabs[static_cast<std::size_t>(tab)].lastActiveAtMs});
  }
  model.activeSiteKey = siteOf(kTabs - 1);
  model.nextSlotId = kSlots + 1;
  model.loadingSiteKeys = {siteOf(kTabs - 1)};
  return model;
}

const std::vector<std::pair<const char*, BrowserTabEvent>>& events() {
  // The arguments depend on busyModel(): site3 has no slot, site197 sits in slot 3, and the slots
  // are at generation 3, which makes a 2 stale. Changing the model can change which case an entry
  // measures.
  static const std::vector<std::pair<const char*, BrowserTabEvent>> all = {
      {"ActivateTab/cold (recycles)", ActivateTab{siteOf(3)}},
      {"ActivateTab/warm", ActivateTab{siteOf(kTabs - 3)}},
      {"AllocateSlot", AllocateSlot{}},
      {"LoadStarted", LoadStarted{2, 3}},
      {"Loaded", Loaded{5, 3}},
      {"MainFrameFinished/new site", MainFrameFinished{5, 3, "https://fresh.test/", "Fresh", "", std::nullopt}},
      {"MainFrameFinished/site of another slot",
       MainFrameFinished{5, 3, "https://" + siteOf(kTabs - 2) + "/x", std::nullopt, "", std::nullopt}},
      {"MainFrameFinished/stale generation", MainFrameFinished{5, 2, "https://x.test/", {}, "", {}}},
      {"ScrollCaptured", ScrollCaptured{siteOf(100), 812.5}},
      {"SlotCrashed", SlotCrashed{4}},
      {"CloseTab/active", CloseTab{siteOf(kTabs - 1)}},
      {"CloseOtherTabs/cold", CloseOtherTabs{siteOf(7)}},
      {"CloseAll", CloseAll{}},
      {"GoHome", GoHome{}},
      {"Backgrounded", Backgrounded{}},
      {"MemoryPressure", MemoryPressure{}},
  };
  return all;
}

// One step of the policy over the busy model, per event kind.
void BM_BrowserTabPolicyApply(benchmark::State& state) {
  const BrowserTabPolicy policy(kSlots);
  const BrowserTabsModel model = busyModel();
  const auto& [name, event] = events()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) {
    auto transition = policy.apply(model, event, kNow);
    benchmark::DoNotOptimize(transition);
  }
}
// Both ends are included, so this covers the 16 entries of events(). The bound must follow the
// table, since the index is not checked.
BENCHMARK(BM_BrowserTabPolicyApply)->DenseRange(0, 15);

}  // namespace
}  // namespace vessa
