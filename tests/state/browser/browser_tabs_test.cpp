#include "state/browser/browser_tabs.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/settings/device_preferences.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// The notifier in a container of the test's own, over the real lifecycle
// value the window would feed and the device preferences in a database file
// of the test's own.
class BrowserTabsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{appLifecycleProvider.overrideWithValue(lifecycle_),
                                                     test::pathsInsideOverride(directory_)});
    lifecycle_->set(AppLifecycleState::resumed);
    tabs_ = container_->read(browserTabsProvider.notifier());
  }
  void TearDown() override {
    tabs_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Pages of a.test, b.test and c.test, each in a slot of its own: slots 1
  // and 2 warm, 3 live with c.test on screen.
  void openThreeSites() {
    for (const char* site : {"a", "b", "c"}) {
      const auto allocated = tabs_->allocateSlot().allocated.value();
      tabs_->mainFrameFinished(allocated.slotId, allocated.generation, std::string("http://") + site + ".test/",
                               std::string("Page ") + site, "", std::nullopt);
    }
  }
  std::vector<int> slotIds() {
    std::vector<int> ids;
    for (const auto& slot : tabs_->state().slots) ids.push_back(slot.id);
    return ids;
  }
  std::int64_t wallMs() { return clock().wallMicrosSinceEpoch() / 1000; }
  void emitLowMemoryWarning() {
    // The platform's own monitor, as the desktop's low-memory service makes it speak.
    const GObjectPtr<GMemoryMonitor> monitor(g_memory_monitor_dup_default());
    ASSERT_TRUE(monitor);
    g_signal_emit_by_name(monitor.get(), "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
  }

  test::TempDir directory_;
  std::shared_ptr<AppLifecycle> lifecycle_ = std::make_shared<AppLifecycle>();
  std::optional<ProviderContainer> container_;
  std::shared_ptr<BrowserTabs> tabs_;
};

TEST_F(BrowserTabsTest, operations_stamp_the_loop_clock_and_publish_before_returning) {
  advance(milliseconds(1500));
  const auto allocated = tabs_->allocateSlot();
  EXPECT_EQ(allocated.allocated, (SlotAllocation{1, 0}));
  const auto started = tabs_->setLoading(1, 0, true);
  EXPECT_EQ(started.model, tabs_->state()) << "a slot without a site loads no key";
  const auto finished =
      tabs_->mainFrameFinished(1, 0, "http://127.0.0.1:41000/", "Dev", "h1", std::string("http://localhost:3000/"));
  EXPECT_EQ(tabs_->state(), finished.model);
  EXPECT_EQ(tabs_->activeTab()->siteKey, "h1:localhost:3000");
  EXPECT_EQ(tabs_->activeTab()->lastActiveAtMs, wallMs());
  tabs_->setLoading(1, 0, true);
  EXPECT_EQ(tabs_->state().loadingSiteKeys, std::vector<std::string>{"h1:localhost:3000"});
  tabs_->setLoading(1, 0, false);
  EXPECT_TRUE(tabs_->state().loadingSiteKeys.empty());
  tabs_->goHome();
  EXPECT_EQ(tabs_->activeTab(), std::nullopt);
  tabs_->closeAll();
  EXPECT_TRUE(tabs_->state().tabs.empty());
  EXPECT_EQ(tabs_->state().nextSlotId, 2);
}

// The window hiding starts the clock; showing it again within the limit
// stops it, so only a stay of the whole 300 s in the background drops the
// hidden web views.
TEST_F(BrowserTabsTest, only_a_whole_stay_in_the_background_drops_the_warm_slots) {
  struct Case {
    const char* name;
    Duration hiddenFor;
    bool shownAgain;
    std::vector<int> slotsLeft;
  };
  const Case cases[] = {
      {"hidden and shown again within the limit", seconds(299), true, {1, 2, 3}},
      {"hidden for the whole limit", seconds(300), false, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tabs_->closeAll();
    openThreeSites();
    const auto slotsBefore = slotIds();
    lifecycle_->set(AppLifecycleState::hidden);
    EXPECT_TRUE(tabs_->backgroundTimerPending());
    advance(c.hiddenFor);
    if (c.shownAgain) lifecycle_->set(AppLifecycleState::resumed);
    advance(hours(1));
    const std::vector<int> expected = [&] {
      std::vector<int> ids;
      for (const int index : c.slotsLeft) ids.push_back(slotsBefore[static_cast<std::size_t>(index - 1)]);
      return ids;
    }();
    EXPECT_EQ(slotIds(), expected);
    EXPECT_EQ(tabs_->state().activeSiteKey, "c.test");
    EXPECT_EQ(tabs_->state().tabs.size(), 3u) << "tabs outlive their web views";
    lifecycle_->set(AppLifecycleState::resumed);
    EXPECT_FALSE(tabs_->backgroundTimerPending());
  }
}

TEST_F(BrowserTabsTest, hiding_again_restarts_the_full_wait) {
  openThreeSites();
  lifecycle_->set(AppLifecycleState::hidden);
  advance(seconds(200));
  lifecycle_->set(AppLifecycleState::resumed);
  lifecycle_->set(AppLifecycleState::hidden);
  advance(seconds(200));
  EXPECT_EQ(slotIds(), (std::vector<int>{1, 2, 3}));
  advance(seconds(100));
  EXPECT_EQ(slotIds(), std::vector<int>{3});
}

TEST_F(BrowserTabsTest, a_low_memory_warning_drops_every_slot_and_the_page_on_screen_reloads_when_activated) {
  openThreeSites();
  emitLowMemoryWarning();
  EXPECT_TRUE(tabs_->state().slots.empty());
  EXPECT_EQ(tabs_->state().activeSiteKey, "c.test");
  for (const auto& tab : tabs_->state().tabs) EXPECT_EQ(tab.slotId, std::nullopt) << tab.siteKey;
  const auto back = tabs_->activateTab("c.test");
  EXPECT_EQ(back.load, (SlotLoad{4, 0, std::string("http://c.test/")}));
}

TEST_F(BrowserTabsTest, tiles_follow_the_tabs_in_order) {
  openThreeSites();
  const auto allocated = tabs_->allocateSlot().allocated.value();
  tabs_->mainFrameFinished(allocated.slotId, allocated.generation, "http://127.0.0.1:41000/", std::nullopt, "h1",
                           std::string("http://localhost:3000/"));
  tabs_->loadStarted(1, 0);
  tabs_->loadStarted(2, 0);
  tabs_->slotCrashed(2);
  const std::vector<BrowserTabTileData> expected = {
      {.siteKey = "a.test", .label = "a.test", .title = "Page a", .faviconOrigin = "http://a.test", .loading = true},
      {.siteKey = "b.test", .label = "b.test", .title = "Page b", .faviconOrigin = "http://b.test", .crashed = true},
      {.siteKey = "c.test", .label = "c.test", .title = "Page c", .faviconOrigin = "http://c.test"},
      {.siteKey = "h1:localhost:3000", .label = "localhost:3000", .tunnel = true, .active = true},
  };
  EXPECT_EQ(tabs_->tilesForStrip(), expected);
}

TEST_F(BrowserTabsTest, the_strip_preference_is_the_device_preference_and_starts_expanded) {
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  EXPECT_TRUE(*container_->read(browserTabStripExpandedProvider));
  EXPECT_TRUE(tabs_->stripExpanded());
  run(tabs_->setStripExpanded(false));
  EXPECT_TRUE(runUntil([&] { return !*container_->read(browserTabStripExpandedProvider); }, seconds(30)));
  EXPECT_FALSE(tabs_->stripExpanded());
  const auto row = run(container_->read(databaseProvider)->devicePreferencesRow());
  ASSERT_TRUE(row.has_value());
  EXPECT_FALSE(row->browserTabStripExpanded);
}

TEST(BrowserTabReveal, reveals_a_tab_once_per_activation) {
  const auto tiles = [](std::optional<std::string> active) {
    std::vector<BrowserTabTileData> out;
    for (const char* key : {"a.test", "b.test"}) out.push_back({.siteKey = key, .label = key, .active = active == key});
    return out;
  };
  struct Step {
    std::optional<std::string> active;
    std::optional<std::string> revealed;
  };
  const Step steps[] = {
      {"a.test", "a.test"}, {"a.test", std::nullopt}, {"b.test", "b.test"},
      {std::nullopt, std::nullopt}, {"b.test", "b.test"},
  };
  BrowserTabRevealTracker tracker;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.active.value_or("(none)"));
    EXPECT_EQ(tracker.next(tiles(step.active)), step.revealed);
  }
}

