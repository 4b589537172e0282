/*
 * Checks the on-disk cache of app icons, which has one directory per host with an index and one
 * image file per app. A put merges its icons into what the index already lists and a load joins
 * the index with the image files, so the two must agree on names. Trouble with the index, even in
 * one entry's file name, drops the whole cache, while a missing or empty image drops only its own
 * entry. Each test has its own directory and passes it to every call, so the only state carried
 * between calls is on disk.
 */
#include "data/virtual_display/mac_app_icon_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kHost = "host-1";
const std::string kSafari = "/Applications/Safari.app";
const std::string kNotes = "/Applications/Notes.app";

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent directories first, so a test can plant files before the cache has made its
// own directory.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A set, because directory iteration has no defined order.
std::set<std::string> namesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

TEST(MacAppIconCacheFiles, put_icons_load_back_after_a_restart) {
  test::TempDir support;
  putMacAppIcons(support.path(), kHost, {{kSafari, {{1, 2, 3}, 1700000000}}});
  // Each entry is a path with its image bytes and modification time. This second put adds Notes
  // and replaces Safari's bytes and time, and must leave one entry for each.
  putMacAppIcons(support.path(), kHost, {{kNotes, {{4, 5}, 7}}, {kSafari, {{6}, 1700000001}}});

  const auto directory = support / "mac_app_icons" / macAppIconHostKey(kHost);
  EXPECT_EQ(macAppIconCacheDirectory(support.path(), kHost), directory);
  // Only the hashed icon names and the index; no temporary file stays behind.
  EXPECT_EQ(namesIn(directory),
            (std::set<std::string>{"index.json", macAppIconFileName(kSafari), macAppIconFileName(kNotes)}));
  // Compared as text, so the index must be exactly what the encoder gives for the merged entries.
  EXPECT_EQ(fileText(directory / "index.json"),
            encodeMacAppIconIndex({{kSafari, {macAppIconFileName(kSafari), 1700000001}},
                                   {kNotes, {macAppIconFileName(kNotes), 7}}}));

  const auto loaded = loadMacAppIconCache(support.path(), kHost);
  EXPECT_EQ(loaded.icons, (MacAppIconMap{{kSafari, {6}}, {kNotes, {4, 5}}}));
  EXPECT_EQ(loaded.mtimes, (MacAppIconTimes{{kSafari, 1700000001}, {kNotes, 7}}));
  EXPECT_TRUE(loadMacAppIconCache(support.path(), "host-2").icons.empty()) << "hosts do not share a cache";
}

TEST(MacAppIconCacheFiles, putting_nothing_touches_nothing) {
  test::TempDir support;
  putMacAppIcons(support.path(), kHost, {});
  EXPECT_FALSE(std::filesystem::exists(support / "mac_app_icons"));
}

TEST(MacAppIconCacheFiles, a_bad_index_or_entry_loads_empty_and_a_missing_file_only_its_entry) {
  const std::string safariFile = macAppIconFileName(kSafari);
  const std::string notesFile = macAppIconFileName(kNotes);
  struct Case {
    const char* name;
    std::string index;
    std::size_t expectedIcons;
  };
  // A file name in upper-case hex voids the index, including the valid Safari entry beside it,
  // hence 0. In the last two cases Safari survives and only Notes is lost, hence 1.
  const std::vector<Case> cases = {
      {"version 4", R"({"version":4,"entries":{"/Applications/Safari.app":{"m":1,"f":")" + safariFile + R"("}}})", 0},
      {"upper-case hex", R"({"version":5,"entries":{"/Applications/Safari.app":{"m":1,"f":")" + safariFile +
                             R"("},"/X.app":{"m":1,"f":"0123456789ABCDEF.png"}}})", 0},
      {"not JSON", "{", 0},
      {"entry without its file", R"({"version":5,"entries":{"/Applications/Safari.app":{"m":1,"f":")" + safariFile +
                                     R"("},"/Applications/Notes.app":{"m":2,"f":"00000000000000aa.png"}}})", 1},
      {"entry with an empty file", R"({"version":5,"entries":{"/Applications/Safari.app":{"m":1,"f":")" + safariFile +
                                       R"("},"/Applications/Notes.app":{"m":2,"f":")" + notesFile + R"("}}})", 1},
  };
  for (const auto& c : cases) {
    test::TempDir support;
    const auto directory = macAppIconCacheDirectory(support.path(), kHost);
    writeText(directory / safariFile, "png");
    // Exists but has no bytes, for the last case: an empty image must count like a missing one.
    writeText(directory / notesFile, "");
    writeText(directory / "index.json", c.index);
    const auto loaded = loadMacAppIconCache(support.path(), kHost);
    EXPECT_EQ(loaded.icons.size(), c.expectedIcons) << c.name;
    // Times are dropped together with their icons, so no app has a time without an image.
    EXPECT_EQ(loaded.mtimes.size(), c.expectedIcons) << c.name;
  }
}

TEST(MacAppIconCacheFiles, a_bad_index_is_replaced_by_the_next_put) {
  test::TempDir support;
  const auto directory = macAppIconCacheDirectory(support.path(), kHost);
  // The put must not fail on an index it cannot use, nor keep it: it starts from nothing and
  // writes one that loads.
  writeText(directory / "index.json", R"({"version":4,"entries":{}})");
  putMacAppIcons(support.path(), kHost, {{kSafari, {{9}, 3}}});
  const auto loaded = loadMacAppIconCache(support.path(), kHost);
  EXPECT_EQ(loaded.icons, (MacAppIconMap{{kSafari, {9}}}));
}

}  // namespace
}  // namespace vessa
