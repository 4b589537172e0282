/*
 * Replays what a provider would deliver to a folder list and checks what the list then shows. A
 * `LevelListModel` observes listings, loads and errors together with the limit they were asked at,
 * and its view turns the last good listing into rows. Row 0 is drawn at the bottom, so expected
 * orders read from the bottom up, and the extra rows come after the entries. The model also keeps
 * state between views: whether the user scrolled, which icons were asked for and which bundles are
 * being opened. The last tests cover how a single entry looks and what a tap on it does.
 */
#include "state/files/level_list_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/files/file_row_look.h"
#include "state/kit/file_type_icon.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using Listing = AsyncValue<ProjectDirectoryListing>;

// Builds an entry directly under `/w`, so a test about another folder has to set the path itself.
// The size is left unset; tests that show one add it afterwards.
ProjectFileEntry entry(std::string name, ProjectFileKind kind, std::int64_t modifiedSeconds, bool readable = true) {
  ProjectFileEntry made;
  // Has to come before the next line, which moves `name` away.
  made.path = "/w/" + name;
  made.name = std::move(name);
  made.kind = kind;
  made.modifiedAt = Instant::fromSecondsSinceEpoch(modifiedSeconds);
  made.readable = readable;
  return made;
}

// Two folders and two files, each name's freshness unlike its name order.
ProjectDirectoryListing folder(bool hasMore = false) {
  // From freshest to oldest this is `c.txt` 40, `b-dir` 30, `d.txt` 20, `a-dir` 10. Folders and
  // files alternate, so a sort that put folders first would show up in the freshness cases.
  return ProjectDirectoryListing{"/w",
                                 {entry("b-dir", ProjectFileKind::dir, 30), entry("a-dir", ProjectFileKind::dir, 10),
                                  entry("c.txt", ProjectFileKind::file, 40), entry("d.txt", ProjectFileKind::file, 20)},
                                 hasMore};
}

// An error that isn't a `ProjectDirectoryException`, for failures that say nothing about the
// folder itself.
std::exception_ptr hostAway() { return std::make_exception_ptr(StateError("Host not connected")); }

std::vector<std::string> names(const LevelListView& view) {
  std::vector<std::string> shown;
  for (const auto& each : view.entries) shown.push_back(each.name);
  return shown;
}

// What the provider hands the list, in order, at the limit given.
struct Step {
  Listing state;
  // Most steps leave the limit alone; the load-more cases raise it to 1000 to stand for a list
  // that has been grown.
  std::int64_t limit = 500;
};

TEST(LevelListModel, shows_the_last_listing_through_reloads_and_failures) {
  const auto loaded = Listing::data(folder());
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool directoriesOnly = false;
    LevelListBody body;
    std::vector<std::string> entries;
    bool refreshFailed = false;
  };
  // An error before the first listing takes over the whole body, while one after a listing only
  // sets `refreshFailed`, even if that listing was empty. The folders-only filter counts before
  // the body is chosen, so a folder holding nothing but files is shown as empty.
  const std::vector<Case> cases = {
      {"first load", {{Listing::loading()}}, false, LevelListBody::spinner, {}},
      {"first load failed", {{Listing::error(hostAway())}}, false, LevelListBody::error, {}},
      // Index 0 is drawn at the bottom: the freshest there, the oldest on top.
      {"loaded", {{loaded}}, false, LevelListBody::list, {"c.txt", "b-dir", "d.txt", "a-dir"}},
      {"reloading keeps it", {{loaded}, {Listing::loading()}}, false, LevelListBody::list,
       {"c.txt", "b-dir", "d.txt", "a-dir"}},
      {"a failed refresh keeps it and says so", {{loaded}, {Listing::error(hostAway())}}, false, LevelListBody::list,
       {"c.txt", "b-dir", "d.txt", "a-dir"}, true},
      {"folders only", {{loaded}}, true, LevelListBody::list, {"b-dir", "a-dir"}},
      {"empty", {{Listing::data(ProjectDirectoryListing{"/w", {}, false})}}, false, LevelListBody::empty, {}},
      {"empty, then a failed refresh",
       {{Listing::data(ProjectDirectoryListing{"/w", {}, false})}, {Listing::error(hostAway())}}, false,
       LevelListBody::empty, {}, true},
      {"only files, folders only",
       {{Listing::data(ProjectDirectoryListing{"/w", {entry("c.txt", ProjectFileKind::file, 40)}, false})}}, true,
       LevelListBody::empty, {}},
  };
  for (const auto& c : cases) {
    LevelListModel model({"box", "/w", false}, {.directoriesOnly = c.directoriesOnly});
    for (const auto& step : c.steps) model.observe(step.state, step.limit);
    const auto view = model.view(std::nullopt);
    EXPECT_EQ(view.body, c.body) << c.name;
    EXPECT_EQ(names(view), c.entries) << c.name;
    EXPECT_EQ(view.refreshFailed, c.refreshFailed) << c.name;
    // A failed refresh takes a row of its own: four entries make 5 items, and an empty folder
    // makes 1.
    EXPECT_EQ(view.itemCount(), static_cast<int>(c.entries.size()) + (c.refreshFailed ? 1 : 0)) << c.name;
  }
}

