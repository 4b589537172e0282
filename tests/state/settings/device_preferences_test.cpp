/*
 * Runs the device preferences against a real database in a temporary directory. A setter on the
 * notifier writes the single stored row, a watch on that row feeds the record provider, and
 * readers see the change only when the watch delivers it, so the tests wait for the record instead
 * of reading it straight after a write. Until a first row result arrives, the record is built from
 * the boot snapshot. Some columns sit outside the record and have providers of their own, and the
 * last tests cover odd stored values and a store that fails and is reopened.
 */
#include "state/settings/device_preferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

class DevicePreferencesTest : public test::LoopTest {
 protected:
  // Runs while all members still exist, so the database is finished with its file before
  // directory_ is destroyed.
  void TearDown() override { closeContainer(); }

  // Must come before the accessors below, which dereference container_ without a check. A test's
  // own overrides are passed in, and the one that keeps the files inside directory_ is added to
  // them.
  void open(std::vector<ProviderOverride> overrides = {}) {
    overrides.push_back(test::pathsInsideOverride(directory_));
    container_.emplace(std::move(overrides));
    // The application root keeps the record watched for the whole run.
    keepRecord_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
  }
  // Disposing the container closes the database; let it finish.
  void closeContainer() {
    // The boot snapshot test closes after each case and TearDown closes once more, so this also
    // has to work when container_ is already empty.
    keepRecord_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  std::filesystem::path databaseFile() const { return directory_ / "support" / AppDatabase::fileName; }

  ProviderContainer& container() { return *container_; }
  DevicePrefs record() { return *container_->read(devicePreferencesProvider); }
  std::shared_ptr<DevicePreferencesNotifier> notifier() {
    return container_->read(devicePreferencesProvider.notifier());
  }
  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  // True as soon as the first answer is in, even when that answer is that the table is empty. It
  // does not mean that a row exists.
  bool rowLoaded() { return container_->read(devicePreferencesRowProvider).hasValue(); }
  // Asks the database directly, past the watch and the conversion to DevicePrefs, so it shows the
  // text and numbers exactly as stored.
  std::optional<DevicePreference> storedRow() { return run(database()->devicePreferencesRow()); }

  // The record once the watch has delivered what was written.
  void expectRecord(const DevicePrefs& expected) {
    // Compares the whole record, so a setter that disturbs an unrelated field fails here too.
    EXPECT_TRUE(runUntil([&] { return record() == expected; }, seconds(30)))
        << "the record did not follow the write";
  }
  // The same wait for a provider outside the record. T is compared with what the provider points
  // to, which is why callers spell out types such as std::optional<double>.
  template <class T, class P>
  void expectValue(const P& provider, const T& expected) {
    EXPECT_TRUE(runUntil([&] { return *container_->read(provider) == expected; }, seconds(30)));
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepRecord_;
};

TEST_F(DevicePreferencesTest, an_empty_table_reads_as_the_defaults_and_the_first_setter_creates_row_one) {
  open();
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  EXPECT_TRUE(record() == DevicePrefs{});
  // Reading the defaults must not write them: there is still no row until a setter runs.
  EXPECT_EQ(storedRow(), std::nullopt);

  await(notifier()->setThemeMode(ThemeMode::dark));
  DevicePrefs expected;
  expected.themeMode = ThemeMode::dark;
  expectRecord(expected);
  auto rows = run(database()->store().select(database()->devicePreferences()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].themeMode, "dark");
  // Converting the raw row back covers the columns the setter did not name. Had one been created
  // with another default, the two records would differ.
  EXPECT_TRUE(devicePrefsFromRow(rows[0]) == expected) << "every other column holds its default";
}

TEST_F(DevicePreferencesTest, until_the_row_arrives_the_record_comes_from_the_boot_snapshot) {
  struct Case {
    const char* name;
    AppearanceBootSnapshot snapshot;
    ThemeMode themeMode;
    std::string themeSeed;
  };
  // Mode and seed are taken as a pair. Without a seed the stored dark is ignored and both fall
  // back to their defaults, while scale and language are used in either case.
  const std::vector<Case> cases = {
      {"mode and seed together",
       {.themeMode = "dark", .uiScaleMode = "large", .themeSeed = "#112233", .appLanguage = "de"},
       ThemeMode::dark,
       "#112233"},
      {"a mode without a seed",
       {.themeMode = "dark", .uiScaleMode = "large", .appLanguage = "de"},
       ThemeMode::system,
       "#4682B4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(
        {appearanceBootSnapshotProvider.overrideWithValue(std::make_shared<const AppearanceBootSnapshot>(c.snapshot))});
    // Nothing has run the loop since open, so the row cannot have arrived and the record read next
    // must come from the snapshot.
    ASSERT_FALSE(rowLoaded()) << "the database answers only after the first frame";
    auto boot = record();
    EXPECT_EQ(boot.themeMode, c.themeMode);
    EXPECT_EQ(boot.themeSeed, c.themeSeed);
    EXPECT_EQ(boot.uiScaleMode, UiScaleMode::large);
    EXPECT_EQ(boot.appLanguage, "de");

    expectRecord(DevicePrefs{});  // then the empty table's defaults
    // The next case needs a new container for its own snapshot. The database file stays in place,
    // but nothing was written, so its table is still empty.
    closeContainer();
  }
}

TEST_F(DevicePreferencesTest, a_field_selector_wakes_only_when_its_field_changes) {
  open();
  int themeBuilds = 0;
  // Selects a single field, so a new record with the same theme mode must not cause a rebuild. The
  // counter shows whether it did.
  Provider<const ThemeMode> theme("theme", [&](Ref ref) {
    ++themeBuilds;
    return std::make_shared<const ThemeMode>(
        ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->themeMode; })));
  });
  // The true passed to listen below asks for the current value at once, so the list starts with
  // system before any write.
  std::vector<ThemeMode> seen;
  auto subscription =
      container().listen(theme, [&](const auto&, const auto& next) { seen.push_back(*next); }, true);
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));

  await(notifier()->setUiScaleMode(UiScaleMode::large));
  await(notifier()->setRailExpanded());
  // Both writes have to reach the record before the builds are counted. Otherwise the count could
  // be 1 merely because the changes were still on their way.
  ASSERT_TRUE(runUntil([&] { return record().uiScaleMode == UiScaleMode::large && !record().railExpanded; }));
  EXPECT_EQ(themeBuilds, 1) << "other fields changed; the theme reader must not rebuild";

  await(notifier()->setThemeMode(ThemeMode::light));
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back() == ThemeMode::light; }));
  // One build for the first read and one for the change to light. The arrival of the row and the
  // two unrelated writes added none.
  EXPECT_EQ(themeBuilds, 2);
  EXPECT_EQ(seen, (std::vector<ThemeMode>{ThemeMode::system, ThemeMode::light}));
}

