/*
 * Checks the steps that turn text printed by a Mac into a list of applications: search paths and
 * exclusions, metadata records, one entry per bundle identifier, order by last use, and the items
 * of the Dock. The parsers take whole command outputs and skip what they can't use, including the
 * "###" marker lines, instead of failing. Helpers build records briefly and print them as text, so
 * that a mismatch shows as readable lines.
 */
#include "domain/virtual_display/mac_app_catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// Dereferences without a check, so it is meant for valid literals; a malformed one would be
// undefined behaviour and not a test failure.
Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

// Takes the fields in the order of the record: name, path, last use, bundle identifier. An absent
// value and an empty string are different inputs for the identifier.
MacAppInfo app(std::string name, std::string path, std::optional<Instant> lastUsed, std::optional<std::string> id) {
  return {std::move(name), std::move(path), lastUsed, std::move(id)};
}

// One line per record, so a failed comparison points at the record that differs.
std::string describe(const std::vector<MacAppInfo>& apps) {
  std::string text;
  for (const auto& item : apps) text += item.toString() + "\n";
  return text;
}

// The order matters: without headers, a record gets its path by its position in this list.
const std::vector<std::string> threeApps = {"/Applications/Safari.app", "/Applications/Notes.app",
                                            "/System/Applications/TextEdit.app"};

TEST(MacAppsMetadata, records_follow_the_paths_with_or_without_headers) {
  struct Case {
    const char* name;
    const char* output;
    // The paths that were asked for, in the same order as the records. Where the output carries
    // headers this may be empty, since each header names its file.
    std::vector<std::string> paths;
    std::vector<MacAppInfo> apps;
  };
  // Times are converted to UTC: 08:00 at offset −0130 becomes 09:30Z. A missing or empty name
  // falls back to the file name without ".app", and the suffix is also cut from a name that
  // carries it. A dropped record still uses up its path: in the third case Notes keeps the second
  // path and does not slide to the first.
  const std::vector<Case> cases = {
      {"three files, no headers: each identifier stays with its own file",
       "kMDItemCFBundleIdentifier = \"com.apple.Safari\"\n"
       "kMDItemDisplayName        = \"Safari\"\n"
       "kMDItemLastUsedDate       = 2024-05-01 10:22:33 +0000\n"
       "kMDItemCFBundleIdentifier = \"com.apple.Notes\"\n"
       "kMDItemDisplayName        = \"Notes\"\n"
       "kMDItemLastUsedDate       = (null)\n"
       "kMDItemCFBundleIdentifier = \"com.apple.TextEdit\"\n"
       "kMDItemDisplayName        = (null)\n"
       "kMDItemLastUsedDate       = 2024-04-30 08:00:00 -0130\n",
       threeApps,
       {app("Safari", "/Applications/Safari.app", at("2024-05-01T10:22:33Z"), "com.apple.Safari"),
        app("Notes", "/Applications/Notes.app", std::nullopt, "com.apple.Notes"),
        app("TextEdit", "/System/Applications/TextEdit.app", at("2024-04-30T09:30:00Z"), "com.apple.TextEdit")}},
      {"dashed and colon headers, CR LF endings",
       "/Applications/Notes.app -------------\r\n"
       "kMDItemCFBundleIdentifier = \"com.apple.Notes\"\r\n"
       "kMDItemDisplayName = \"Notes.app\"\r\n"
       "kMDItemLastUsedDate = 2024-01-02 03:04:05 +0000\r\n"
       "/Applications/Safari.app:\r\n"
       "kMDItemCFBundleIdentifier = (null)\r\n"
       "kMDItemDisplayName = \"\"\r\n"
       "kMDItemLastUsedDate = (null)\r\n",
       {},
       {app("Notes", "/Applications/Notes.app", at("2024-01-02T03:04:05Z"), "com.apple.Notes"),
        app("Safari", "/Applications/Safari.app", std::nullopt, std::nullopt)}},
      {"a record without its last-used line is dropped",
       "kMDItemCFBundleIdentifier = \"com.apple.Safari\"\n"
       "kMDItemDisplayName = \"Safari\"\n"
       "kMDItemCFBundleIdentifier = \"com.apple.Notes\"\n"
       "kMDItemDisplayName = \"Notes\"\n"
       "kMDItemLastUsedDate = (null)\n",
       {threeApps[0], threeApps[1]},
       {app("Notes", "/Applications/Notes.app", std::nullopt, "com.apple.Notes")}},
      {"a quoted name with an escape JSON does not know loses only its quotes; a bad date gives no time",
       "kMDItemDisplayName = \"Tom\\'s \\u00e9dit\"\n"
       "kMDItemLastUsedDate = yesterday\n",
       {"/Applications/Toms.app"},
       {app("Tom\\'s \\u00e9dit", "/Applications/Toms.app", std::nullopt, std::nullopt)}},
      {"a JSON escape is decoded; a name that is no text falls back to the file",
       "kMDItemDisplayName = \"Caf\\u00e9\"\n"
       "kMDItemLastUsedDate = (null)\n"
       "kMDItemDisplayName = 2048\n"
       "kMDItemLastUsedDate = (null)\n",
       {"/Applications/Cafe.app", "/Applications/Numbers Game.app"},
       {app("Caf\xc3\xa9", "/Applications/Cafe.app", std::nullopt, std::nullopt),
        app("Numbers Game", "/Applications/Numbers Game.app", std::nullopt, std::nullopt)}},
      {"no path known and no header", "kMDItemDisplayName = \"Safari\"\nkMDItemLastUsedDate = (null)\n", {}, {}},
      {"the reduced script's answer", "###EMPTY\n", {}, {}},
  };
  for (const auto& c : cases) {
    // The text comparison comes first for its readable message. The one below it is still needed,
    // as an absent field and the text "null" print alike.
    EXPECT_EQ(describe(parseMacAppsMdls(c.output, c.paths)), describe(c.apps)) << c.name;
    EXPECT_EQ(parseMacAppsMdls(c.output, c.paths), c.apps) << c.name;
  }
}

