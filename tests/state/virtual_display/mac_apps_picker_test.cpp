#include "state/virtual_display/mac_apps_picker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const AppLocalizations& texts() { return *test::english; }

MacAppInfo app(std::string name, std::optional<std::string> bundleId) {
  return MacAppInfo{.name = name, .path = "/Applications/" + name + ".app", .bundleId = std::move(bundleId)};
}

const MacAppInfo safari = app("Safari", "com.apple.Safari");
const MacAppInfo notes = app("Notes", "com.apple.Notes");
const MacAppInfo wechat = app("微信", "com.tencent.xinWeChat");
const MacAppInfo helper = app("Helper", std::nullopt);

VdApplication withWindows(const MacAppInfo& info, std::vector<std::string> titles, std::int64_t firstId) {
  VdApplication application{.bundleId = info.bundleId.value_or(""), .name = info.name, .path = info.path};
  for (auto& title : titles) application.windows.push_back(VdWindow{.id = firstId++, .title = std::move(title)});
  application.windowCount = static_cast<std::int64_t>(application.windows.size());
  return application;
}

// A host that gives no bundle id for a window's application.
VdApplication anonymousWindow() {
  return VdApplication{.name = "Terminal", .path = "/System/Applications/Utilities/Terminal.app",
                       .windows = {VdWindow{.id = 90, .title = "zsh"}}};
}

const std::vector<MacDockItem> dock = {{"/Applications/Safari.app", "Safari", "com.apple.Safari"},
                                       {"/System/Applications/Maps.app", "Maps", ""}};

// Loaded catalogue, two Dock items, no windows, Dock strip shown.
MacAppsPickerInputs catalogue() {
  MacAppsPickerInputs in;
  in.appsLoad = MacAppsListLoad::data;
  in.apps = {safari, notes, wechat, helper};
  in.lastApps = in.apps;
  in.dock = dock;
  in.displayRow.displays = VdHostDisplayState{};
  return in;
}

// One line per section entry, so a table can spell out the whole sheet.
std::vector<std::string> describe(const MacAppsPickerSections& sections) {
  std::vector<std::string> out;
  switch (sections.header) {
    case MacAppsHeader::none:
      break;
    case MacAppsHeader::loading:
      out.push_back("header loading");
      break;
    case MacAppsHeader::failed:
      out.push_back("header failed: " + sections.headerText);
      break;
    case MacAppsHeader::empty:
      out.push_back("header: " + sections.headerText);
      break;
  }
  for (const auto& tile : sections.tiles) {
    std::string line = tile.kind == MacAppsTileKind::app      ? "app "
                       : tile.kind == MacAppsTileKind::window ? "window "
                                                              : "toggle ";
    line += tile.label;
    if (tile.tooltip != tile.label) line += " (" + tile.tooltip + ")";
    if (tile.filled) line += " filled";
    out.push_back(line);
  }
  if (sections.lockedNotice) out.push_back("notice " + *sections.lockedNotice);
  if (sections.noMatchNotice) out.push_back("notice " + *sections.noMatchNotice);
  for (const auto& item : sections.dockStrip) out.push_back("strip " + item.item.name);
  return out;
}