// One model serves all the cases, as the mode is given to `view` and not stored with the listing.
// With `a_to_z` the rows from the bottom are `d.txt`, `c.txt`, `b-dir`, `a-dir`, so from the top
// the folders lead and the names ascend. No preference sorts as freshness does.
TEST(LevelListModel, the_sort_preference_orders_folders_first_from_a_to_z_read_from_the_top) {
  LevelListModel model({"box", "/w", false}, {});
  model.observe(Listing::data(folder()), 500);
  struct Case {
    std::optional<std::string> mode;
    std::vector<std::string> bottomUp;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"c.txt", "b-dir", "d.txt", "a-dir"}},
      {"freshness", {"c.txt", "b-dir", "d.txt", "a-dir"}},
      {"a_to_z", {"d.txt", "c.txt", "b-dir", "a-dir"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(model.view(c.mode)), c.bottomUp) << c.mode.value_or("none");
}

TEST(LevelListModel, the_extra_rows_follow_the_entries_so_they_sit_on_top) {
  LevelListModel model({"box", "/w", false}, {});
  model.observe(Listing::data(folder(true)), 500);
  // The error comes after a good listing, so the entries and their load-more row remain and the
  // failure row is added. Entries take rows 0 to 3, load more is 4 and the failure is 5.
  model.observe(Listing::error(hostAway()), 500);
  const auto view = model.view(std::nullopt);
  ASSERT_EQ(view.itemCount(), 6);
  EXPECT_EQ(view.kindAt(3), LevelListRowKind::entry);
  EXPECT_EQ(view.kindAt(4), LevelListRowKind::loadMore);
  EXPECT_EQ(view.kindAt(5), LevelListRowKind::refreshFailed);
  EXPECT_FALSE(view.loadingMore);
}

TEST(LevelListModel, load_more_grows_a_current_listing_and_refetches_a_grown_one_that_did_not_arrive) {
  const auto loaded = Listing::data(folder(true));
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool scrolled;
    bool loadingMore;
    LoadMoreTap tap;
    bool growsWhenBuilt;
  };
  // The listing in hand came at limit 500. While 1000 is loading a tap does nothing, and after it
  // failed a tap fetches again instead of growing further. Growing without a tap takes both a
  // scroll by the user and a listing that arrived for the current limit.
  const std::vector<Case> cases = {
      {"shown and current", {{loaded}}, false, false, LoadMoreTap::grow, false},
      {"scrolled up to it", {{loaded}}, true, false, LoadMoreTap::grow, true},
      {"the grown limit loading", {{loaded}, {Listing::loading(), 1000}}, true, true, LoadMoreTap::none, false},
      {"the grown limit failed",
       {{loaded}, {Listing::loading(), 1000}, {Listing::error(hostAway()), 1000}},
       true, false, LoadMoreTap::revalidate, false},
      {"the grown limit arrived", {{loaded}, {Listing::loading(), 1000}, {Listing::data(folder(true)), 1000}}, true,
       false, LoadMoreTap::grow, true},
  };
  for (const auto& c : cases) {
    LevelListModel model({"box", "/w", false}, {});
    for (const auto& step : c.steps) model.observe(step.state, step.limit);
    if (c.scrolled) model.scrolled(12);
    const auto view = model.view(std::nullopt);
    // The load-more row stays in each case, also while loading and after a failure, because the
    // last good listing said there was more.
    EXPECT_TRUE(view.loadMore) << c.name;
    EXPECT_EQ(view.loadingMore, c.loadingMore) << c.name;
    EXPECT_EQ(model.loadMoreTap(), c.tap) << c.name;
    EXPECT_EQ(model.growsWhenBuilt(), c.growsWhenBuilt) << c.name;
  }
}

