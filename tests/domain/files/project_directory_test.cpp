#include "domain/files/project_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

// One record of the listing's answer, every field ended by NUL.
std::string record(std::string_view kind, std::string_view name, std::string_view meta = "10 100 200 300 644 1 2",
                   std::string_view readable = "1", std::string_view hidden = "0") {
  std::string out;
  for (std::string_view field : {kind, name, meta, std::string_view(), readable, std::string_view("0"),
                                 std::string_view(), hidden}) {
    out += field;
    out += '\0';
  }
  return out;
}

ProjectDirectoryErrorKind refusal(const std::string& output, std::string* path = nullptr) {
  try {
    parseProjectDirectoryListing(output, 500, "/req");
  } catch (const ProjectDirectoryException& error) {
    if (path) *path = error.path();
    return error.errorKind();
  }
  ADD_FAILURE() << "parsed";
  return ProjectDirectoryErrorKind::malformed;
}

TEST(ProjectDirectoryParse, refusals_and_answers_that_cannot_be_trusted_fail_whole) {
  struct Case {
    const char* name;
    std::string output;
    ProjectDirectoryErrorKind kind;
    std::string path;
  };
  const std::string good = record("file", "a");
  const Case cases[] = {
      {"cd with the host's folder", "VCERR\0cd\0/x\0"s, ProjectDirectoryErrorKind::cd, "/x"},
      {"denied", "VCERR\0denied\0/home/u/locked\0"s, ProjectDirectoryErrorKind::denied, "/home/u/locked"},
      {"a bare marker", "VCERR\0"s, ProjectDirectoryErrorKind::malformed, "/req"},
      {"an unknown refusal", "VCERR\0gone\0/x\0"s, ProjectDirectoryErrorKind::malformed, "/x"},
      {"nine pieces", good + "extra\0"s, ProjectDirectoryErrorKind::malformed, "/req"},
      {"an empty name", good + record("file", ""), ProjectDirectoryErrorKind::malformed, "/req"},
      {"six meta tokens", good + record("file", "b", "1 2 3 4 644 1"), ProjectDirectoryErrorKind::malformed, "/req"},
      {"eight meta tokens", good + record("file", "b", "1 2 3 4 644 1 2 3"), ProjectDirectoryErrorKind::malformed,
       "/req"},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(refusal(c.output, &path), c.kind) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  EXPECT_STREQ(ProjectDirectoryException(ProjectDirectoryErrorKind::cd, "/x").message().c_str(),
               "ProjectDirectoryException(ProjectDirectoryErrorKind.cd, /x)");
}

TEST(ProjectDirectoryParse, reads_each_field_leniently_where_the_host_may_not_know) {
  struct Case {
    const char* name;
    std::string meta;
    std::string kind;
    std::int64_t size;
    std::optional<std::int64_t> modified, accessed, created;
    ProjectFileKind expectedKind;
  };
  const Case cases[] = {
      {"all known", "12 100 200 300 644 1 2", "file", 12, 100, 200, 300, ProjectFileKind::file},
      {"times 0, -5 and x", "12 0 -5 x 644 1 2", "dir", 12, std::nullopt, std::nullopt, std::nullopt,
       ProjectFileKind::dir},
      {"a size that is no number", "big 100 200 300 644 1 2", "symlink", 0, 100, 200, 300, ProjectFileKind::symlink},
      {"runs of blanks around the tokens", "  7\t100  200 300 755 1 2 ", "other", 7, 100, 200, 300,
       ProjectFileKind::other},
      {"an unknown kind", "1 100 200 300 644 1 2", "fifo", 1, 100, 200, 300, ProjectFileKind::other},
  };
  for (const auto& c : cases) {
    const auto listing = parseProjectDirectoryListing(record(c.kind, "n", c.meta, "0", "1"), 500, "/w");
    ASSERT_EQ(listing.entries.size(), 1u) << c.name;
    const auto& entry = listing.entries[0];
    EXPECT_EQ(entry.kind, c.expectedKind) << c.name;
    EXPECT_EQ(entry.size, c.size) << c.name;
    const auto seconds = [](const std::optional<Instant>& at) {
      return at ? std::optional<std::int64_t>(at->secondsSinceEpoch()) : std::nullopt;
    };
    EXPECT_EQ(seconds(entry.modifiedAt), c.modified) << c.name;
    EXPECT_EQ(seconds(entry.accessedAt), c.accessed) << c.name;
    EXPECT_EQ(seconds(entry.createdAt), c.created) << c.name;
    EXPECT_FALSE(entry.readable) << c.name;
    EXPECT_TRUE(entry.hidden) << c.name;
  }
}

TEST(ProjectDirectoryParse, joins_paths_as_requested_and_keeps_the_freshest_within_the_limit) {
  EXPECT_EQ(parseProjectDirectoryListing("", 500, "/w"), (ProjectDirectoryListing{"/w", {}, false}));
  const std::pair<const char*, const char*> joins[] = {{"/", "/etc"}, {"~", "~/etc"}, {"/w/", "/w//etc"},
                                                       {"/w", "/w/etc"}};
  for (const auto& [folder, path] : joins) {
    EXPECT_EQ(parseProjectDirectoryListing(record("dir", "etc"), 500, folder).entries.at(0).path, path) << folder;
  }
  // The host sends the freshest first; the listing keeps the first `limit`
  // and sorts them by name.
  const std::string three = record("file", "new") + record("file", "mid") + record("file", "old");
  const auto cut = parseProjectDirectoryListing(three, 2, "/w");
  EXPECT_TRUE(cut.hasMore);
  ASSERT_EQ(cut.entries.size(), 2u);
  EXPECT_EQ(cut.entries[0].name, "new");
  EXPECT_EQ(cut.entries[1].name, "mid");
  EXPECT_FALSE(parseProjectDirectoryListing(three, 3, "/w").hasMore);
  EXPECT_EQ(refusal(three + record("file", "x", "1 2 3")), ProjectDirectoryErrorKind::malformed)
      << "a bad record past the limit still fails the listing";
}

ProjectFileEntry entry(std::string name, ProjectFileKind kind, std::optional<std::int64_t> modified = std::nullopt,
                       std::optional<std::int64_t> created = std::nullopt) {
  ProjectFileEntry made;
  made.name = std::move(name);
  made.path = "/w/" + made.name;
  made.kind = kind;
  if (modified) made.modifiedAt = Instant::fromSecondsSinceEpoch(*modified);
  if (created) made.createdAt = Instant::fromSecondsSinceEpoch(*created);
  return made;
}

std::vector<std::string> sortedNames(std::vector<ProjectFileEntry> entries,
                                     int (*compare)(const ProjectFileEntry&, const ProjectFileEntry&)) {
  std::sort(entries.begin(), entries.end(), [compare](const auto& a, const auto& b) { return compare(a, b) < 0; });
  std::vector<std::string> names;
  for (const auto& each : entries) names.push_back(each.name);
  return names;
}

// Index 0 is drawn at the bottom, so both orders are descending.
TEST(ProjectFileEntryOrder, folders_then_names_or_freshest_last_as_drawn_from_the_bottom) {
  const std::vector<ProjectFileEntry> entries = {
      entry("beta.txt", ProjectFileKind::file, 300),
      entry("Alpha.txt", ProjectFileKind::file, 100, 500),
      entry("src", ProjectFileKind::dir, 200),
      entry("Docs", ProjectFileKind::dir),
      entry("écrit", ProjectFileKind::file, 300),
      entry("link", ProjectFileKind::symlink, 300),
  };
  EXPECT_EQ(sortedNames(entries, compareProjectFileEntriesByName),
            (std::vector<std::string>{"écrit", "link", "beta.txt", "Alpha.txt", "src", "Docs"}));
  EXPECT_EQ(sortedNames(entries, compareProjectFileEntriesByFreshness),
            (std::vector<std::string>{"Alpha.txt", "écrit", "link", "beta.txt", "src", "Docs"}));
  EXPECT_EQ(entries[1].freshnessAt(), Instant::fromSecondsSinceEpoch(500)) << "the latest of its times";
  EXPECT_EQ(entries[3].freshnessAt(), std::nullopt);
  EXPECT_EQ(compareProjectFileEntriesByName(entry("A", ProjectFileKind::file), entry("a", ProjectFileKind::file)), 0);
}

TEST(ProjectDirectoryNames, a_name_must_be_one_entry_and_paths_join_once) {
  const std::pair<const char*, bool> names[] = {
      {"notes.md", true}, {" notes.md ", true}, {".env", true}, {"...", true}, {"", false},
      {"   ", false},     {".", false},         {" .. ", false}, {"a/b", false}, {"/", false},
  };
  for (const auto& [name, valid] : names) EXPECT_EQ(isValidDirectoryName(name), valid) << "'" << name << "'";
  EXPECT_FALSE(isValidDirectoryName("a\0b"s));
  const std::tuple<const char*, const char*, const char*> joins[] = {
      {"/", "etc", "/etc"}, {"/w/", "a", "/w/a"}, {"/w", "a", "/w/a"}, {"~", "a", "~/a"}, {"", "a", "/a"}};
  for (const auto& [folder, name, joined] : joins) EXPECT_EQ(childPath(folder, name), joined);
  const std::pair<const char*, const char*> parents[] = {
      {"/", "/"}, {"/home", "/"}, {"/home/u", "/home"}, {"/home/u/app", "/home/u"}, {"", "/"}, {"rel", "/"}};
  for (const auto& [path, parent] : parents) EXPECT_EQ(parentFolderPath(path), parent) << path;
}

TEST(ProjectDirectoryCreate, each_marker_maps_to_its_result_and_anything_else_fails) {
  const std::pair<const char*, CreateFileResult> files[] = {
      {"VCMKF_OK", CreateFileResult::created},        {"motd\nVCMKF_EXISTS", CreateFileResult::exists},
      {"VCMKF_DENIED", CreateFileResult::denied},     {"VCMKF_FAIL", CreateFileResult::failed},
      {"", CreateFileResult::failed},                 {"VCMKD_OK", CreateFileResult::failed},
  };
  for (const auto& [output, result] : files) EXPECT_EQ(parseCreateFileResult(output), result) << output;
  EXPECT_EQ(parseCreateDirectoryResult("VCMKD_OK"), CreateDirectoryResult::created);
  EXPECT_EQ(parseCreateDirectoryResult("VCMKD_EXISTS"), CreateDirectoryResult::exists);
  EXPECT_EQ(parseCreateDirectoryResult("VCMKF_OK"), CreateDirectoryResult::failed);
  std::ostringstream text;
  text << CreateFileResult::invalidName << " " << CreateDirectoryResult::disconnected;
  EXPECT_EQ(text.str(), "CreateFileResult.invalidName CreateDirectoryResult.disconnected");
}

// macOS runs /bin/sh as bash in POSIX mode, Debian as dash: the script reads
// the same under both, whatever the names.
TEST(ProjectDirectoryScript, lists_alike_under_dash_and_bash_posix) {
  test::TempDir dir;
  test::FakeAgentHost host(dir.path(), test::defaultHostToolsWith({"readlink"}));
  const auto root = host.home() / "it's a \"root\" $(touch pwned)";
  for (const char* name : {"app", " with  blanks ", "it's \"x\"", "$HOME", "-n", "line\nbreak", ".git", "back\\slash"}) {
    fs::create_directories(root / name);
  }
  host.writeFile(fs::relative(root / "notes.txt", host.home()), "a file", 1700000000);
  fs::create_directory_symlink(root / "app", root / "linked");
  std::vector<ProjectDirectoryListing> listings;
  for (const auto shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
    const auto result = host.run(shell, listDirectoryScript(500, root.string(), false));
    listings.push_back(parseProjectDirectoryListing(result.output, 500, root.string()));
  }
  std::vector<std::string> names;
  for (const auto& each : listings[0].entries) names.push_back(each.name);
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "linked", "it's \"x\"", "back\\slash", "app", "-n",
                                             "$HOME", " with  blanks "}));
  // The first listing reads the folders, which may move their access times
  // before the second one reads them.
  for (auto& listing : listings) {
    for (auto& entry : listing.entries) entry.accessedAt.reset();
  }
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_FALSE(fs::exists(host.home() / "pwned"));
  EXPECT_FALSE(fs::exists(root / "pwned"));
}

}  // namespace
}  // namespace vessa