TEST(MacAppsPickerSections, shows_the_sections_each_catalogue_state_calls_for) {
  struct Case {
    const char* name;
    std::function<void(MacAppsPickerInputs&)> change;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> everything = {"app Safari",  "app Notes",    "app 微信",    "app Helper",
                                               "toggle Dock (Hide Dock) filled", "strip Safari", "strip Maps"};
  const Case cases[] = {
      {"loaded catalogue", [](auto&) {}, everything},
      {"empty catalogue, no windows, no Dock",
       [](auto& in) {
         in.apps.clear();
         in.dock.clear();
       },
       {"header: No apps found on this Mac."}},
      {"loading still shows windows and the Dock",
       [](auto& in) {
         in.appsLoad = MacAppsListLoad::loading;
         in.apps.clear();
         in.windows = {withWindows(notes, {"Groceries"}, 1)};
       },
       {"header loading", "window Groceries (Notes · Groceries)", "toggle Dock (Hide Dock) filled", "strip Safari",
        "strip Maps"}},
      {"failed listing",
       [](auto& in) {
         in.appsLoad = MacAppsListLoad::failed;
         in.appsError = "Application listing requires a macOS host with mdfind";
         in.apps.clear();
         in.dock.clear();
       },
       {"header failed: Couldn't list apps on this Mac. Application listing requires a macOS host with mdfind"}},
      {"a query that matches nothing", [](auto& in) { in.query = "zzz"; }, {"notice No apps match your search"}},
      {"\"dock\" keeps the Dock tile only", [](auto& in) { in.query = " DOCK "; }, {"toggle Dock (Hide Dock) filled"}},
      {"a query filters the strip too", [](auto& in) { in.query = "saf"; }, {"app Safari", "strip Safari"}},
      {"pinyin", [](auto& in) { in.query = "weixin"; }, {"app 微信"}},
      {"blank query", [](auto& in) { in.query = "   "; }, everything},
      {"an app with windows shows only through them",
       [](auto& in) { in.windows = {withWindows(safari, {"Start Page", ""}, 1)}; },
       {"app Notes", "app 微信", "app Helper", "window Start Page (Safari · Start Page)", "window Safari",
        "toggle Dock (Hide Dock) filled", "strip Safari", "strip Maps"}},
      {"a window found by its app's name",
       [](auto& in) {
         in.windows = {withWindows(safari, {"Start Page"}, 1)};
         in.query = "safari";
       },
       {"window Start Page (Safari · Start Page)", "strip Safari"}},
      {"a window without a bundle id hides apps without one",
       [](auto& in) {
         in.windows = {anonymousWindow()};
         in.dock.clear();
       },
       {"app Safari", "app Notes", "app 微信", "window zsh (Terminal · zsh)"}},
      {"hidden Dock strip keeps its toggle", [](auto& in) { in.dockExpanded = false; },
       {"app Safari", "app Notes", "app 微信", "app Helper", "toggle Dock (Show Dock)"}},
      {"locked without windows",
       [](auto& in) {
         in.displayRow.displays->locked = true;
         in.dock.clear();
       },
       {"app Safari", "app Notes", "app 微信", "app Helper",
        "notice This computer is locked. Open windows are hidden until unlocked."}},
      {"locked with a window",
       [](auto& in) {
         in.displayRow.displays->locked = true;
         in.dock.clear();
         in.windows = {withWindows(notes, {"Groceries"}, 1)};
       },
       {"app Safari", "app 微信", "app Helper", "window Groceries (Notes · Groceries)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = catalogue();
    c.change(in);
    MacAppsSearch search;
    const auto sections = macAppsPickerSections(in, search, texts());
    EXPECT_EQ(describe(sections), c.expected);
    EXPECT_EQ(sections.showClearSearch, !in.query.empty());
    EXPECT_FALSE(sections.displayRow.empty());
  }
}

TEST(MacAppsPickerSections, icons_come_by_path_or_through_the_bundle_id_and_launches_dim_by_path) {
  auto in = catalogue();
  const std::set<std::string> withIcons = {safari.path, notes.path};
  in.hasIcon = [&withIcons](const std::string& path) { return withIcons.contains(path); };
  // The host gives Notes' windows no path; its icon is found through the
  // installed app. Helper has none at all.
  auto notesWindows = withWindows(notes, {"Groceries"}, 1);
  notesWindows.path.clear();
  in.windows = {notesWindows, withWindows(helper, {"Main"}, 5)};
  in.launching = {safari.path};
  MacAppsSearch search;
  const auto sections = macAppsPickerSections(in, search, texts());

  struct Seen {
    std::string label;
    std::optional<std::string> iconPath;
    bool launching;
    bool statusDot;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const auto& tile : sections.tiles) seen.push_back({tile.label, tile.iconPath, tile.launching, tile.statusDot});
  const std::vector<Seen> expected = {
      {"Safari", safari.path, true, false},  {"微信", std::nullopt, false, false},
      {"Groceries", notes.path, false, true}, {"Main", std::nullopt, false, true},
      {"Dock", std::nullopt, false, false},
  };
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(sections.dockStrip.size(), 2u);
  EXPECT_EQ(sections.dockStrip[0].iconPath, safari.path);
  EXPECT_TRUE(sections.dockStrip[0].launching) << "the Dock tile of a launching app dims with it";
  EXPECT_FALSE(sections.dockStrip[1].launching);
  EXPECT_EQ(sections.tiles.back().key, "mac-apps-dock-toggle");
  EXPECT_EQ(sections.tiles[0].app, safari);
  EXPECT_EQ(sections.tiles[2].window->window.id, 1);
}

TEST(MacAppsSearch, keeps_its_index_only_while_the_names_are_the_same_list) {
  const std::vector<VdAppWindow> windows = flattenDisplayWindows({withWindows(notes, {"Groceries"}, 1)});
  const auto names = macAppsSearchNames({safari, wechat}, windows, dock, texts());
  EXPECT_EQ(names, (std::vector<std::string>{"Safari", "微信", "Groceries", "Notes", "Safari", "Maps", "Dock"}));

  MacAppsSearch search;
  EXPECT_TRUE(search.matches("Safari", "zzz")) << "everything matches before an index exists";
  struct Step {
    const char* name;
    std::vector<std::string> names;
    bool rebuilt;
  };
  const Step steps[] = {
      {"first", names, true},
      {"same list", names, false},
      {"same names, other order",
       macAppsSearchNames({wechat, safari}, windows, dock, texts()), true},
      {"a window renamed",
       macAppsSearchNames({wechat, safari}, flattenDisplayWindows({withWindows(notes, {"Todo"}, 1)}), dock, texts()),
       true},
      {"back to a list seen before", names, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(search.syncSearchIndex(step.names), step.rebuilt);
  }
  EXPECT_TRUE(search.matches("微信", "wx"));
  EXPECT_FALSE(search.matches("Safari", "wx"));
  EXPECT_TRUE(search.matches("Safari", " \t"));
}

TEST(MacAppsPickerChoices, window_icons_to_fetch_are_the_missing_paths_once) {
  auto photos = withWindows(app("Photos", "com.apple.Photos"), {"Library"}, 1);
  auto secondPhotos = photos;
  secondPhotos.bundleId = "com.apple.Photos.second";
  auto pathless = withWindows(app("Ghost", "com.ghost"), {"Boo"}, 7);
  pathless.path.clear();
  const auto hasIcon = [](const std::string& path) { return path == safari.path; };
  EXPECT_EQ(fetchWindowIcons({withWindows(safari, {"a"}, 3), photos, pathless, secondPhotos,
                              withWindows(notes, {"b"}, 9)},
                             hasIcon),
            (std::vector<std::string>{photos.path, notes.path}));
  EXPECT_TRUE(fetchWindowIcons({withWindows(safari, {"a"}, 3)}, hasIcon).empty());
}

TEST(MacAppsPickerChoices, a_dock_item_launches_as_the_app_it_is_or_as_itself) {
  struct Case {
    const char* name;
    MacDockItem item;
    MacAppsLaunchTarget expected;
  };
  const Case cases[] = {
      {"matched by path: the app's id and name", {safari.path, "Safari Browser", ""},
       {"com.apple.Safari", "Safari", safari.path}},
      {"unknown with an id", {"/Applications/Zoom.app", "Zoom", "us.zoom.xos"},
       {"us.zoom.xos", "Zoom", "/Applications/Zoom.app"}},
      {"unknown without an id: opened, not shown", {"/System/Applications/Maps.app", "Maps", ""},
       {std::nullopt, "Maps", "/System/Applications/Maps.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openDock(c.item, {notes, safari}), c.expected);
  }
  EXPECT_EQ(macAppsLaunchTargetOf(helper), (MacAppsLaunchTarget{std::nullopt, "Helper", helper.path}));
}

TEST(MacAppsPickerChoices, the_close_question_names_the_window_and_its_app_once) {
  struct Case {
    const char* title;
    MacAppsCloseQuestion expected;
  };
  const Case cases[] = {
      {"Groceries", {"Groceries", "Notes"}},
      {"", {"Notes", std::nullopt}},
      {"Notes", {"Notes", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto pairs = flattenDisplayWindows({withWindows(notes, {c.title}, 1)});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(macAppsCloseWindowQuestion(pairs[0]), c.expected);
  }
}

// The host side of the refresh cycle: probes and reloads that finish when
// the test says so, and a log of what was asked.
class MacAppsRefreshCycleTest : public test::LoopTest {
 protected:
  std::shared_ptr<MacAppsRefreshCycle> cycle(bool viewingDisplay) {
    return std::make_shared<MacAppsRefreshCycle>(
        viewingDisplay, MacAppsRefreshActions{.probe =
                                                  [this] {
                                                    log += "P";
                                                    probes.emplace_back();
                                                    if (holdProbes) return probes.back().future();
                                                    return Future<void>::fromValue();
                                                  },
                                              .refreshQuietly =
                                                  [this] {
                                                    log += "R";
                                                    return Future<void>::fromValue();
                                                  },
                                              .wake = [this] { log += "W"; },
                                              .afterFirstFrame = afterFirstFrame});
  }

  std::string log;
  // Unset: the first refresh comes on the loop's next timer turn.
  std::function<void(std::function<void()>)> afterFirstFrame;
  bool holdProbes = false;
  std::vector<Completer<void>> probes;
};

TEST_F(MacAppsRefreshCycleTest, a_refresh_during_a_run_shares_it_and_every_third_reloads_the_apps) {
  auto refreshes = cycle(false);
  holdProbes = true;
  auto first = refreshes->refresh();
  EXPECT_TRUE(refreshes->refresh() == first);
  EXPECT_EQ(refreshes->refreshCount(), 1);
  probes.back().complete();
  await(first);
  holdProbes = false;
  for (int i = 0; i < 5; ++i) await(refreshes->refresh());
  EXPECT_EQ(refreshes->refreshCount(), 6);
  EXPECT_EQ(log, "PPPRPPPR");
}

TEST_F(MacAppsRefreshCycleTest, the_timer_and_first_frame_drive_refreshes_and_a_viewed_display_is_never_probed) {
  struct Case {
    bool viewingDisplay;
    int countAtOpen;
    int countAfterNineSeconds;
    const char* log;
  };
  const Case cases[] = {
      {false, 1, 4, "PPPRP"},
      {true, 0, 3, "R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewingDisplay ? "viewing a display" : "no display open");
    log.clear();
    auto refreshes = cycle(c.viewingDisplay);
    refreshes->start();
    advance(Duration::zero());
    EXPECT_EQ(refreshes->refreshCount(), c.countAtOpen);
    advance(seconds(9));
    EXPECT_EQ(refreshes->refreshCount(), c.countAfterNineSeconds);
    EXPECT_EQ(log, c.log);
    refreshes->close();
    advance(seconds(9));
    EXPECT_EQ(refreshes->refreshCount(), c.countAfterNineSeconds) << "a closed sheet stops refreshing";
  }
}

TEST_F(MacAppsRefreshCycleTest, a_sheet_closed_during_the_probe_skips_the_due_reload) {
  auto refreshes = cycle(false);
  await(refreshes->refresh());
  await(refreshes->refresh());
  holdProbes = true;
  auto third = refreshes->refresh();
  refreshes->close();
  probes.back().complete();
  await(third);
  EXPECT_EQ(log, "PPP");
}

TEST_F(MacAppsRefreshCycleTest, wake_waits_out_the_running_refresh_even_a_failed_one_and_acts_once) {
  auto refreshes = cycle(false);
  refreshes->start();
  holdProbes = true;
  advance(Duration::zero());
  ASSERT_EQ(probes.size(), 1u);
  auto waking = refreshes->wake();
  auto again = refreshes->wake();
  EXPECT_TRUE(refreshes->waking());
  runUntilIdle();
  EXPECT_EQ(log, "P") << "no wake while the sheet's probe still holds the display";
  probes.back().completeError(std::make_exception_ptr(StateError("probe failed")));
  await(waking);
  await(again);
  EXPECT_EQ(log, "PW");
  EXPECT_FALSE(refreshes->isOpen());
  advance(seconds(9));
  EXPECT_EQ(log, "PW") << "the timer stopped";
  await(refreshes->wake());
  EXPECT_EQ(log, "PW");
}

TEST_F(MacAppsRefreshCycleTest, the_first_frame_refreshes_unless_the_sheet_is_waking_or_gone) {
  std::vector<std::function<void()>> frameSteps;
  afterFirstFrame = [&frameSteps](std::function<void()> step) { frameSteps.push_back(std::move(step)); };
  struct Case {
    const char* name;
    std::function<void(MacAppsRefreshCycle&)> beforeFrame;
    const char* log;
  };
  const Case cases[] = {
      {"drawn", [](auto&) {}, "P"},
      {"waking", [](auto& cycle) { (void)cycle.wake(); }, "W"},
      {"closed", [](auto& cycle) { cycle.close(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    frameSteps.clear();
    auto refreshes = cycle(false);
    refreshes->start();
    advance(Duration::zero());
    EXPECT_EQ(log, "") << "nothing before the first frame";
    c.beforeFrame(*refreshes);
    ASSERT_EQ(frameSteps.size(), 1u);
    frameSteps[0]();
    runUntilIdle();
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(MacAppsRefreshCycleTest, wake_after_the_sheet_closed_hands_nothing_on) {
  auto refreshes = cycle(true);
  refreshes->close();
  await(refreshes->wake());
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace vessa