TEST_F(DevicePreferencesTest, setters_round_trip_through_the_watch) {
  // set performs the real write, and change makes the same edit on a plain record in memory. The
  // two must agree after each step.
  struct Case {
    const char* name;
    std::function<Future<void>(DevicePreferencesNotifier&)> set;
    std::function<void(DevicePrefs&)> change;
  };
  DisplayWindowPrefs window{.mode = DisplayViewMode::theatre, .theatreLeft = 30, .openHostId = "host-a"};
  const auto controls = TerminalControlsPrefs().withSink({true, 120}, true);
  // The order matters, because the cases share one row. The language must be set before it can be
  // reset to the system's. A font size of 40 is stored as 32 and 8 as 9, the ends of the range,
  // and the second leaves the 9 checked after the loop. Each browser presentation case passes
  // nullopt for the flag it leaves alone, so fullscreen must not undo open.
  const std::vector<Case> cases = {
      {"setRailExpanded", [](auto& n) { return n.setRailExpanded(); }, [](auto& p) { p.railExpanded = false; }},
      {"setNavSyncEnabled", [](auto& n) { return n.setNavSyncEnabled(false); },
       [](auto& p) { p.navSyncEnabled = false; }},
      {"setThemeMode", [](auto& n) { return n.setThemeMode(ThemeMode::dark); },
       [](auto& p) { p.themeMode = ThemeMode::dark; }},
      {"setUiScaleMode", [](auto& n) { return n.setUiScaleMode(UiScaleMode::compact); },
       [](auto& p) { p.uiScaleMode = UiScaleMode::compact; }},
      {"setThemeSeed", [](auto& n) { return n.setThemeSeed("#C2185B"); }, [](auto& p) { p.themeSeed = "#C2185B"; }},
      {"setAppLanguage", [](auto& n) { return n.setAppLanguage("pt-BR"); }, [](auto& p) { p.appLanguage = "pt-BR"; }},
      {"setAppLanguage back to the system", [](auto& n) { return n.setAppLanguage(std::nullopt); },
       [](auto& p) { p.appLanguage = std::nullopt; }},
      {"setTerminalFontFamily", [](auto& n) { return n.setTerminalFontFamily("JetBrains Mono"); },
       [](auto& p) { p.terminalFontFamily = "JetBrains Mono"; }},
      {"setTerminalFontSize above the range", [](auto& n) { return n.setTerminalFontSize(40); },
       [](auto& p) { p.terminalFontSize = 32; }},
      {"setTerminalFontSize below the range", [](auto& n) { return n.setTerminalFontSize(8); },
       [](auto& p) { p.terminalFontSize = 9; }},
      {"setDetailViewMode", [](auto& n) { return n.setDetailViewMode(DetailViewMode::terminal); },
       [](auto& p) { p.detailViewMode = DetailViewMode::terminal; }},
      {"setKeyboardLanguage", [](auto& n) { return n.setKeyboardLanguage(ImeLanguage::japanese); },
       [](auto& p) { p.keyboardLanguage = ImeLanguage::japanese; }},
      {"setTerminalControls", [&controls](auto& n) { return n.setTerminalControls(controls); },
       [&controls](auto& p) { p.terminalControls = controls; }},
      {"setRazuLeftWidth", [](auto& n) { return n.setRazuLeftWidth(310); }, [](auto& p) { p.razuLeftWidth = 310; }},
      {"setNavRailWidth", [](auto& n) { return n.setNavRailWidth(140); }, [](auto& p) { p.navRailWidth = 140; }},
      {"setDisplayWindow", [&window](auto& n) { return n.setDisplayWindow(window); },
       [&window](auto& p) { p.displayWindow = window; }},
      {"setWebBrowserPresentation with only open",
       [](auto& n) { return n.setWebBrowserPresentation(true, std::nullopt); },
       [](auto& p) { p.webBrowserOpen = true; }},
      {"setWebBrowserPresentation with only fullscreen",
       [](auto& n) { return n.setWebBrowserPresentation(std::nullopt, true); },
       [](auto& p) { p.webBrowserFullscreen = true; }},
      {"setLastWebUrl", [](auto& n) { return n.setLastWebUrl("http://10.0.0.2:3000/", "host-a"); },
       [](auto& p) {
         // The address and the host it belongs to are written by one call and must arrive
         // together.
         p.lastWebUrl = "http://10.0.0.2:3000/";
         p.lastWebHostId = "host-a";
       }},
      {"setWebAddressSyncEnabled", [](auto& n) { return n.setWebAddressSyncEnabled(false); },
       [](auto& p) { p.webAddressSyncEnabled = false; }},
      {"setBrowserTabStripExpanded", [](auto& n) { return n.setBrowserTabStripExpanded(false); },
       [](auto& p) { p.browserTabStripExpanded = false; }},
      {"setBrowserHostRouteMode", [](auto& n) { return n.setBrowserHostRouteMode(BrowserRouteMode::viaHost); },
       [](auto& p) { p.browserHostRouteMode = BrowserRouteMode::viaHost; }},
      {"setAdBlockEnabled", [](auto& n) { return n.setAdBlockEnabled(false); },
       [](auto& p) { p.adBlockEnabled = false; }},
      {"setMacDockExpanded", [](auto& n) { return n.setMacDockExpanded(false); },
       [](auto& p) { p.macDockExpanded = false; }},
      {"setSessionAutoCleanupEnabled", [](auto& n) { return n.setSessionAutoCleanupEnabled(false); },
       [](auto& p) { p.sessionAutoCleanupEnabled = false; }},
      {"setQuoteIncludeSourcePath", [](auto& n) { return n.setQuoteIncludeSourcePath(false); },
       [](auto& p) { p.quoteIncludeSourcePath = false; }},
      {"setComposerFoldersExpanded", [](auto& n) { return n.setComposerFoldersExpanded(true); },
       [](auto& p) { p.composerFoldersExpanded = true; }},
      {"setUpdateDismissedBuild", [](auto& n) { return n.setUpdateDismissedBuild(264); },
       [](auto& p) { p.updateDismissedBuild = 264; }},
      {"setReleaseNotesShowAll", [](auto& n) { return n.setReleaseNotesShowAll(true); },
       [](auto& p) { p.releaseNotesShowAll = true; }},
  };
  open();
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  // Each write lands on the row the earlier ones left, which must keep them.
  DevicePrefs expected;
  // expected is never reset, so each pass also checks that the earlier changes are still there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    await(c.set(*notifier()));
    c.change(expected);
    expectRecord(expected);
  }
  // The raw row is read because the record alone could not tell a size corrected on writing from
  // one corrected on reading.
  EXPECT_EQ(storedRow()->terminalFontSize, 9) << "the size is normalised before it is written";
}

