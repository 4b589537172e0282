/*
 * Checks the JSON file store behind the preferences: typed values, the file they are kept in, and
 * what happens when that file is damaged or cannot be written. A store reads its file once,
 * answers from memory afterwards and writes on each real change, so tests open a second store or
 * read the raw bytes to see what was saved. Value checks come before the change in memory, but a
 * failed save comes after it, which is why a refused value leaves no trace and an unsaved one can
 * still be read.
 */
#include "data/preferences/preference_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;
using StringList = std::vector<std::string>;

class PreferenceStoreTest : public LoopTest {
 protected:
  std::filesystem::path file() const { return dir_ / "preferences.json"; }

  // Returns the raw bytes. A file that cannot be opened gives an empty string, so comparing with
  // non-empty text also proves that the file exists.
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void writeFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // store opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits and drops the file type. After a failed stat the zeroed struct
    // gives 0, which matches none of the expected modes.
    return info.st_mode & 0777;
  }

  test::TempDir dir_;
};

TEST_F(PreferenceStoreTest, every_type_survives_a_new_store_on_the_same_file) {
  // 9223372036854775807 has more digits than a double can hold exactly, so a detour through
  // floating point would show.
  const auto maxInt = std::numeric_limits<std::int64_t>::max();
  {
    JsonFilePreferenceStore store(file());
    run(store.setString("name", "Zoë \"quoted\"\n"));
    run(store.setBool("enabled", false));
    run(store.setInt("count", -42));
    run(store.setInt("big", maxInt));
    // A whole-numbered double must keep its type on disk. Written as a bare 1 it would come back
    // as an integer, and getDouble yields nothing for integers.
    run(store.setDouble("ratio", 1.0));
    run(store.setDouble("tenth", 0.1));
    run(store.setStringList("hosts", {"alpha", "", "γ"}));
    // An empty list is a value of its own and must not read back as a missing key.
    run(store.setStringList("none", {}));
  }
  JsonFilePreferenceStore reopened(file());
  EXPECT_EQ(run(reopened.getString("name")), "Zoë \"quoted\"\n");
  EXPECT_EQ(run(reopened.getBool("enabled")), false);
  EXPECT_EQ(run(reopened.getInt("count")), -42);
  EXPECT_EQ(run(reopened.getInt("big")), maxInt);
  EXPECT_EQ(run(reopened.getDouble("ratio")), 1.0);
  EXPECT_EQ(run(reopened.getDouble("tenth")), 0.1);
  EXPECT_EQ(run(reopened.getStringList("hosts")), (StringList{"alpha", "", "γ"}));
  EXPECT_EQ(run(reopened.getStringList("none")), StringList{});
  // Keys come back in the order they were first set, even after a reload, and not sorted.
  EXPECT_EQ(run(reopened.keys()),
            (StringList{"name", "enabled", "count", "big", "ratio", "tenth", "hosts", "none"}));
}

TEST_F(PreferenceStoreTest, the_shared_store_of_a_file_is_one_store_while_it_is_held) {
  auto first = JsonFilePreferenceStore::shared(file());
  // Another spelling of the same path. The pointers must be equal, so the lookup cannot go by the
  // path text as given.
  auto again = JsonFilePreferenceStore::shared(dir_ / "." / "preferences.json");
  EXPECT_EQ(first, again) << "a change through one must be seen by the other";
  run(first->setString("k", "v"));
  EXPECT_EQ(run(again->getString("k")), "v");
  auto other = JsonFilePreferenceStore::shared(dir_ / "other.json");
  EXPECT_NE(other, first);
}

TEST_F(PreferenceStoreTest, reads_of_another_type_or_a_missing_key_yield_nothing) {
  // Written by hand, as another tool or an older version might have.
  writeFile(file(), R"({"text": "5", "flag": true, "whole": 5, "huge": 18446744073709551615,
                        "fraction": 2.5, "list": ["a"], "mixed": ["a", 1], "object": {"a": 1}, "nothing": null})");
  // The "huge" entry is 2^64 - 1, above the largest signed 64-bit value. getInt must yield nothing
  // for it, not a wrapped -1.
  JsonFilePreferenceStore store(file());
  struct Case {
    const char* key;
    bool asString, asBool, asInt, asDouble, asList;
  };
  // Each row has at most one true, since nothing is converted: "5" is not an integer, 5 is not a
  // double, and a list with one element that is no string is refused whole.
  const std::vector<Case> cases = {
      {"text", true, false, false, false, false},    {"flag", false, true, false, false, false},
      {"whole", false, false, true, false, false},   {"huge", false, false, false, false, false},
      {"fraction", false, false, false, true, false}, {"list", false, false, false, false, true},
      {"mixed", false, false, false, false, false},  {"object", false, false, false, false, false},
      {"nothing", false, false, false, false, false}, {"absent", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(run(store.getString(c.key)).has_value(), c.asString);
    EXPECT_EQ(run(store.getBool(c.key)).has_value(), c.asBool);
    EXPECT_EQ(run(store.getInt(c.key)).has_value(), c.asInt);
    EXPECT_EQ(run(store.getDouble(c.key)).has_value(), c.asDouble);
    EXPECT_EQ(run(store.getStringList(c.key)).has_value(), c.asList);
  }
  EXPECT_EQ(run(store.getInt("whole")), 5);
  EXPECT_EQ(run(store.getDouble("fraction")), 2.5);
}

