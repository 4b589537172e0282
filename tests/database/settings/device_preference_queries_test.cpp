/*
 * Tests the single row of device preferences: how the first write creates it, how setters change
 * it, how watches follow it and how the rows of an older file are folded into it. Setter checks
 * compare whole rows, starting from defaultRow or storedRow, so a write that touches a foreign
 * column fails. The tests for slow start, a failed open and upgrading open a database of their own
 * and wait for its ready() at the point where the outcome of opening matters. Recorded collects
 * what the watches deliver, so the tests can check both the values and their number.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "database/app_database.h"
#include "support/database_fixture.h"
#include "support/temp_dir.h"

namespace vessa {

// GoogleTest finds this function through argument-dependent lookup, so it has to stand in the
// namespace of DevicePreference and not in the unnamed one below. A failed row comparison then
// prints the columns.
void PrintTo(const DevicePreference& row, std::ostream* out) { *out << row.toString(); }

namespace {

// Row 1 as the first write of any preference creates it: every column at its
// default.
DevicePreference defaultRow() {
  // C++20 designated initialisers must follow the order in which the fields are declared. A new
  // column needs its default here too, or the whole-row comparisons may fail. std::nullopt stands
  // for a column that is null.
  return DevicePreference{
      .localConnectionTelemetrySeries = std::nullopt,
      .connectionTelemetryPromptStateJson = std::nullopt,
      .id = 1,
      .railExpanded = true,
      .navSyncEnabled = true,
      .themeMode = "system",
      .uiScaleMode = "auto",
      .themeSeed = "#4682B4",
      .detailViewMode = "chat",
      .docsEngine = "docsx",
      .inputAssistMode = "hidden",
      .inputAssistLastShownMode = "keys",
      .keyboardLanguage = std::nullopt,
      .appLanguage = std::nullopt,
      .terminalControlsJson = std::nullopt,
      .terminalFontFamily = std::nullopt,
      .terminalFontSize = 13.0,
      .razuLayoutDefault = "both",
      .razuLeftWidth = std::nullopt,
      .detailFocus = false,
      .razuLeftWidthBeforeFocus = std::nullopt,
      .listFocus = false,
      .razuRightWidthBeforeFocus = std::nullopt,
      .composerFoldersExpanded = false,
      .navRailWidth = std::nullopt,
      .browserHostRouteMode = "auto",
      .displayWindowJson = std::nullopt,
      .macDockExpanded = true,
      .lastWebUrl = std::nullopt,
      .lastWebHostId = std::nullopt,
      .browserDownloadDestination = std::nullopt,
      .quoteIncludeSourcePath = true,
      .webAddressSyncEnabled = true,
      .webBrowserOpen = false,
      .webBrowserFullscreen = false,
      .browserTabStripExpanded = true,
      .adBlockEnabled = true,
      .sessionAutoCleanupEnabled = true,
      .projectFileSortMode = std::nullopt,
      .alwaysShowToolCategoriesJson = std::nullopt,
      .chatBriefReplyLines = 0,
      .chatBriefReplyHeight = 0,
      .ideasCollapsed = false,
      .chatBriefView = false,
      .chatBriefScrollHints = 0,
      .narrowSwipeHintDismissals = 0,
      .backToSessionHints = 0,
      .screenAccessDefaultsJson = std::nullopt,
      .updateDismissedBuild = 0,
      .releaseLineBeta = false,
      .releaseNotesShowAll = false,
      .notificationPromptShown = false,
      .flowId = std::nullopt,
      .hostReadyReportedAt = std::nullopt,
      .notificationReprompted = false,
      .pendingAddProjects = false,
  };
}

// A row 1 that differs from the defaults in every column, so that a setter
// touching more than its own columns shows.
DevicePreference storedRow() {
  // The id stays 1, because this is the same row in another state. Some setter cases write a value
  // that is already stored here, such as navSyncEnabled false; their effect shows only in the pass
  // over an empty table, where the default is true. The time is a whole second in local form,
  // since that is how it reads back.
  return DevicePreference{
      .localConnectionTelemetrySeries = R"({"scope":"s","hosts":{}})",
      .connectionTelemetryPromptStateJson = R"({"u/i/264/linux":true})",
      .id = 1,
      .railExpanded = false,
      .navSyncEnabled = false,
      .themeMode = "light",
      .uiScaleMode = "compact",
      .themeSeed = "#112233",
      .detailViewMode = "terminal",
      .docsEngine = "other",
      .inputAssistMode = "actions",
      .inputAssistLastShownMode = "keyboard",
      .keyboardLanguage = "japanese",
      .appLanguage = "fr",
      .terminalControlsJson = R"({"clusterBottom":12})",
      .terminalFontFamily = "Stored Mono",
      .terminalFontSize = 17.5,
      .razuLayoutDefault = "listOnly",
      .razuLeftWidth = 250.0,
      .detailFocus = true,
      .razuLeftWidthBeforeFocus = 260.0,
      .listFocus = true,
      .razuRightWidthBeforeFocus = 270.0,
      .composerFoldersExpanded = true,
      .navRailWidth = 120.0,
      .browserHostRouteMode = "direct",
      .displayWindowJson = R"({"mode":"theatre"})",
      .macDockExpanded = false,
      .lastWebUrl = "http://stored.example/",
      .lastWebHostId = "stored-host",
      .browserDownloadDestination = "/stored/downloads",
      .quoteIncludeSourcePath = false,
      .webAddressSyncEnabled = false,
      .webBrowserOpen = true,
      .webBrowserFullscreen = true,
      .browserTabStripExpanded = false,
      .adBlockEnabled = false,
      .sessionAutoCleanupEnabled = false,
      .projectFileSortMode = "a_to_z",
      .alwaysShowToolCategoriesJson = R"(["bash"])",
      .chatBriefReplyLines = 4,
      .chatBriefReplyHeight = 140,
      .ideasCollapsed = true,
      .chatBriefView = true,
      .chatBriefScrollHints = 2,
      .narrowSwipeHintDismissals = 2,
      .backToSessionHints = 1,
      .screenAccessDefaultsJson = R"({"local":true})",
      .updateDismissedBuild = 250,
      .releaseLineBeta = true,
      .releaseNotesShowAll = true,
      .notificationPromptShown = true,
      .flowId = "stored-flow",
      .hostReadyReportedAt = Instant::fromSecondsSinceEpoch(1700000000),
      .notificationReprompted = true,
      .pendingAddProjects = true,
  };
}

class DevicePreferenceQueriesTest : public test::DatabaseTest {
 protected:
  // Beside the fixture's file, for the tests that open a database of their own.
  std::filesystem::path file() const { return directory_ / "data" / AppDatabase::fileName; }

  // Writes the complete row, id included, without going through a setter, so that the setter under
  // test meets an existing row.
  void insertRow(AppDatabase& database, const DevicePreference& row) {
    run(database.store().insert(database.devicePreferences(), row));
  }
  // Selects without a filter, so a stray second row shows up, which devicePreferencesRow() with
  // its single result could not reveal.
  std::vector<DevicePreference> allRows(AppDatabase& database) {
    return run(database.store().select(database.devicePreferences()));
  }
  // A file at schema version 90 whose device_preferences holds `rows`.
  template <class Rows>
  void writeOldFile(const std::filesystem::path& path, const Rows& rows) {
    // Used only for its list of tables. The file therefore gets the present tables and differs
    // from a new one by its version number, which is what makes an upgrade run. The callback below
    // holds a reference to this object, so it is declared before the store and outlives it.
    AppDatabaseBase schema;
    MigrationStrategy strategy;
    strategy.onCreate = [&schema](SqlStore& store) { return store.createAll(schema.allSchemaEntities()); };
    // 90 is just below the 91 that UpgradingDatabase::runUpgrade compares with, so opening the
    // file later takes the folding path.
    SqlStore old(path, 90, strategy);
    for (const auto& row : rows) {
      // A missing claimedPrompts is bound as SQL NULL and not as an empty text, since the merge
      // treats a row without a map differently from one with unreadable text.
      std::vector<SqlValue> values = {SqlValue(row.id), SqlValue(row.themeMode),
                                      row.claimedPrompts ? SqlValue(*row.claimedPrompts) : SqlValue()};
      // Raw SQL can store several rows under chosen ids, which the setters cannot, as they work on
      // row one. Columns not named here take their defaults.
      run(old.customStatement(
          "INSERT INTO device_preferences (id, theme_mode, connection_telemetry_prompt_state_json) VALUES (?, ?, ?)",
          std::move(values)));
    }
    // Closed before UpgradingDatabase opens the same path, so that two stores never hold the file
    // at once.
    run(old.close());
  }
};

// Collects what a stream delivers.
template <class T>
struct Recorded {
  std::vector<T> values;
  std::vector<std::string> errors;
  // Declared last and so destroyed first, before the two lists that its callbacks write to.
  StreamSubscription subscription;

  // The callbacks capture this, so a Recorded has to stay where it was constructed. In a copy or a
  // moved object they would still write to the old one. The tests keep each as a local variable.
  explicit Recorded(const Stream<T>& stream) {
    subscription = stream.listen([this](const T& value) { values.push_back(value); },
                                 [this](std::exception_ptr error) { errors.push_back(describeError(error)); });
  }
};

TEST_F(DevicePreferenceQueriesTest, a_new_database_reads_no_row_until_the_first_write_creates_row_one) {
  // Reading must not create the row: the watch below still starts with an empty value.
  EXPECT_EQ(run(database().devicePreferencesRow()), std::nullopt);
  Recorded<std::optional<DevicePreference>> watched(database().watchDevicePreferences());
  Recorded<bool> pending(database().watchPendingAddProjects());
  ASSERT_TRUE(runUntil([&] { return watched.values.size() == 1 && pending.values.size() == 1; }));
  EXPECT_EQ(watched.values[0], std::nullopt);
  // Without a row the flag still reads as its default, false, while the row as a whole reads as
  // empty.
  EXPECT_EQ(pending.values, std::vector<bool>{false});

  run(database().setNarrowSwipeHintDismissals(1));
  ASSERT_TRUE(runUntil([&] { return watched.values.size() == 2; }));
  // One setter call creates the complete row: narrowSwipeHintDismissals is 1 and the other columns
  // hold their defaults.
  auto expected = defaultRow();
  expected.narrowSwipeHintDismissals = 1;
  EXPECT_EQ(watched.values[1], expected);
  EXPECT_EQ(run(database().devicePreferencesRow()), expected);
  EXPECT_EQ(allRows(database()).size(), 1u);
}

// The generated setters take what callers were written against: null only
// where a column's setter always took it, and nothing for a fixed value. A
// wider parameter would still pass every write below.
template <class Setter, class... Arguments>
constexpr bool accepts = std::is_invocable_v<Setter, AppDatabase&, Arguments...>;
// The database comes first because std::is_invocable passes it as the object for the member
// pointer. Overloading one of these setters would make its address ambiguous here and stop the
// build.
static_assert(accepts<decltype(&AppDatabase::setNavRailWidth), std::nullopt_t>);
static_assert(!accepts<decltype(&AppDatabase::setRazuLeftWidth), std::nullopt_t>);
static_assert(accepts<decltype(&AppDatabase::setRazuLeftWidth), double>);
static_assert(!accepts<decltype(&AppDatabase::setThemeMode), std::nullopt_t>);
// Takes no value: its entry in setterCases expects it to write false.
static_assert(accepts<decltype(&AppDatabase::setRailExpanded)>);
static_assert(!accepts<decltype(&AppDatabase::setRailExpanded), bool>);

// One preference write, generated setter or hand-written: what it calls and
// what it changes in the row.
struct SetterCase {
  const char* name;
  // The database comes in as an argument, so the list of cases can be built without one and used
  // again for each pass.
  std::function<Task<void>(AppDatabase&)> write;
  // Makes the same change to the expected row. It has to name each column that the setter touches,
  // because whole rows are compared.
  std::function<void(DevicePreference&)> change;
};

std::vector<SetterCase> setterCases() {
  // Cases that pass null matter in both passes: over storedRow they have to clear a value that is
  // set, and on an empty table they still have to create row one.
  return {
      {"setNavSyncEnabled", [](AppDatabase& d) { return d.setNavSyncEnabled(false); },
       [](DevicePreference& r) { r.navSyncEnabled = false; }},
      {"setRailExpanded", [](AppDatabase& d) { return d.setRailExpanded(); },
       [](DevicePreference& r) { r.railExpanded = false; }},
      {"setRazuLeftWidth", [](AppDatabase& d) { return d.setRazuLeftWidth(333.5); },
       [](DevicePreference& r) { r.razuLeftWidth = 333.5; }},
      {"setRazuLayoutDefault", [](AppDatabase& d) { return d.setRazuLayoutDefault("terminalOnly"); },
       [](DevicePreference& r) { r.razuLayoutDefault = "terminalOnly"; }},
      {"setNavRailWidth with a width", [](AppDatabase& d) { return d.setNavRailWidth(140.0); },
       [](DevicePreference& r) { r.navRailWidth = 140.0; }},
      {"setNavRailWidth with null", [](AppDatabase& d) { return d.setNavRailWidth(std::nullopt); },
       [](DevicePreference& r) { r.navRailWidth = std::nullopt; }},
      {"setPendingAddProjects", [](AppDatabase& d) { return d.setPendingAddProjects(); },
       [](DevicePreference& r) { r.pendingAddProjects = false; }},
      {"setChatBriefReplyHeight", [](AppDatabase& d) { return d.setChatBriefReplyHeight(151); },
       [](DevicePreference& r) { r.chatBriefReplyHeight = 151; }},
      {"setChatBriefScrollHints", [](AppDatabase& d) { return d.setChatBriefScrollHints(5); },
       [](DevicePreference& r) { r.chatBriefScrollHints = 5; }},
      {"setBackToSessionHints", [](AppDatabase& d) { return d.setBackToSessionHints(3); },
       [](DevicePreference& r) { r.backToSessionHints = 3; }},
      {"setNarrowSwipeHintDismissals", [](AppDatabase& d) { return d.setNarrowSwipeHintDismissals(7); },
       [](DevicePreference& r) { r.narrowSwipeHintDismissals = 7; }},
      {"setUpdateDismissedBuild", [](AppDatabase& d) { return d.setUpdateDismissedBuild(264); },
       [](DevicePreference& r) { r.updateDismissedBuild = 264; }},
      {"setHostReadyReportedAt",
       [](AppDatabase& d) { return d.setHostReadyReportedAt(Instant::fromSecondsSinceEpoch(1800000000, true)); },
       // Stored as whole seconds; read back as local time.
       [](DevicePreference& r) { r.hostReadyReportedAt = Instant::fromSecondsSinceEpoch(1800000000); }},
      {"setHostReadyReportedAt with null", [](AppDatabase& d) { return d.setHostReadyReportedAt(std::nullopt); },
       [](DevicePreference& r) { r.hostReadyReportedAt = std::nullopt; }},
      {"setDetailViewMode", [](AppDatabase& d) { return d.setDetailViewMode("terminal"); },
       [](DevicePreference& r) { r.detailViewMode = "terminal"; }},
      {"setThemeSeed", [](AppDatabase& d) { return d.setThemeSeed("#C2185B"); },
       [](DevicePreference& r) { r.themeSeed = "#C2185B"; }},
      {"setUiScaleMode", [](AppDatabase& d) { return d.setUiScaleMode("large"); },
       [](DevicePreference& r) { r.uiScaleMode = "large"; }},
      {"setThemeMode", [](AppDatabase& d) { return d.setThemeMode("dark"); },
       [](DevicePreference& r) { r.themeMode = "dark"; }},
      {"setBrowserHostRouteMode", [](AppDatabase& d) { return d.setBrowserHostRouteMode("viaHost"); },
       [](DevicePreference& r) { r.browserHostRouteMode = "viaHost"; }},
      {"setScreenAccessDefaultsJson", [](AppDatabase& d) { return d.setScreenAccessDefaultsJson(R"({"h":false})"); },
       [](DevicePreference& r) { r.screenAccessDefaultsJson = R"({"h":false})"; }},
      {"setTerminalFontFamily", [](AppDatabase& d) { return d.setTerminalFontFamily("Symbols Nerd Font Mono"); },
       [](DevicePreference& r) { r.terminalFontFamily = "Symbols Nerd Font Mono"; }},
      {"setTerminalFontFamily with null", [](AppDatabase& d) { return d.setTerminalFontFamily(std::nullopt); },
       [](DevicePreference& r) { r.terminalFontFamily = std::nullopt; }},
      {"setAppLanguage", [](AppDatabase& d) { return d.setAppLanguage("pt-BR"); },
       [](DevicePreference& r) { r.appLanguage = "pt-BR"; }},
      {"setProjectFileSortMode", [](AppDatabase& d) { return d.setProjectFileSortMode(std::nullopt); },
       [](DevicePreference& r) { r.projectFileSortMode = std::nullopt; }},
      {"setProjectFileSortMode by name", [](AppDatabase& d) { return d.setProjectFileSortMode("a_to_z"); },
       [](DevicePreference& r) { r.projectFileSortMode = "a_to_z"; }},
      {"setTerminalControlsJson", [](AppDatabase& d) { return d.setTerminalControlsJson(R"({"clusterBottom":50})"); },
       [](DevicePreference& r) { r.terminalControlsJson = R"({"clusterBottom":50})"; }},
      {"setKeyboardLanguage", [](AppDatabase& d) { return d.setKeyboardLanguage("chinese"); },
       [](DevicePreference& r) { r.keyboardLanguage = "chinese"; }},
      {"setAlwaysShowToolCategoriesJson", [](AppDatabase& d) { return d.setAlwaysShowToolCategoriesJson("[]"); },
       [](DevicePreference& r) { r.alwaysShowToolCategoriesJson = "[]"; }},
      {"setDisplayWindowJson", [](AppDatabase& d) { return d.setDisplayWindowJson(R"({"mode":"mini"})"); },
       [](DevicePreference& r) { r.displayWindowJson = R"({"mode":"mini"})"; }},
      {"setDisplayWindowJson with null", [](AppDatabase& d) { return d.setDisplayWindowJson(std::nullopt); },
       [](DevicePreference& r) { r.displayWindowJson = std::nullopt; }},
      {"setMacDockExpanded", [](AppDatabase& d) { return d.setMacDockExpanded(false); },
       [](DevicePreference& r) { r.macDockExpanded = false; }},
      {"setSessionAutoCleanupEnabled", [](AppDatabase& d) { return d.setSessionAutoCleanupEnabled(false); },
       [](DevicePreference& r) { r.sessionAutoCleanupEnabled = false; }},
      {"setReleaseNotesShowAll", [](AppDatabase& d) { return d.setReleaseNotesShowAll(true); },
       [](DevicePreference& r) { r.releaseNotesShowAll = true; }},
      {"setBrowserTabStripExpanded", [](AppDatabase& d) { return d.setBrowserTabStripExpanded(false); },
       [](DevicePreference& r) { r.browserTabStripExpanded = false; }},
      {"setQuoteIncludeSourcePath", [](AppDatabase& d) { return d.setQuoteIncludeSourcePath(false); },
       [](DevicePreference& r) { r.quoteIncludeSourcePath = false; }},
      {"setChatBriefView", [](AppDatabase& d) { return d.setChatBriefView(true); },
       [](DevicePreference& r) { r.chatBriefView = true; }},
      {"setComposerFoldersExpanded", [](AppDatabase& d) { return d.setComposerFoldersExpanded(true); },
       [](DevicePreference& r) { r.composerFoldersExpanded = true; }},
      {"setIdeasCollapsed", [](AppDatabase& d) { return d.setIdeasCollapsed(true); },
       [](DevicePreference& r) { r.ideasCollapsed = true; }},
      {"setWebAddressSyncEnabled", [](AppDatabase& d) { return d.setWebAddressSyncEnabled(false); },
       [](DevicePreference& r) { r.webAddressSyncEnabled = false; }},
      {"setAdBlockEnabled", [](AppDatabase& d) { return d.setAdBlockEnabled(false); },
       [](DevicePreference& r) { r.adBlockEnabled = false; }},
      {"setTerminalFontSize", [](AppDatabase& d) { return d.setTerminalFontSize(21.0); },
       [](DevicePreference& r) { r.terminalFontSize = 21.0; }},
      {"setLastWebUrl with a host", [](AppDatabase& d) { return d.setLastWebUrl("http://10.0.0.2:3000/", "host-a"); },
       [](DevicePreference& r) {
         // The address and its host are written by one call, so the pair cannot end up half old
         // and half new.
         r.lastWebUrl = "http://10.0.0.2:3000/";
         r.lastWebHostId = "host-a";
       }},
      {"setLastWebUrl without a host clears the stored host",
       [](AppDatabase& d) { return d.setLastWebUrl("https://example.org/", std::nullopt); },
       [](DevicePreference& r) {
         // Passing no host writes null. If the column were left alone, "stored-host" would remain
         // beside an address it does not belong to.
         r.lastWebUrl = "https://example.org/";
         r.lastWebHostId = std::nullopt;
       }},
      {"setWebBrowserPresentation with only open",
       [](AppDatabase& d) { return d.setWebBrowserPresentation(false, std::nullopt); },
       [](DevicePreference& r) { r.webBrowserOpen = false; }},
      {"setWebBrowserPresentation with only fullscreen",
       [](AppDatabase& d) { return d.setWebBrowserPresentation(std::nullopt, false); },
       [](DevicePreference& r) { r.webBrowserFullscreen = false; }},
      {"setWebBrowserPresentation with both", [](AppDatabase& d) { return d.setWebBrowserPresentation(true, false); },
       [](DevicePreference& r) {
         // An absent argument leaves its column alone, as the two cases above show; here both are
         // present and both columns are written.
         r.webBrowserOpen = true;
         r.webBrowserFullscreen = false;
       }},
      {"setInputAssistMode", [](AppDatabase& d) { return d.setInputAssistMode("keys", "actions"); },
       [](DevicePreference& r) {
         // The first argument goes to inputAssistMode and the second to inputAssistLastShownMode.
         // Both are text, so swapping them would still compile; the two different values make it
         // show.
         r.inputAssistMode = "keys";
         r.inputAssistLastShownMode = "actions";
       }},
      {"setListFocus entering", [](AppDatabase& d) { return d.setListFocus(true, 420.0); },
       [](DevicePreference& r) {
         // The two focus modes exclude each other, so entering one ends the other. Over storedRow,
         // detailFocus goes from true to false and the remembered right width from 270 to 420.
         r.listFocus = true;
         r.detailFocus = false;
         r.razuRightWidthBeforeFocus = 420.0;
       }},
      {"setListFocus leaving leaves detail focus alone",
       [](AppDatabase& d) { return d.setListFocus(false, std::nullopt); },
       [](DevicePreference& r) {
         // Leaving resets only the flag and width of this mode. Over storedRow, detailFocus stays
         // true and the remembered left width stays 260.
         r.listFocus = false;
         r.razuRightWidthBeforeFocus = std::nullopt;
       }},
      {"setDetailFocus entering", [](AppDatabase& d) { return d.setDetailFocus(true, 300.0); },
       [](DevicePreference& r) {
         // The counterpart for the left width: over storedRow it goes from 260 to 300, while the
         // remembered right width keeps its 270.
         r.detailFocus = true;
         r.listFocus = false;
         r.razuLeftWidthBeforeFocus = 300.0;
       }},
      {"setDetailFocus leaving forgets the width and leaves list focus alone",
       [](AppDatabase& d) { return d.setDetailFocus(false, 300.0); },
       [](DevicePreference& r) {
         // The 300 passed along is not stored: leaving sets the width to null even when a width is
         // given.
         r.detailFocus = false;
         r.razuLeftWidthBeforeFocus = std::nullopt;
       }},
  };
}

TEST_F(DevicePreferenceQueriesTest, every_setter_writes_only_its_own_columns_of_row_one) {
  for (const auto& c : setterCases()) {
    SCOPED_TRACE(c.name);
    // The empty table shows that a setter creates row one, the stored row that it updates in
    // place. Both are needed, because a value equal to one starting state would hide a setter that
    // does nothing.
    for (bool rowExists : {false, true}) {
      SCOPED_TRACE(rowExists ? "over a stored row" : "on an empty table");
      // The previous pass left its row behind, and inserting id 1 again would collide with it.
      run(database().store().deleteWhere(database().devicePreferences(), Query()));
      auto expected = rowExists ? storedRow() : defaultRow();
      if (rowExists) insertRow(database(), expected);

      // The setter and the change work on separate copies of the same start. With setThemeSeed
      // over a stored row, both turn "#112233" into "#C2185B" and leave the other columns as
      // stored.
      run(c.write(database()));
      c.change(expected);
      // Comparing the whole table also catches a second row or an id other than 1.
      EXPECT_EQ(allRows(database()), std::vector<DevicePreference>{expected});
    }
  }
}

TEST_F(DevicePreferenceQueriesTest, setters_issued_back_to_back_both_take_effect) {
  // All three are started on an empty table before any is awaited, so each may find no row one. If
  // a setter wrote back a whole row read before the others finished, it would undo their columns.
  auto theme = database().setThemeMode("dark").start();
  auto seed = database().setThemeSeed("#112233").start();
  auto focus = database().setListFocus(true, 400.0).start();
  await(theme);
  await(seed);
  await(focus);
  auto row = run(database().devicePreferencesRow());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->themeMode, "dark");
  EXPECT_EQ(row->themeSeed, "#112233");
  EXPECT_TRUE(row->listFocus);
  EXPECT_EQ(row->razuRightWidthBeforeFocus, 400.0);
}

TEST_F(DevicePreferenceQueriesTest, the_watch_emits_after_every_change_of_the_table) {
  Recorded<std::optional<DevicePreference>> watched(database().watchDevicePreferences());
  Recorded<bool> pending(database().watchPendingAddProjects());
  ASSERT_TRUE(runUntil([&] { return watched.values.size() == 1 && pending.values.size() == 1; }));

  // A raw update from elsewhere reaches the watch as well as the setters do.
  run(database().store().customStatement("INSERT INTO device_preferences (pending_add_projects) VALUES (1)", {},
                                         {"device_preferences"}));
  // The last argument above names the changed table, which is how the watches learn of a raw
  // statement. The inserted row gives no id and still serves as row one for the setter below.
  ASSERT_TRUE(runUntil([&] { return pending.values.size() == 2; }));
  run(database().setPendingAddProjects());
  ASSERT_TRUE(runUntil([&] { return pending.values.size() == 3; }));
  EXPECT_EQ(pending.values, (std::vector<bool>{false, true, false}));
  // One delivery for the start and one for each of the two changes: no row, then the flag set,
  // then the flag cleared.
  ASSERT_EQ(watched.values.size(), 3u);
  EXPECT_TRUE(watched.values[1]->pendingAddProjects);
  EXPECT_FALSE(watched.values[2]->pendingAddProjects);
  EXPECT_TRUE(watched.errors.empty());
}

// A store whose schema repair takes five seconds.
class SlowStartDatabase : public AppDatabase {
 public:
  // DeferStart leaves starting to this constructor. While the base constructor runs, a virtual
  // call would still reach the base version of selfHealSchema and the delay would never happen.
  explicit SlowStartDatabase(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }

 protected:
  Task<void> selfHealSchema() override { co_await sleep(seconds(5)); }
};

TEST_F(DevicePreferenceQueriesTest, reads_writes_and_the_watch_wait_for_readiness) {
  SlowStartDatabase database(file());
  // Started without being awaited, since waiting here would also wait for readiness and the state
  // before it could not be checked.
  auto write = database.setThemeMode("dark").start();
  auto read = database.devicePreferencesRow().start();
  Recorded<std::optional<DevicePreference>> watched(database.watchDevicePreferences());
  // A statement issued after them has run; so would they, had they not waited.
  run(database.store().customSelect("SELECT 1"));
  runUntilIdle();
  // Fatal on failure, because the checks that follow mean nothing once the database is ready.
  ASSERT_FALSE(database.ready().isCompleted());
  EXPECT_FALSE(write.isCompleted());
  EXPECT_FALSE(read.isCompleted());
  EXPECT_TRUE(watched.values.empty());

  await(database.ready());
  await(write);
  // The write was issued before the watch, so the first value delivered already holds the dark
  // theme and is not an empty one.
  ASSERT_TRUE(runUntil([&] { return !watched.values.empty(); }));
  ASSERT_TRUE(watched.values[0]);
  EXPECT_EQ(watched.values[0]->themeMode, "dark") << "the watch starts only after readiness";
  // This database is a local of the test, so it is closed here, while tasks can still be run.
  run(database.close());
}

TEST_F(DevicePreferenceQueriesTest, a_store_that_cannot_open_fails_reads_and_writes_and_the_watch_reports_it) {
  std::filesystem::create_directories(file());  // a directory where the file should be
  AppDatabase database(file());
  // ready() completes even though the store could not open. The failure comes out of the later
  // calls instead, so waiting here neither hangs nor throws.
  await(database.ready());
  EXPECT_THROW(run(database.setThemeMode("dark")), PlatformError);
  EXPECT_THROW(run(database.devicePreferencesRow()), PlatformError);
  // A watch has no caller to throw to, so the failure arrives through its error callback and no
  // value is delivered.
  Recorded<std::optional<DevicePreference>> watched(database.watchDevicePreferences());
  ASSERT_TRUE(runUntil([&] { return !watched.errors.empty(); }));
  EXPECT_TRUE(watched.values.empty());
}

// ---- Folding the rows of files older than schema version 91

// A store whose upgrade does what the real one does for device_preferences.
class UpgradingDatabase : public AppDatabase {
 public:
  // Started from here, as in SlowStartDatabase, so that the override of runUpgrade is the one
  // called.
  explicit UpgradingDatabase(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }

 protected:
  // fromVersion is the version found in the file. writeOldFile stores 90, so the condition holds
  // and the rows are folded.
  Task<void> runUpgrade(int fromVersion, int) override {
    if (fromVersion < 91) co_await collapseDevicePreferencesRows();
  }
};

struct StoredRow {
  std::int64_t id;
  std::string themeMode;
  // Goes into connection_telemetry_prompt_state_json as it stands, so it may hold text that is not
  // valid JSON. Without a value the column is NULL.
  std::optional<std::string> claimedPrompts;
};

TEST_F(DevicePreferenceQueriesTest, upgrading_an_old_file_folds_its_rows_into_row_one) {
  struct Case {
    const char* name;
    std::vector<StoredRow> rows;
    std::string themeMode;
    std::optional<std::string> claimedPrompts;
  };
  // Rows count in order of id. The lowest supplies the row that is kept, and the maps merge
  // upwards: in the second case k is false in row 1 and true in row 4, so true wins and keeps its
  // place before c. A text that is no object ends the merge and replaces what was gathered: in the
  // third case the map of row 3 gives way to "[true]" and row 6 adds nothing.
  const std::vector<Case> cases = {
      {"no row 1: the smallest id becomes row 1 and the maps merge",
       {{3, "dark", R"({"a":true})"}, {5, "light", R"({"b":true})"}},
       "dark",
       R"({"a":true,"b":true})"},
      {"a later row's key replaces an earlier one's; rows without a map are skipped",
       {{1, "light", R"({"a":true,"k":false})"}, {2, "dark", std::nullopt}, {4, "system", R"({"k":true,"c":true})"}},
       "light",
       R"({"a":true,"k":true,"c":true})"},
      {"a text that is not a JSON object ends the merge and is kept unchanged",
       {{3, "dark", R"({"a":true})"}, {5, "light", "[true]"}, {6, "light", R"({"c":true})"}},
       "dark",
       "[true]"},
      {"text that is not JSON is kept unchanged", {{3, "dark", R"({"a":true})"}, {5, "light", "{broken"}}, "dark",
       "{broken"},
      {"no maps at all", {{7, "dark", std::nullopt}, {9, "light", std::nullopt}}, "dark", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no case opens the file of another. It is declared
    // before the database and therefore outlives it.
    test::TempDir directory;
    auto path = directory / AppDatabase::fileName;
    writeOldFile(path, c.rows);

    UpgradingDatabase database(path);
    // Folding is part of opening, so the rows may be read only after this.
    await(database.ready());
    auto rows = allRows(database);
    // Fatal on failure, since rows[0] is read next.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].themeMode, c.themeMode) << "row 1 keeps the values of the row it came from";
    // Compared as text, so the order of the keys and the spacing count as well as the values.
    EXPECT_EQ(rows[0].connectionTelemetryPromptStateJson, c.claimedPrompts);
    run(database.close());
  }
}

}  // namespace
}  // namespace vessa