TEST_F(DevicePreferencesTest, the_retired_layouts_read_as_stored_until_the_default_is_written_again) {
  open();
  // Written straight to the database, since the notifier's setter takes no layout and can only put
  // back the default.
  run(database()->setRazuLayoutDefault("listOnly"));
  ASSERT_TRUE(runUntil([&] { return record().razuLayoutDefault == RazuLayoutMode::listOnly; }));
  await(notifier()->setRazuLayoutDefault());
  ASSERT_TRUE(runUntil([&] { return record().razuLayoutDefault == RazuLayoutMode::both; }));
  EXPECT_EQ(storedRow()->razuLayoutDefault, "both");
}

TEST_F(DevicePreferencesTest, input_assist_changes_from_the_current_panels) {
  using M = InputAssistMode;
  struct Step {
    const char* name;
    std::function<Future<void>(DevicePreferencesNotifier&)> action;
    M mode;
    M lastShown;
  };
  // The steps run in sequence, each starting from the panel the one before it left. Hiding changes
  // the mode but keeps the last shown panel, which is what lets toggle bring actions back. Swap
  // moves from actions to keyboard, and from hidden it gives keys, not the remembered keyboard.
  const std::vector<Step> steps = {
      {"select actions", [](auto& n) { return n.selectInputAssist(M::actions); }, M::actions, M::actions},
      {"toggle hides it", [](auto& n) { return n.toggleInputAssist(); }, M::hidden, M::actions},
      {"toggle shows the last panel again", [](auto& n) { return n.toggleInputAssist(); }, M::actions, M::actions},
      {"swap goes to the next panel", [](auto& n) { return n.swapInputAssist(); }, M::keyboard, M::keyboard},
      {"selecting hidden keeps the last panel", [](auto& n) { return n.selectInputAssist(M::hidden); }, M::hidden,
       M::keyboard},
      {"swap from hidden shows keys", [](auto& n) { return n.swapInputAssist(); }, M::keys, M::keys},
  };
  open();
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    await(step.action(*notifier()));
    // Both fields are tested in one condition, because the mode and the remembered panel must be
    // right at the same time.
    EXPECT_TRUE(runUntil([&] {
      return record().inputAssistMode == step.mode && record().inputAssistLastShownMode == step.lastShown;
    }));
  }
}

