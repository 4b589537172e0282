#include "domain/browser/browser_tab_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace {

using namespace tab_event;

constexpr std::int64_t kNow = 10'000;

BrowserTab tabOf(std::string key, std::optional<int> slotId, std::int64_t lastActive = 0) {
  BrowserTab tab;
  tab.siteKey = key;
  tab.lastCommittedUrl = "http://" + key + "/page";
  tab.restorableUrl = tab.lastCommittedUrl;
  tab.title = "Title of " + key;
  tab.lastActiveAtMs = lastActive;
  tab.slotId = slotId;
  return tab;
}

WebSlot slotOf(int id, std::string key, SlotTier tier, std::int64_t lastUsed, int generation = 0) {
  return WebSlot{.id = id, .generation = generation, .siteKey = key, .tier = tier, .lastUsedAtMs = lastUsed};
}

// Tabs a.test, b.test, ... each in its own slot (the first live), plus the
// cold tabs named, with ids from 1 and nextSlotId after them.
BrowserTabsModel heldTabs(const std::vector<std::int64_t>& lastUsed, const std::vector<std::string>& cold = {}) {
  BrowserTabsModel model;
  for (std::size_t i = 0; i < lastUsed.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    const std::string key = std::string(1, static_cast<char>('a' + i)) + ".test";
    model.tabs.push_back(tabOf(key, id, lastUsed[i]));
    model.slots.push_back(slotOf(id, key, i == 0 ? SlotTier::live : SlotTier::warm, lastUsed[i]));
  }
  for (const auto& key : cold) model.tabs.push_back(tabOf(key, std::nullopt));
  model.nextSlotId = static_cast<int>(lastUsed.size()) + 1;
  if (!lastUsed.empty()) model.activeSiteKey = "a.test";
  return model;
}

std::vector<std::string> tabKeys(const BrowserTabsModel& model) {
  std::vector<std::string> keys;
  for (const auto& tab : model.tabs) keys.push_back(tab.siteKey);
  return keys;
}

std::vector<int> slotIds(const BrowserTabsModel& model) {
  std::vector<int> ids;
  for (const auto& slot : model.slots) ids.push_back(slot.id);
  return ids;
}

std::optional<int> liveSlot(const BrowserTabsModel& model) {
  for (const auto& slot : model.slots) {
    if (slot.tier == SlotTier::live) return slot.id;
  }
  return std::nullopt;
}

const BrowserTabPolicy policy;

TEST(SiteKeys, name_one_tab_per_site_and_one_per_host_address_and_port_through_a_host) {
  struct Case {
    const char* uri;
    const char* hostId;
    const char* key;
  };
  const Case cases[] = {
      {"https://WWW.Example.COM/docs?q=1", "", "example.com"},
      {"https://www.www.example.org/", "", "www.example.org"},
      {"http://wwwx.example.org/", "", "wwwx.example.org"},
      {"http://localhost:3000/app", "", "localhost"},
      {"http://LOCALHOST/", "", "localhost"},
      {"http://127.0.0.1:8080/x", "", "127.0.0.1"},
      {"http://10.0.0.7/", "", "10.0.0.7"},
      {"http://[::1]:5173/", "", "::1"},
      {"http://[FE80::1]/", "", "fe80::1"},
      {"http://localhost:3000/", "h1", "h1:localhost:3000"},
      {"http://devbox.internal/", "h1", "h1:devbox.internal:80"},
      {"https://devbox.internal/", "h1", "h1:devbox.internal:443"},
      {"http://[::1]:8000/", "h1", "h1:::1:8000"},
      {"not a uri", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " via " + c.hostId);
    EXPECT_EQ(siteKeyForUri(c.uri, c.hostId), c.key);
  }
}