TEST(LevelListModel, only_a_scroll_away_from_the_bottom_counts_as_the_users) {
  LevelListModel model({"box", "/w", false}, {});
  // Offset 0 is the bottom, where row 0 is drawn, so a report of that position alone doesn't count
  // as the user's doing. Even half a pixel away from it does.
  model.scrolled(0);
  EXPECT_FALSE(model.userScrolled());
  model.scrolled(0.5);
  EXPECT_TRUE(model.userScrolled());
}

TEST(LevelListModel, another_folder_starts_afresh_and_another_host_asks_for_icons_again) {
  auto bundle = entry("Safari.app", ProjectFileKind::dir, 5);
  // `entry` would place the bundle under `/w`. The path matters here because icons are asked for
  // and handed back by path.
  bundle.path = "/Applications/Safari.app";
  const std::vector<ProjectFileEntry> sorted{bundle, entry("notes", ProjectFileKind::dir, 4)};
  LevelListModel model({"mac", "/Applications", false}, {.appBundles = true});
  model.observe(Listing::data(folder(true)), 500);
  model.scrolled(40);
  // The plain folder `notes` is left out. Taking the list also marks its paths as asked, which is
  // why the same call returns nothing the second time.
  EXPECT_EQ(model.takeMissingIcons(sorted, {}), (std::vector<std::string>{"/Applications/Safari.app"}));
  EXPECT_TRUE(model.takeMissingIcons(sorted, {}).empty()) << "asked once";

  // The same scope reports no change. A difference in the third field alone is already a new
  // scope, which drops the listing, the limit and the scroll mark but keeps the record of icons
  // asked, as the host is the same.
  EXPECT_FALSE(model.setScope({"mac", "/Applications", false}));
  EXPECT_TRUE(model.setScope({"mac", "/Applications", true}));
  EXPECT_EQ(model.view(std::nullopt).body, LevelListBody::spinner);
  EXPECT_EQ(model.lastLimit(), 0);
  EXPECT_FALSE(model.userScrolled());
  EXPECT_TRUE(model.takeMissingIcons(sorted, {}).empty()) << "the same host";

  // A new host forgets which icons were asked for, since the same path there may be another app.
  EXPECT_TRUE(model.setScope({"other-mac", "/Applications", true}));
  EXPECT_EQ(model.takeMissingIcons(sorted, {}).size(), 1u);
  EXPECT_TRUE(model.takeMissingIcons(sorted, {{"/Applications/Safari.app", {1, 2}}}).empty());
}

// Without `appBundles` in the options a folder named `.app` leads to no icon request, although its
// name fits.
TEST(LevelListModel, icons_are_asked_only_where_bundles_count) {
  auto bundle = entry("Safari.app", ProjectFileKind::dir, 5);
  LevelListModel model({"box", "/w", false}, {});
  EXPECT_TRUE(model.takeMissingIcons({bundle}, {}).empty());
}

// `beginOpening` returns true to the caller that may go ahead and false while that path is still
// being opened. Each success needs its `endOpening`, or the bundle can't be opened again.
TEST(LevelListModel, a_bundle_being_opened_is_not_opened_again) {
  LevelListModel model({"mac", "/Applications", false}, {.appBundles = true});
  EXPECT_TRUE(model.beginOpening("/Applications/Safari.app"));
  EXPECT_FALSE(model.beginOpening("/Applications/Safari.app"));
  EXPECT_TRUE(model.isOpening("/Applications/Safari.app"));
  model.endOpening("/Applications/Safari.app");
  EXPECT_TRUE(model.beginOpening("/Applications/Safari.app"));
}