TEST(BrowserTabGlyphs, a_tunnel_shows_the_host_icon_icons_show_when_present_else_the_letter) {
  struct Case {
    const char* name;
    BrowserTabTileData tile;
    std::optional<Blob> favicon;
    BrowserTabGlyph glyph;
  };
  using Kind = BrowserTabGlyph::Kind;
  const Case cases[] = {
      {"tunnel, even with bytes", {.label = "localhost:3000", .faviconOrigin = "http://x", .tunnel = true},
       Blob{1, 2}, {Kind::hostIcon}},
      {"icon bytes", {.label = "example.com", .faviconOrigin = "https://example.com"}, Blob{1}, {Kind::image}},
      {"empty bytes", {.label = "example.com", .faviconOrigin = "https://example.com"}, Blob{}, {Kind::letter, "E"}},
      {"no icon yet", {.label = "example.com", .faviconOrigin = "https://example.com"}, std::nullopt,
       {Kind::letter, "E"}},
      {"bytes without an origin", {.label = "example.com"}, Blob{1}, {Kind::letter, "E"}},
      {"blank label", {.label = "  \t "}, std::nullopt, {Kind::letter, "?"}},
      {"empty label", {.label = ""}, std::nullopt, {Kind::letter, "?"}},
      {"trimmed first", {.label = "  ßtraße"}, std::nullopt, {Kind::letter, "SS"}},
      {"a combined character stays whole", {.label = "e\xCC\x81lan.test"}, std::nullopt,
       {Kind::letter, "E\xCC\x81"}},
      {"numeric host", {.label = "127.0.0.1"}, std::nullopt, {Kind::letter, "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(browserTabGlyph(c.tile, c.favicon), c.glyph);
  }
  EXPECT_FALSE(browserTabWantsFavicon({.faviconOrigin = "http://x", .tunnel = true}));
  EXPECT_FALSE(browserTabWantsFavicon({.faviconOrigin = ""}));
}

}  // namespace
}  // namespace vessa