TEST_F(DevicePreferencesTest, focus_modes_exclude_each_other_and_restore_remembered_widths) {
  open();
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  // Checks both focus flags, the widths remembered for left and right, and the left width in use,
  // in that order. They are compared within one record, so a mix of old and new values does not
  // pass.
  auto expectFocus = [&](bool list, bool detail, std::optional<double> leftBefore, std::optional<double> rightBefore,
                         std::optional<double> left) {
    EXPECT_TRUE(runUntil([&] {
      auto p = record();
      return p.listFocus == list && p.detailFocus == detail && p.razuLeftWidthBeforeFocus == leftBefore &&
             p.razuRightWidthBeforeFocus == rightBefore && p.razuLeftWidth == left;
    }));
  };

  // Without a stored width, leaving detail focus only clears it.
  await(notifier()->enterDetailFocus(std::nullopt));
  expectFocus(false, true, std::nullopt, std::nullopt, std::nullopt);
  await(notifier()->exitDetailFocus());
  expectFocus(false, false, std::nullopt, std::nullopt, std::nullopt);

  // From here a left width is stored, so entering detail focus without a measured width has 250 to
  // remember.
  await(notifier()->setRazuLeftWidth(250));
  expectFocus(false, false, std::nullopt, std::nullopt, 250);
  await(notifier()->enterDetailFocus(std::nullopt));
  expectFocus(false, true, 250, std::nullopt, 250);
  // Switching straight to list focus turns detail focus off. The left width remembered earlier
  // stays at 250, and the 120 passed in is kept as the right one.
  await(notifier()->enterListFocus(120));
  expectFocus(true, false, 250, 120, 250);
  // Leaving list focus turns the remembered right width of 120 into 180 and keeps it, and leaves
  // the left values alone.
  await(notifier()->exitListFocus());
  expectFocus(false, false, 250, 180, 250);

  // A width passed in takes precedence over the stored one, so 120 is remembered although
  // razuLeftWidth is still 250.
  await(notifier()->enterDetailFocus(120));
  expectFocus(false, true, 120, 180, 250);
  // The remembered 120 comes back as a left width of 180 and is then cleared. This differs from
  // leaving list focus, where the remembered width stays.
  await(notifier()->exitDetailFocus());
  expectFocus(false, false, std::nullopt, 180, 180);
}