TEST_F(PreferenceStoreTest, remove_drops_the_key_now_and_on_disk) {
  JsonFilePreferenceStore store(file());
  run(store.setString("keep", "1"));
  run(store.setString("drop", "2"));
  run(store.remove("drop"));
  EXPECT_EQ(run(store.getString("drop")), std::nullopt);
  EXPECT_EQ(run(store.keys()), StringList{"keep"});
  // The first store's memory could hide a removal that was never saved; a new store sees only the
  // file.
  JsonFilePreferenceStore reopened(file());
  EXPECT_EQ(run(reopened.keys()), StringList{"keep"});
}

TEST_F(PreferenceStoreTest, file_is_read_once_and_then_served_from_memory) {
  writeFile(file(), R"({"theme": "dark"})");
  JsonFilePreferenceStore store(file());
  EXPECT_EQ(run(store.getString("theme")), "dark");
  writeFile(file(), R"({"theme": "light"})");
  // The edit made behind the store's back goes unseen, as the file was already loaded by the first
  // read.
  EXPECT_EQ(run(store.getString("theme")), "dark");
}

TEST_F(PreferenceStoreTest, corrupt_file_reads_as_empty_and_is_kept_until_a_change) {
  // Set up before the first read, because the load failure is logged when the file is first
  // needed.
  test::LogCapture log;
  const std::string damaged = "{\"theme\": \"dark\", oops";
  writeFile(file(), damaged);
  JsonFilePreferenceStore store(file());
  EXPECT_EQ(run(store.getString("theme")), std::nullopt);
  EXPECT_EQ(run(store.keys()), StringList{});
  // Removing an absent key is no change, so it must not trigger a save that would replace the
  // damaged file. The failure is logged once for all three calls.
  run(store.remove("theme"));
  EXPECT_EQ(log.linesContaining("preferences: load failed: ").size(), 1u);
  EXPECT_EQ(contents(file()), damaged);

  // The first real change moves the damaged file aside and starts a fresh one. Nothing is salvaged
  // from the old text, so the new file holds only this key.
  run(store.setString("theme", "light"));
  EXPECT_EQ(contents(file().string() + ".corrupt"), damaged);
  auto saved = nlohmann::json::parse(contents(file()));
  EXPECT_EQ(saved, nlohmann::json({{"theme", "light"}}));
  // Moved aside once: the next change must not replace the kept copy.
  run(store.setString("theme", "dark"));
  EXPECT_EQ(contents(file().string() + ".corrupt"), damaged);
}

TEST_F(PreferenceStoreTest, rapid_changes_leave_one_private_valid_file_with_the_last_values) {
  JsonFilePreferenceStore store(file());
  std::vector<Future<void>> writes;
  for (int round = 0; round < 5; ++round) {
    for (int key = 0; key < 40; ++key) {
      // start() sets the write going without waiting for it, so 200 writes, 5 rounds of 40 keys,
      // overlap.
      writes.push_back(store.setInt("key" + std::to_string(key), round * 100 + key).start());
    }
  }
  // The file may be inspected only after the last write has finished.
  for (auto& write : writes) await(write);
  auto saved = nlohmann::json::parse(contents(file()));
  ASSERT_EQ(saved.size(), 40u);
  // The last round is 4, so key 7 must end as 4 * 100 + 7 = 407. An older write landing late would
  // leave a smaller number.
  for (int key = 0; key < 40; ++key) EXPECT_EQ(saved["key" + std::to_string(key)], 400 + key) << key;
  EXPECT_EQ(modeOf(file()), 0600u);
  std::vector<std::string> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    if (entry.path() != file()) leftovers.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(leftovers, StringList{}) << "temporary files must not stay behind";
}

TEST_F(PreferenceStoreTest, missing_directories_are_created_private) {
  auto nested = dir_ / "config" / "vessalink" / "preferences.json";
  JsonFilePreferenceStore store(nested);
  EXPECT_EQ(run(store.getBool("first")), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config")) << "reading must not create anything";
  run(store.setBool("first", true));
  // Both levels that the store had to create are private, not just the innermost one.
  EXPECT_EQ(modeOf(dir_ / "config"), 0700u);
  EXPECT_EQ(modeOf(dir_ / "config" / "vessalink"), 0700u);
  EXPECT_EQ(modeOf(nested), 0600u);
}

TEST_F(PreferenceStoreTest, save_failure_is_logged_and_reported_to_the_caller) {
  test::LogCapture log;
  // A file where the directory should be: fails for root too.
  writeFile(dir_ / "blocked", "");
  JsonFilePreferenceStore store(dir_ / "blocked" / "preferences.json");
  EXPECT_THROW(run(store.setString("a", "1")), PlatformError);
  EXPECT_EQ(log.linesContaining("preferences: save failed: ").size(), 1u);
  // The change is not rolled back when the save fails: the caller gets the error, yet later reads
  // return the new value although no file holds it.
  EXPECT_EQ(run(store.getString("a")), "1") << "the change stays in memory";
}

TEST_F(PreferenceStoreTest, refuses_values_the_file_cannot_hold) {
  JsonFilePreferenceStore store(file());
  // JSON has no form for NaN or infinity.
  EXPECT_THROW(run(store.setDouble("nan", std::nan(""))), ArgumentError);
  EXPECT_THROW(run(store.setDouble("inf", std::numeric_limits<double>::infinity())), ArgumentError);
  // The byte e9 alone is not valid UTF-8, which JSON text requires. List elements are checked the
  // same way, and so are keys: the c3 below is a lead byte with nothing after it.
  EXPECT_THROW(run(store.setString("latin1", "caf\xe9")), ArgumentError);
  EXPECT_THROW(run(store.setStringList("list", {"ok", "\xff"})), ArgumentError);
  EXPECT_THROW(run(store.setBool("\xc3", true)), ArgumentError);
  // The refusal comes before memory or disk is touched, unlike a failed save.
  EXPECT_EQ(run(store.keys()), StringList{});
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace vessa