TEST(SiteKeys, tell_tunnel_keys_from_ipv6_literals_and_label_them_by_host_and_port) {
  struct Case {
    const char* key;
    bool tunnel;
    const char* label;
  };
  const Case cases[] = {
      {"h1:localhost:3000", true, "localhost:3000"},
      {"h1:::1:8000", true, "::1:8000"},
      {"localhost", false, "localhost"},
      {"::1", false, "::1"},
      {"fe80::1", false, "fe80::1"},
      {"2001:db8::8", false, "2001:db8::8"},
      {"h1:3000", false, "h1:3000"},
      {"h1:localhost:http", false, "h1:localhost:http"},
      {":localhost:3000", false, ":localhost:3000"},
      {"example.com", false, "example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(isTunnelSiteKey(c.key), c.tunnel);
    EXPECT_EQ(siteLabelForKey(c.key), c.label);
  }
}

TEST(BrowserTabPolicyPages, a_finished_page_gets_the_favicon_origin_of_an_http_address_only) {
  struct Case {
    const char* url;
    const char* hostId;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/a", "", "http://127.0.0.1:8080"},
      {"https://Example.com:443/x", "", "https://example.com"},
      {"http://example.com:80/", "", "http://example.com"},
      {"https://example.com:8443/", "", "https://example.com:8443"},
      {"http://[::1]:3000/", "", "http://[::1]:3000"},
      {"http://localhost:3000/", "h1", std::nullopt},
      {"file:///tmp/index.html", "", std::nullopt},
      {"about:blank", "", std::nullopt},
      {"ftp://example.com/", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto allocated = policy.apply({}, AllocateSlot{}, kNow);
    const auto finished =
        policy.apply(allocated.model, MainFrameFinished{1, 0, c.url, std::nullopt, c.hostId, std::nullopt}, kNow);
    ASSERT_EQ(finished.model.tabs.size(), 1u);
    EXPECT_EQ(finished.model.tabs[0].faviconOrigin, c.origin);
  }
}

TEST(BrowserTabPolicyPages, a_page_through_a_host_is_keyed_by_its_host_side_address) {
  const auto allocated = policy.apply({}, AllocateSlot{}, kNow);
  EXPECT_EQ(allocated.allocated, (SlotAllocation{1, 0}));
  EXPECT_EQ(allocated.model.activeSiteKey, std::nullopt);
  const auto finished = policy.apply(
      allocated.model,
      MainFrameFinished{1, 0, "http://127.0.0.1:41234/app", "App", "h1", "http://localhost:3000/app"}, kNow + 5);
  ASSERT_EQ(finished.model.tabs.size(), 1u);
  const auto& tab = finished.model.tabs[0];
  EXPECT_EQ(tab.siteKey, "h1:localhost:3000");
  EXPECT_EQ(tab.lastCommittedUrl, "http://127.0.0.1:41234/app");
  EXPECT_EQ(tab.restorableUrl, "http://127.0.0.1:41234/app");
  EXPECT_EQ(tab.originalHostUrl, "http://localhost:3000/app");
  EXPECT_EQ(tab.hostId, "h1");
  EXPECT_EQ(tab.slotId, 1);
  EXPECT_EQ(tab.lastActiveAtMs, kNow + 5);
  EXPECT_EQ(finished.model.activeSiteKey, "h1:localhost:3000");
  EXPECT_EQ(finished.model.slots[0].siteKey, "h1:localhost:3000");
  EXPECT_TRUE(finished.disposeSlotIds.empty());
}

// With every slot taken, the least recently used one (the earlier in slot
// order on a tie) is recycled under its id with the next generation.
TEST(BrowserTabPolicyActivate, a_cold_tab_with_five_slots_recycles_the_least_recently_used) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> lastUsed;
    int recycled;
  };
  const Case cases[] = {
      {"unique oldest", {500, 400, 100, 300, 200}, 3},
      {"tie goes by slot order", {500, 50, 300, 50, 200}, 2},
      {"the live one when it is the oldest", {10, 400, 300, 200, 100}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = heldTabs(c.lastUsed, {"f.test"});
    const std::string evicted = model.slots[c.recycled - 1].siteKey.value();
    model.loadingSiteKeys = {evicted, "e.test"};
    model.slots[c.recycled - 1].generation = 2;
    const auto out = policy.apply(model, ActivateTab{"f.test"}, kNow);

    EXPECT_EQ(out.disposeSlotIds, std::vector<int>{c.recycled});
    EXPECT_EQ(out.load, (SlotLoad{c.recycled, 3, std::string("http://f.test/page")}));
    EXPECT_EQ(slotIds(out.model), (std::vector<int>{1, 2, 3, 4, 5})) << "the recycled slot keeps its place";
    const WebSlot* slot = out.model.slotFor(c.recycled);
    EXPECT_EQ(*slot, slotOf(c.recycled, "f.test", SlotTier::live, kNow, 3));
    EXPECT_EQ(liveSlot(out.model), c.recycled);
    EXPECT_EQ(out.model.tabFor(evicted)->slotId, std::nullopt) << "its tab went cold";
    EXPECT_EQ(out.model.tabFor(evicted)->restorableUrl, model.tabFor(evicted)->restorableUrl);
    EXPECT_EQ(out.model.tabFor("f.test")->slotId, c.recycled);
    EXPECT_EQ(out.model.tabFor("f.test")->lastActiveAtMs, kNow);
    EXPECT_EQ(out.model.activeSiteKey, "f.test");
    EXPECT_EQ(out.model.loadingSiteKeys, (std::vector<std::string>{"e.test", "f.test"}));
    EXPECT_EQ(out.model.nextSlotId, 6);
  }
}

TEST(BrowserTabPolicyActivate, a_cold_tab_with_four_slots_gets_a_new_slot_and_nothing_goes) {
  auto model = heldTabs({400, 300, 200, 100}, {"f.test"});
  model.nextSlotId = 9;  // ids of slots gone before are never given again
  auto& cold = model.tabs.back();
  cold.crashed = true;
  const auto out = policy.apply(model, ActivateTab{"f.test"}, kNow);
  EXPECT_TRUE(out.disposeSlotIds.empty());
  EXPECT_EQ(out.load, (SlotLoad{9, 0, std::string("http://f.test/page")}));
  EXPECT_EQ(slotIds(out.model), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_EQ(out.model.nextSlotId, 10);
  EXPECT_EQ(liveSlot(out.model), 9);
  EXPECT_FALSE(out.model.tabFor("f.test")->crashed);
  for (const auto& slot : out.model.slots) {
    if (slot.id != 9) {
      EXPECT_EQ(slot.lastUsedAtMs, model.slotFor(slot.id)->lastUsedAtMs) << slot.id;
    }
  }
}

TEST(BrowserTabPolicyActivate, a_warm_tab_becomes_live_without_effects) {
  const auto model = heldTabs({400, 300, 200});
  const auto out = policy.apply(model, ActivateTab{"c.test"}, kNow);
  EXPECT_TRUE(out.disposeSlotIds.empty());
  EXPECT_EQ(out.load, std::nullopt);
  EXPECT_EQ(liveSlot(out.model), 3);
  EXPECT_EQ(out.model.slotFor(3)->lastUsedAtMs, kNow);
  EXPECT_EQ(out.model.slotFor(1)->tier, SlotTier::warm);
  EXPECT_EQ(out.model.slotFor(1)->lastUsedAtMs, 400);
  EXPECT_EQ(out.model.tabFor("c.test")->lastActiveAtMs, kNow);
  EXPECT_EQ(out.model.activeSiteKey, "c.test");
}

// Events with nothing to act on, late reports of a recycled slot among them.
TEST(BrowserTabPolicyIgnored, events_that_find_nothing_leave_the_model_and_do_nothing) {
  auto model = heldTabs({300, 200, 100}, {"d.test"});
  model.slots[2].generation = 1;  // slot 3 was recycled once
  model.loadingSiteKeys = {"c.test"};
  model.slots.push_back(WebSlot{.id = 4, .generation = 0, .siteKey = std::nullopt, .tier = SlotTier::warm});
  model.nextSlotId = 5;
  model.tabs[0].scrollY = 12;
  const std::pair<const char*, BrowserTabEvent> cases[] = {
      {"Loaded of the old generation", Loaded{3, 0}},
      {"LoadStarted of the old generation", LoadStarted{3, 0}},
      {"MainFrameFinished of the old generation",
       MainFrameFinished{3, 0, "http://other.test/", "Other", "", std::nullopt}},
      {"LoadStarted of a slot without a site", LoadStarted{4, 0}},
      {"LoadStarted of a key already loading", LoadStarted{3, 1}},
      {"Loaded of a key not loading", Loaded{1, 0}},
      {"Loaded of a slot that is gone", Loaded{9, 0}},
      {"MainFrameFinished of a slot that is gone", MainFrameFinished{9, 0, "http://x.test/", {}, "", {}}},
      {"SlotCrashed of a slot that is gone", SlotCrashed{9}},
      {"ActivateTab of no tab", ActivateTab{"zz.test"}},
      {"CloseTab of no tab", CloseTab{"zz.test"}},
      {"CloseOtherTabs of no tab", CloseOtherTabs{"zz.test"}},
      {"ScrollCaptured of no tab", ScrollCaptured{"zz.test", 40}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    const auto out = policy.apply(model, event, kNow);
    EXPECT_EQ(out, (BrowserTabTransition{.model = model}));
  }
}

TEST(BrowserTabPolicyLoading, the_current_generation_moves_its_key_in_and_out_of_the_loading_set) {
  auto model = heldTabs({300, 200});
  model.slots[1].generation = 4;
  auto out = policy.apply(model, LoadStarted{2, 4}, kNow);
  out = policy.apply(out.model, LoadStarted{1, 0}, kNow);
  EXPECT_EQ(out.model.loadingSiteKeys, (std::vector<std::string>{"b.test", "a.test"}));
  out = policy.apply(out.model, Loaded{2, 4}, kNow);
  EXPECT_EQ(out.model.loadingSiteKeys, std::vector<std::string>{"a.test"});
  EXPECT_TRUE(out.disposeSlotIds.empty());
  EXPECT_EQ(out.load, std::nullopt);
}

TEST(BrowserTabPolicyPages, a_page_whose_site_another_slot_holds_moves_that_tab_here_and_drops_the_other_slot) {
  auto model = heldTabs({300, 200}, {"c.test"});
  model.tabs[1].scrollY = 80;
  model.loadingSiteKeys = {"a.test", "b.test"};
  const auto out =
      policy.apply(model, MainFrameFinished{1, 0, "http://b.test/next", std::nullopt, "", std::nullopt}, kNow);
  EXPECT_EQ(out.disposeSlotIds, std::vector<int>{2});
  EXPECT_EQ(slotIds(out.model), std::vector<int>{1});
  EXPECT_EQ(tabKeys(out.model), (std::vector<std::string>{"a.test", "c.test", "b.test"}));
  const auto& moved = out.model.tabs.back();
  EXPECT_EQ(moved.slotId, 1);
  EXPECT_EQ(moved.lastCommittedUrl, "http://b.test/next");
  EXPECT_EQ(moved.title, "Title of b.test") << "a page without a title keeps the tab's";
  EXPECT_EQ(moved.scrollY, 80);
  EXPECT_EQ(out.model.tabFor("a.test")->slotId, std::nullopt);
  EXPECT_EQ(out.model.slotFor(1)->siteKey, "b.test");
  EXPECT_EQ(out.model.activeSiteKey, "b.test");
  EXPECT_TRUE(out.model.loadingSiteKeys.empty()) << "the slot's previous key and the new one";
}

TEST(BrowserTabPolicyPages, a_slot_that_moves_to_another_site_leaves_the_first_tab_cold_with_its_data) {
  auto model = heldTabs({300});
  model.tabs[0].crashed = false;
  const auto out =
      policy.apply(model, MainFrameFinished{1, 0, "https://other.test/", "Other", "", std::nullopt}, kNow);
  EXPECT_TRUE(out.disposeSlotIds.empty());
  EXPECT_EQ(tabKeys(out.model), (std::vector<std::string>{"a.test", "other.test"}));
  BrowserTab left = model.tabs[0];
  left.slotId.reset();
  EXPECT_EQ(out.model.tabs[0], left);
  const auto& created = out.model.tabs[1];
  EXPECT_EQ(created.title, "Other");
  EXPECT_EQ(created.scrollY, std::nullopt);
  EXPECT_EQ(created.slotId, 1);
  EXPECT_EQ(created.faviconOrigin, "https://other.test");
}

TEST(BrowserTabPolicyPages, a_page_in_a_warm_slot_takes_the_screen) {
  auto model = heldTabs({300, 200});
  model.tabs[1].crashed = true;
  const auto out = policy.apply(model, MainFrameFinished{2, 0, "http://b.test/x", "B", "", std::nullopt}, kNow);
  EXPECT_EQ(liveSlot(out.model), 2);
  EXPECT_EQ(out.model.slotFor(1)->tier, SlotTier::warm);
  EXPECT_EQ(out.model.slotFor(2)->lastUsedAtMs, kNow);
  EXPECT_EQ(out.model.activeSiteKey, "b.test");
  EXPECT_FALSE(out.model.tabFor("b.test")->crashed);
  EXPECT_EQ(out.model.tabFor("b.test")->title, "B");
}

TEST(BrowserTabPolicyClose, closing_a_tab_hands_the_screen_to_the_most_recently_active_one) {
  struct Case {
    const char* name;
    std::optional<std::string> activeBefore;
    std::string closed;
    std::vector<std::int64_t> tabActivity;  // of a, b, c, d (d is cold)
    std::optional<std::string> activeAfter;
    std::vector<int> disposed;
    std::optional<SlotLoad> load;
  };
  const Case cases[] = {
      {"the active tab, to a warm one", "a.test", "a.test", {9, 5, 7, 1}, "c.test", {1}, std::nullopt},
      {"the active tab, to a cold one", "a.test", "a.test", {9, 5, 7, 8}, "d.test", {1},
       SlotLoad{4, 0, std::string("http://d.test/page")}},
      {"a tie goes to the first in tab order", "a.test", "a.test", {9, 7, 7, 1}, "b.test", {1}, std::nullopt},
      {"another tab while the home page shows", std::nullopt, "b.test", {2, 5, 7, 1}, "c.test", {2}, std::nullopt},
      {"a cold tab while another is active", "a.test", "d.test", {9, 5, 7, 1}, "a.test", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = heldTabs({300, 200, 100}, {"d.test"});
    for (std::size_t i = 0; i < c.tabActivity.size(); ++i) model.tabs[i].lastActiveAtMs = c.tabActivity[i];
    model.activeSiteKey = c.activeBefore;
    model.loadingSiteKeys = {c.closed};
    const auto out = policy.apply(model, CloseTab{c.closed}, kNow);
    EXPECT_EQ(out.model.tabFor(c.closed), nullptr);
    EXPECT_EQ(out.model.activeSiteKey, c.activeAfter);
    EXPECT_EQ(out.disposeSlotIds, c.disposed);
    EXPECT_EQ(out.load, c.load);
    EXPECT_EQ(out.model.isLoading(c.closed), false);
    EXPECT_EQ(liveSlot(out.model), out.model.tabFor(*c.activeAfter)->slotId);
  }
}

TEST(BrowserTabPolicyClose, closing_the_last_tab_leaves_no_tab_and_no_active_key) {
  const auto out = policy.apply(heldTabs({300}), CloseTab{"a.test"}, kNow);
  EXPECT_EQ(out, (BrowserTabTransition{.model = {.nextSlotId = 2}, .disposeSlotIds = {1}}));
}

TEST(BrowserTabPolicyClose, closing_other_tabs_keeps_one_and_reloads_it_only_when_cold) {
  auto model = heldTabs({300, 200, 100}, {"d.test"});
  model.loadingSiteKeys = {"b.test"};
  model.tabs[0].scrollY = 30;

  const auto fromCold = policy.apply(model, CloseOtherTabs{"d.test"}, kNow);
  EXPECT_EQ(fromCold.disposeSlotIds, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fromCold.load, (SlotLoad{4, 0, std::string("http://d.test/page")}));
  EXPECT_EQ(tabKeys(fromCold.model), std::vector<std::string>{"d.test"});
  EXPECT_EQ(fromCold.model.slots, (std::vector<WebSlot>{slotOf(4, "d.test", SlotTier::live, kNow)}));
  EXPECT_EQ(fromCold.model.loadingSiteKeys, std::vector<std::string>{"d.test"});
  EXPECT_EQ(fromCold.model.activeSiteKey, "d.test");
  EXPECT_EQ(fromCold.model.nextSlotId, 5);

  const auto fromLive = policy.apply(model, CloseOtherTabs{"a.test"}, kNow);
  EXPECT_EQ(fromLive.disposeSlotIds, (std::vector<int>{2, 3}));
  EXPECT_EQ(fromLive.load, std::nullopt);
  EXPECT_EQ(slotIds(fromLive.model), std::vector<int>{1});
  EXPECT_EQ(fromLive.model.tabs[0].scrollY, 30);
  EXPECT_TRUE(fromLive.model.loadingSiteKeys.empty());
  EXPECT_EQ(fromLive.model.activeSiteKey, "a.test");
  EXPECT_EQ(fromLive.model.nextSlotId, 4);
}

TEST(BrowserTabPolicyClose, closing_all_empties_the_model_but_keeps_the_slot_ids_growing) {
  const auto out = policy.apply(heldTabs({300, 200, 100}, {"d.test"}), CloseAll{}, kNow);
  EXPECT_EQ(out, (BrowserTabTransition{.model = {.nextSlotId = 4}, .disposeSlotIds = {1, 2, 3}}));
}

TEST(BrowserTabPolicyHome, going_home_hides_every_slot_and_keeps_them) {
  const auto model = heldTabs({300, 200});
  const auto out = policy.apply(model, GoHome{}, kNow);
  EXPECT_EQ(out.model.activeSiteKey, std::nullopt);
  EXPECT_EQ(liveSlot(out.model), std::nullopt);
  EXPECT_EQ(out.model.slotFor(1)->lastUsedAtMs, 300);
  EXPECT_EQ(out.model.tabs, model.tabs);
  EXPECT_TRUE(out.disposeSlotIds.empty());
  EXPECT_EQ(out.load, std::nullopt);
}

TEST(BrowserTabPolicyCold, backgrounding_drops_warm_slots_and_memory_pressure_drops_all) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> slots;
    BrowserTabEvent event;
    std::vector<int> disposed;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"backgrounded with only a live slot", {300}, Backgrounded{}, {}, {1}},
      {"backgrounded with warm slots", {300, 200, 100}, Backgrounded{}, {2, 3}, {1}},
      {"memory pressure with two slots", {300, 200}, MemoryPressure{}, {1, 2}, {}},
      {"memory pressure without slots", {}, MemoryPressure{}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = heldTabs(c.slots, {"z.test"});
    for (const auto& slot : model.slots) model.loadingSiteKeys.push_back(*slot.siteKey);
    const auto out = policy.apply(model, c.event, kNow);
    if (c.disposed.empty()) {
      EXPECT_EQ(out, (BrowserTabTransition{.model = model}));
      continue;
    }
    EXPECT_EQ(out.disposeSlotIds, c.disposed);
    EXPECT_EQ(slotIds(out.model), c.left);
    EXPECT_EQ(out.model.activeSiteKey, model.activeSiteKey);
    EXPECT_EQ(out.load, std::nullopt);
    for (const auto& tab : out.model.tabs) {
      const bool kept = tab.slotId.has_value();
      EXPECT_EQ(kept, out.model.isLoading(tab.siteKey)) << tab.siteKey;
      if (!kept) {
        EXPECT_EQ(tab.restorableUrl, model.tabFor(tab.siteKey)->restorableUrl);
      }
    }
  }
}

TEST(BrowserTabPolicyCold, memory_pressure_then_activation_reloads_the_page_on_screen) {
  const auto dropped = policy.apply(heldTabs({300, 200}), MemoryPressure{}, kNow);
  const auto back = policy.apply(dropped.model, ActivateTab{"a.test"}, kNow + 1);
  EXPECT_EQ(back.load, (SlotLoad{3, 0, std::string("http://a.test/page")}));
  EXPECT_EQ(back.model.activeSiteKey, "a.test");
}

TEST(BrowserTabPolicyCrash, a_crashed_slot_leaves_its_tab_cold_and_marked_until_it_is_loaded_again) {
  auto model = heldTabs({300, 200});
  model.loadingSiteKeys = {"b.test", "a.test"};
  const auto crashed = policy.apply(model, SlotCrashed{1}, kNow);
  EXPECT_EQ(crashed.disposeSlotIds, std::vector<int>{1});
  EXPECT_EQ(slotIds(crashed.model), std::vector<int>{2});
  EXPECT_TRUE(crashed.model.tabFor("a.test")->crashed);
  EXPECT_EQ(crashed.model.tabFor("a.test")->slotId, std::nullopt);
  EXPECT_EQ(crashed.model.loadingSiteKeys, std::vector<std::string>{"b.test"});
  EXPECT_EQ(crashed.model.activeSiteKey, "a.test");

  const auto reloaded = policy.apply(crashed.model, ActivateTab{"a.test"}, kNow + 1);
  EXPECT_EQ(reloaded.load, (SlotLoad{3, 0, std::string("http://a.test/page")}));
  EXPECT_FALSE(reloaded.model.tabFor("a.test")->crashed);
}

TEST(BrowserTabPolicyScroll, a_captured_offset_is_kept_on_the_tab_alone) {
  const auto model = heldTabs({300, 200});
  const auto out = policy.apply(model, ScrollCaptured{"b.test", 412.5}, kNow);
  auto expected = model;
  expected.tabs[1].scrollY = 412.5;
  EXPECT_EQ(out, (BrowserTabTransition{.model = expected}));
}

// Whatever the shell and the user do, the model keeps its invariants and
// its effects name only slots that existed.
TEST(BrowserTabPolicyInvariants, hold_over_a_long_run_of_mixed_events) {
  std::mt19937 random(20260101);
  const std::vector<std::string> sites = {"http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/",
                                          "http://e.test/", "http://f.test/", "http://g.test/", "http://h.test/"};
  BrowserTabsModel model;
  std::set<int> everGiven;
  int highestGiven = 0;
  std::int64_t now = 1000;
  for (int step = 0; step < 3000; ++step) {
    now += 7;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto anySlot = [&]() -> std::pair<int, int> {
      if (model.slots.empty()) return {1, 0};
      const auto& slot = model.slots[static_cast<std::size_t>(pick(static_cast<int>(model.slots.size())))];
      return {slot.id, slot.generation - pick(2)};
    };
    const auto anyKey = [&] { return siteKeyForUri(sites[static_cast<std::size_t>(pick(8))]); };
    BrowserTabEvent event;
    switch (pick(12)) {
      case 0: event = ActivateTab{anyKey()}; break;
      case 1: event = AllocateSlot{}; break;
      case 2: { const auto [id, gen] = anySlot(); event = LoadStarted{id, gen}; break; }
      case 3: { const auto [id, gen] = anySlot(); event = Loaded{id, gen}; break; }
      case 4:
      case 5: {
        const auto [id, gen] = anySlot();
        event = MainFrameFinished{id, gen, sites[static_cast<std::size_t>(pick(8))], "t", "", std::nullopt};
        break;
      }
      case 6: event = SlotCrashed{anySlot().first}; break;
      case 7: event = CloseTab{anyKey()}; break;
      case 8: event = pick(10) == 0 ? BrowserTabEvent{CloseOtherTabs{anyKey()}} : BrowserTabEvent{GoHome{}}; break;
      case 9: event = Backgrounded{}; break;
      case 10: event = pick(5) == 0 ? BrowserTabEvent{MemoryPressure{}} : BrowserTabEvent{ActivateTab{anyKey()}}; break;
      default: event = pick(20) == 0 ? BrowserTabEvent{CloseAll{}} : BrowserTabEvent{AllocateSlot{}}; break;
    }
    const auto before = slotIds(model);
    const auto out = policy.apply(model, event, now);
    SCOPED_TRACE("step " + std::to_string(step) + ", event " + std::to_string(event.index()));
    for (const int id : out.disposeSlotIds) {
      ASSERT_NE(std::ranges::find(before, id), before.end()) << "disposed a slot that did not exist";
    }
    const auto& next = out.model;
    ASSERT_LE(next.slots.size(), 5u);
    int live = 0;
    std::set<int> ids;
    for (const auto& slot : next.slots) {
      live += slot.tier == SlotTier::live ? 1 : 0;
      ASSERT_TRUE(ids.insert(slot.id).second);
      ASSERT_LT(slot.id, next.nextSlotId);
      if (!everGiven.contains(slot.id)) {
        ASSERT_GT(slot.id, highestGiven) << "an id came back for a new slot";
        everGiven.insert(slot.id);
        highestGiven = slot.id;
      }
    }
    ASSERT_LE(live, 1);
    std::set<std::string> keys;
    for (const auto& tab : next.tabs) {
      ASSERT_TRUE(keys.insert(tab.siteKey).second) << "two tabs of " << tab.siteKey;
      if (tab.slotId) {
        ASSERT_NE(next.slotFor(*tab.slotId), nullptr);
      }
    }
    if (out.load) {
      ASSERT_NE(next.slotFor(out.load->slotId), nullptr);
    }
    model = out.model;
  }
}

}  // namespace
}  // namespace vessa