TEST_F(DevicePreferencesTest, columns_outside_the_record_have_providers_of_their_own) {
  open();
  // Before the row loads, and with no row, each reads its column default.
  EXPECT_EQ(*container().read(alwaysShowToolCategoryIdsProvider), (std::set<std::string>{"agent", "note", "todo"}));
  EXPECT_EQ(*container().read(chatBubbleReplyHeightProvider), std::nullopt);
  EXPECT_EQ(*container().read(chatBubbleScrollHintsLeftProvider), 5);
  EXPECT_EQ(*container().read(backToSessionHintsLeftProvider), 3);
  EXPECT_FALSE(*container().read(chatBubbleViewProvider));
  EXPECT_FALSE(*container().read(ideasCollapsedProvider));
  EXPECT_EQ(*container().read(projectFileSortModeProvider), std::nullopt);
  // Unlike the providers above, this one has no value until the row result arrives, so it must be
  // waited for before requireValue is called.
  ASSERT_TRUE(runUntil([&] { return container().read(pendingAddProjectsProvider).hasValue(); }));
  EXPECT_FALSE(container().read(pendingAddProjectsProvider).requireValue());

  // No row exists yet, so the change starts from the default set. The stored list therefore holds
  // the three defaults as well as bash, in sorted order.
  await(notifier()->setAlwaysShowToolCategory("bash", true));
  EXPECT_EQ(storedRow()->alwaysShowToolCategoriesJson, R"(["agent","bash","note","todo"])");
  // Switches off the defaults and the addition one by one. The stored result must be an explicit
  // empty list, because a missing value would read as the defaults again.
  for (const char* category : {"agent", "bash", "note", "todo"}) {
    await(notifier()->setAlwaysShowToolCategory(category, false));
  }
  expectValue(alwaysShowToolCategoryIdsProvider, std::set<std::string>{});
  EXPECT_EQ(storedRow()->alwaysShowToolCategoriesJson, "[]") << "an empty list, not the default set";

  // Heights are rounded and kept at 96 or more: 50.4 becomes 96, and 150.5 becomes 151.
  await(notifier()->setChatBubbleReplyHeight(50.4));
  expectValue(chatBubbleReplyHeightProvider, std::optional<double>(96));
  await(notifier()->setChatBubbleReplyHeight(150.5));
  expectValue(chatBubbleReplyHeightProvider, std::optional<double>(151));
  // Bypasses the notifier to store 10, showing that the lower limit is applied on reading as well
  // as on writing.
  run(database()->setChatBriefReplyHeight(10));
  expectValue(chatBubbleReplyHeightProvider, std::optional<double>(96));

  // One call more than each limit allows. The columns count hints used and stop at 5 and 3, while
  // the providers give the limit less that count, so both end at 0.
  for (int i = 0; i < 6; ++i) await(notifier()->consumeChatBubbleScrollHint());
  for (int i = 0; i < 4; ++i) await(notifier()->consumeBackToSessionHint());
  EXPECT_EQ(storedRow()->chatBriefScrollHints, 5) << "nothing is written at the limit";
  EXPECT_EQ(storedRow()->backToSessionHints, 3);
  expectValue(chatBubbleScrollHintsLeftProvider, std::int64_t{0});
  expectValue(backToSessionHintsLeftProvider, std::int64_t{0});

  await(notifier()->setChatBubbleView(true));
  expectValue(chatBubbleViewProvider, true);
  await(notifier()->setIdeasCollapsed(true));
  expectValue(ideasCollapsedProvider, true);
  run(database()->setProjectFileSortMode("a_to_z"));
  expectValue(projectFileSortModeProvider, std::optional<std::string>("a_to_z"));

  // The flag is raised with raw SQL because the notifier's call, made without an argument, lowers
  // it. The row exists by now thanks to the setters above. The last argument names the changed
  // table, so that the watch the next line depends on can pick up the change.
  run(database()->store().customStatement("UPDATE device_preferences SET pending_add_projects = 1 WHERE id = 1", {},
                                          {"device_preferences"}));
  ASSERT_TRUE(runUntil([&] { return container().read(pendingAddProjectsProvider).requireValue(); }));
  await(notifier()->setPendingAddProjects());
  EXPECT_TRUE(runUntil([&] { return !container().read(pendingAddProjectsProvider).requireValue(); }));
}