TEST(MacAppsMetadata, search_paths_are_bundles_each_once_in_the_order_printed) {
  // A lone CR ends a line just as CR LF does, so "Safari.app" after it stands alone and is dropped
  // for having no leading slash. The text file is dropped for its suffix, the repeated path is
  // listed once, and the last line counts without a line end.
  const std::string output =
      "/Applications/Safari.app\r\n/Applications/readme.txt\n\n/Users/me/Applications/Tool.app\r"
      "Safari.app\n/Applications/Safari.app\n/System/Applications/Notes.app";
  EXPECT_EQ(parseMacAppSearchPaths(output),
            (std::vector<std::string>{"/Applications/Safari.app", "/Users/me/Applications/Tool.app",
                                      "/System/Applications/Notes.app"}));
  // A marker line is no bundle path, so a failed search reads as an empty list.
  EXPECT_TRUE(parseMacAppSearchPaths("###ERR:mdfind:1\n").empty());
}

TEST(MacAppsMetadata, exclusions_are_the_nul_separated_bundle_paths) {
  using namespace std::string_literals;
  // The s suffix builds the string with its full length; from a plain literal the text would stop
  // at the first NUL. Names are separated by NUL because a file name may contain a line end.
  const std::string output = "/Applications/Helper.app\0/Applications/Xcode.app/Contents/Agent.app\0junk\0"s;
  EXPECT_EQ(parseMacAppExclusions(output),
            (std::set<std::string>{"/Applications/Helper.app", "/Applications/Xcode.app/Contents/Agent.app"}));
  EXPECT_TRUE(parseMacAppExclusions("###ERR:filter-unavailable\n").empty());
}