TEST(LevelListModel, the_error_row_names_what_the_folder_refused) {
  struct Case {
    std::exception_ptr error;
    std::string text;
  };
  // Only a refusal and a missing folder have texts of their own. A malformed answer and errors of
  // other types share the general one.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(ProjectDirectoryException(ProjectDirectoryErrorKind::denied, "/w")),
       "Permission denied. Check folder access."},
      {std::make_exception_ptr(ProjectDirectoryException(ProjectDirectoryErrorKind::cd, "/w")),
       "Folder not found. Go back."},
      {std::make_exception_ptr(ProjectDirectoryException(ProjectDirectoryErrorKind::malformed, "/w")),
       "Couldn't load folder. Try again."},
      {hostAway(), "Couldn't load folder. Try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(levelListErrorText(*test::english, c.error), c.text);
}

TEST(FileRowLook, bundles_are_folders_named_dot_app) {
  struct Case {
    const char* name;
    ProjectFileKind kind;
    bool bundle;
  };
  // The suffix is matched by case and needs something before it, so `Safari.APP` and a bare `.app`
  // are ordinary folders. A link named `x.app` doesn't count either, as the kind has to be a
  // folder.
  const std::vector<Case> cases = {
      {"Safari.app", ProjectFileKind::dir, true}, {"a.app", ProjectFileKind::dir, true},
      {".app", ProjectFileKind::dir, false},      {"Safari.APP", ProjectFileKind::dir, false},
      {"x.app", ProjectFileKind::file, false},    {"x.app", ProjectFileKind::symlink, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isMacAppBundle(entry(c.name, c.kind, 1)), c.bundle) << c.name;
}

TEST(FileRowLook, each_kind_of_entry_shows_and_acts_as_its_kind) {
  // Takes the entry by value and returns the changed copy, so it can wrap a call to `entry` in the
  // table.
  auto sized = [](ProjectFileEntry made, std::int64_t size) {
    made.size = size;
    return made;
  };
  struct Case {
    const char* name;
    ProjectFileEntry entry;
    FileRowFacts facts;
    FileRowLook look;
  };
  // Each look lists just what differs from the defaults. Files and links show their size, 1536
  // bytes being 1.5 * 1024, but a folder doesn't, even with 4096 set. A busy bundle is dimmed yet
  // keeps its tap action, so refusing a second opening is left to `beginOpening`.
  const std::vector<Case> cases = {
      {"file", sized(entry("app.ts", ProjectFileKind::file, 1), 1536), {},
       {.icon = KitIcon::code, .size = "1.5 KB"}},
      {"empty file", entry("notes.md", ProjectFileKind::file, 1), {}, {.icon = fileTypeIcon("notes.md")}},
      {"folder", sized(entry("src", ProjectFileKind::dir, 1), 4096), {}, {.icon = KitIcon::folder, .tap = FileRowTap::enter}},
      {"link", sized(entry("latest", ProjectFileKind::symlink, 1), 12), {},
       {.icon = fileTypeIcon("latest"), .linkGlyph = true, .size = "12 B"}},
      {"unreadable", entry("secret.txt", ProjectFileKind::file, 1, false), {},
       {.icon = fileTypeIcon("secret.txt"), .dimmed = true, .lockGlyph = true}},
      {"selected", entry("a.md", ProjectFileKind::file, 1), {.selected = true},
       {.icon = fileTypeIcon("a.md"), .selected = true}},
      {"bundle", entry("Safari.app", ProjectFileKind::dir, 1), {.isAppBundle = true},
       {.icon = KitIcon::apps, .packageContentsHint = true, .tap = FileRowTap::openBundle, .longPressEnters = true}},
      {"bundle with its icon", entry("Safari.app", ProjectFileKind::dir, 1), {.isAppBundle = true, .hasBundleIcon = true},
       {.icon = KitIcon::apps, .bundleImage = true, .packageContentsHint = true, .tap = FileRowTap::openBundle,
        .longPressEnters = true}},
      {"bundle opening", entry("Safari.app", ProjectFileKind::dir, 1), {.isAppBundle = true, .busy = true},
       {.icon = KitIcon::apps, .dimmed = true, .packageContentsHint = true, .tap = FileRowTap::openBundle,
        .longPressEnters = true}},
  };
  for (const auto& c : cases) EXPECT_EQ(fileRowLook(c.entry, c.facts, "en"), c.look) << c.name;
  // The language changes the decimal sign of the size: the same 1536 bytes read `1.5 KB` in
  // English.
  EXPECT_EQ(fileRowLook(sized(entry("a.bin", ProjectFileKind::file, 1), 1536), {}, "de").size, "1,5 KB");
}

}  // namespace
}  // namespace vessa