TEST_F(DevicePreferencesTest, stored_values_outside_their_ranges_read_as_the_field_defaults) {
  open();
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  // Raw SQL gets values past the setters that they would not write. Unknown names and malformed
  // JSON must each fall back for their own field without spoiling the rest of the row.
  run(database()->store().customStatement(
      "INSERT INTO device_preferences (theme_mode, ui_scale_mode, detail_view_mode, input_assist_mode, "
      "input_assist_last_shown_mode, keyboard_language, browser_host_route_mode, razu_layout_default, "
      "terminal_font_size, terminal_controls_json, display_window_json) "
      "VALUES ('dim', 'tiny', 'grid', 'wheel', 'hidden', 'klingon', 'tunnel', 'listOnly', 40.0, '[1]', "
      "'{\"miniWidth\":0}')",
      {}, {"device_preferences"}));
  // Three fields do not fall back. hidden is accepted as the last shown panel, listOnly is still a
  // readable layout, and the size of 40 is brought down to 32 instead of being replaced by the
  // default.
  DevicePrefs expected;
  expected.inputAssistLastShownMode = InputAssistMode::hidden;
  expected.razuLayoutDefault = RazuLayoutMode::listOnly;
  expected.terminalFontSize = 32;
  expectRecord(expected);
  // Tolerant reading does not repair the row: the unknown theme name is still there afterwards.
  EXPECT_EQ(storedRow()->themeMode, "dim") << "the stored text stays as it is";
}

TEST_F(DevicePreferencesTest, the_record_survives_a_failing_store_and_follows_a_reopened_one) {
  // A directory where the database file should be: the store cannot open.
  std::filesystem::create_directories(databaseFile());
  open({appearanceBootSnapshotProvider.overrideWithValue(
      std::make_shared<const AppearanceBootSnapshot>(AppearanceBootSnapshot{.uiScaleMode = "large"}))});
  // Waits for the failure itself. Before it arrives the record would show the boot values anyway,
  // and the next check would prove nothing.
  ASSERT_TRUE(runUntil([&] { return container().read(devicePreferencesRowProvider).hasError(); }));
  EXPECT_EQ(record().uiScaleMode, UiScaleMode::large) << "no row ever arrived: the boot defaults stay";
  // The write fails through the setter's future, so callers that await it learn that nothing was
  // stored.
  EXPECT_THROW(await(notifier()->setThemeMode(ThemeMode::dark)), PlatformError);

  // Reopening is how local data recovers: the record follows the new store.
  std::filesystem::remove(databaseFile());
  // Removing the obstacle is not enough, since the failed database is still the provider's value.
  // Invalidating it makes the providers that depend on it open the file again.
  container().invalidate(databaseProvider);
  ASSERT_TRUE(runUntil([&] { return rowLoaded(); }));
  await(notifier()->setThemeMode(ThemeMode::dark));
  DevicePrefs expected;
  expected.themeMode = ThemeMode::dark;
  expectRecord(expected);

  // Reopened again, the record keeps the last row while the new one loads.
  container().invalidate(databaseProvider);
  // Read before the loop runs again, so the new row cannot be in yet. Falling back to the boot
  // snapshot here would make the interface flicker on each reopening.
  EXPECT_TRUE(record() == expected);
  ASSERT_TRUE(runUntil([&] {
    auto row = container().read(devicePreferencesRowProvider);
    // hasValue alone could be satisfied by the old row kept during the reload. Requiring that
    // loading has ended makes sure the answer is from the reopened store.
    return row.hasValue() && !row.isLoading();
  }));
  EXPECT_TRUE(record() == expected);
}

}  // namespace
}  // namespace vessa