TEST(MacAppsDedupe, one_entry_per_identifier_at_its_first_place) {
  const auto yesterday = at("2026-12-31T09:00:00Z");
  const auto lastWeek = at("2026-12-25T09:00:00Z");
  struct Case {
    const char* name;
    std::vector<MacAppInfo> apps;
    std::vector<MacAppInfo> kept;
  };
  // Stands between the two Safari records to show that the kept record takes the place of the
  // first one, even when it came later in the list.
  const auto other = app("Notes", "/Applications/Notes.app", std::nullopt, "com.apple.Notes");
  // Within one identifier the later use wins, and never used loses to any use. Equal uses are
  // decided by the shorter path, then by the path that sorts first, so the outcome does not depend
  // on the input order. An empty identifier counts as none: otherwise unrelated apps without one
  // would collapse into a single entry.
  const std::vector<Case> cases = {
      {"never used, then used yesterday: the used one at the first place",
       {app("Safari", "/Applications/Safari.app", std::nullopt, "com.apple.Safari"), other,
        app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari")},
       {app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari"), other}},
      {"used, then never used: the used one stays",
       {app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari"),
        app("Safari", "/Applications/Safari.app", std::nullopt, "com.apple.Safari")},
       {app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari")}},
      {"both used: the later use",
       {app("Safari", "/Applications/Safari.app", lastWeek, "com.apple.Safari"),
        app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari")},
       {app("Safari", "/Volumes/Old/Safari.app", yesterday, "com.apple.Safari")}},
      {"two never used: the shorter path",
       {app("Safari", "/Volumes/Backup/Safari.app", std::nullopt, "com.apple.Safari"),
        app("Safari", "/Applications/Safari.app", std::nullopt, "com.apple.Safari")},
       {app("Safari", "/Applications/Safari.app", std::nullopt, "com.apple.Safari")}},
      {"same use and length: the path that sorts first",
       {app("B", "/b/Safari.app", yesterday, "com.apple.Safari"),
        app("A", "/a/Safari.app", yesterday, "com.apple.Safari")},
       {app("A", "/a/Safari.app", yesterday, "com.apple.Safari")}},
      {"without an identifier, or with an empty one, all are kept",
       {app("X", "/a/X.app", std::nullopt, std::nullopt), app("X", "/b/X.app", std::nullopt, std::nullopt),
        app("Y", "/a/Y.app", std::nullopt, ""), app("Y", "/b/Y.app", std::nullopt, "")},
       {app("X", "/a/X.app", std::nullopt, std::nullopt), app("X", "/b/X.app", std::nullopt, std::nullopt),
        app("Y", "/a/Y.app", std::nullopt, ""), app("Y", "/b/Y.app", std::nullopt, "")}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(dedupeMacAppsByBundleId(c.apps)), describe(c.kept)) << c.name;
}

TEST(MacAppsSort, never_used_first_then_oldest_to_latest_ties_by_name) {
  const auto early = at("2026-01-01T00:00:00Z");
  const auto late = at("2026-06-01T00:00:00Z");
  // Both pairs of equal rank stand in reverse name order here, so a sort that merely kept the
  // input order would fail.
  const std::vector<MacAppInfo> apps = {
      app("Safari", "/a/Safari.app", late, std::nullopt), app("notes", "/a/notes.app", std::nullopt, std::nullopt),
      app("Mail", "/a/Mail.app", early, std::nullopt), app("Books", "/a/Books.app", std::nullopt, std::nullopt),
      app("Chess", "/a/Chess.app", early, std::nullopt)};
  std::string order;
  // The trailing space after each name is part of the expected text below.
  for (const auto& item : sortMacAppsByLastUsed(apps)) order += item.name + " ";
  EXPECT_EQ(order, "Books notes Chess Mail Safari ");
}

TEST(MacDock, dock_lines_become_items_each_bundle_once) {
  // Fields are separated by tabs: file URL, label, identifier. The closing slash is removed before
  // duplicates are looked for, so both Finder lines are one item. An empty label falls back to the
  // file name, and a missing identifier becomes an empty string. Dropped are the marker, the blank
  // line, the web address, the URL without an absolute path and the line without tabs.
  const std::string output =
      "file:///System/Library/CoreServices/Finder.app\tFinder\tcom.apple.finder\n"
      "file:///Applications/Safari.app/\t\tcom.apple.Safari\n"
      "file:///System/Library/CoreServices/Finder.app/\tFinder\tcom.apple.finder\n"
      "file:///Applications/Visual%20Studio%20Code.app/\t Code \r\n"
      "file:///Applications/Bad%zzName.app/\t\t\n"
      "###ERR:dock-unavailable\n"
      "\n"
      "https://example.com/\tWeb\tx\n"
      "file://relative.app\tRelative\tx\n"
      "file:///Applications/Lonely.app\n";
  // "%20" is decoded, but a path with an invalid escape such as "%zz" is kept as it was written,
  // so the item isn't lost.
  const std::vector<MacDockItem> expected = {
      {"/System/Library/CoreServices/Finder.app", "Finder", "com.apple.finder"},
      {"/Applications/Safari.app", "Safari", "com.apple.Safari"},
      {"/Applications/Visual Studio Code.app", "Code", ""},
      {"/Applications/Bad%zzName.app", "Bad%zzName", ""},
  };
  const auto items = parseMacDockItems(output);
  // Both lists are joined to text, which checks number, order and fields in one comparison.
  std::string text;
  for (const auto& item : items) text += item.toString() + "\n";
  std::string expectedText;
  for (const auto& item : expected) expectedText += item.toString() + "\n";
  EXPECT_EQ(text, expectedText);
}

TEST(MacAppRecords, equal_over_all_four_fields_with_a_readable_text) {
  const auto base = app("Safari", "/Applications/Safari.app", at("2024-05-01T10:22:33Z"), "com.apple.Safari");
  EXPECT_EQ(base, app("Safari", "/Applications/Safari.app", at("2024-05-01T10:22:33Z"), "com.apple.Safari"));
  // Equal records must have equal hashes, or a hash container would store the same app twice.
  EXPECT_EQ(base.hash(),
            app("Safari", "/Applications/Safari.app", at("2024-05-01T10:22:33Z"), "com.apple.Safari").hash());
  // Each copy differs from the base in a single field, so a comparison that forgot one field fails
  // on exactly that copy.
  for (const auto& changed : {app("Safari 2", base.path, base.lastUsed, base.bundleId),
                              app(base.name, "/Applications/Safari2.app", base.lastUsed, base.bundleId),
                              app(base.name, base.path, std::nullopt, base.bundleId),
                              app(base.name, base.path, base.lastUsed, std::nullopt),
                              app(base.name, base.path, base.lastUsed, "")}) {
    EXPECT_NE(base, changed) << changed.toString();
  }
  // Times are printed in UTC with milliseconds even when these are zero; an absent field prints as
  // null.
  EXPECT_EQ(base.toString(),
            "MacAppInfo(Safari, /Applications/Safari.app, 2024-05-01T10:22:33.000Z, com.apple.Safari)");
  EXPECT_EQ(app("Notes", "/a/Notes.app", std::nullopt, std::nullopt).toString(),
            "MacAppInfo(Notes, /a/Notes.app, null, null)");
}

}  // namespace
}  // namespace vessa
