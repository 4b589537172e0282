/*
 * Checks loadBootSnapshots, which reads the appearance and navigation snapshots at start-up and
 * must always come back with usable values. Stored text is read from a real preference file, a
 * hung store is played by one whose reads wait on a completer, and a failing read goes straight
 * through guardBootLoad. Missing or unreadable text gives defaults silently, while a timeout or a
 * failed read gives them with a log line.
 */
#include "state/app_core/boot_snapshots.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class BootSnapshotsTest : public test::LoopTest {};

TEST_F(BootSnapshotsTest, stored_snapshots_are_read_and_unreadable_text_gives_the_defaults_without_a_log_line) {
  struct Case {
    const char* name;
    std::optional<std::string> appearance;
    std::optional<std::string> nav;
    BootSnapshots expected;
  };
  // Stored through its own encode(), so the first case checks that encoding and loading agree.
  NavBootSnapshot storedNav;
  storedNav.profileId = "user-1";
  storedNav.activeProjectId = "p1";
  storedNav.hadHosts = true;
  // A single mistyped member discards the whole navigation snapshot: with hadHosts "yes" the valid
  // profileId "u" is dropped as well.
  const std::vector<Case> cases = {
      {"both stored", R"({"themeMode":"dark","themeSeed":"#112233","appLanguage":"de"})", storedNav.encode(),
       {{.themeMode = "dark", .themeSeed = "#112233", .appLanguage = "de"}, storedNav}},
      {"nothing stored", std::nullopt, std::nullopt, {}},
      {"malformed text", "{dark", "not json", {}},
      {"navigation with a wrongly typed member", std::nullopt, R"({"hadHosts":"yes","profileId":"u"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir directory;
    auto preferences = std::make_shared<JsonFilePreferenceStore>(directory / "preferences.json");
    // Written only when the case has text, so an empty optional means an absent key and not an
    // empty string.
    if (c.appearance) run(preferences->setString("appearance_boot_v1", *c.appearance));
    if (c.nav) run(preferences->setString("nav_boot_v1", *c.nav));
    // Starts after the writes, so it holds only what the load itself logs.
    test::LogCapture log;
    auto loaded = run(loadBootSnapshots(preferences));
    EXPECT_EQ(loaded.appearance, c.expected.appearance);
    EXPECT_EQ(loaded.nav, c.expected.nav);
    // "Boot" is part of both log labels, navBoot and appearanceBoot, so one search covers both.
    EXPECT_TRUE(log.linesContaining("Boot").empty());
  }
}

// A store whose reads answer only when told, as on a hung file system.
class StalledPreferenceStore final : public PreferenceStore {
 public:
  // Releases every read at once, as they all wait on the same completer. The answer is "nothing
  // stored".
  void answerLate() { pending_.tryComplete(std::nullopt); }

  Task<std::optional<std::string>> getString(std::string) override { co_return co_await pending_.future(); }
  // This and the other overrides throw as soon as they are called, so a load that used anything
  // but getString would not go unnoticed.
  Task<std::optional<bool>> getBool(std::string) override { throw NotImplementedError("getBool"); }
  Task<std::optional<std::int64_t>> getInt(std::string) override { throw NotImplementedError("getInt"); }
  Task<std::optional<double>> getDouble(std::string) override { throw NotImplementedError("getDouble"); }
  Task<std::optional<std::vector<std::string>>> getStringList(std::string) override {
    throw NotImplementedError("getStringList");
  }
  Task<void> setString(std::string, std::string) override { throw NotImplementedError("setString"); }
  Task<void> setBool(std::string, bool) override { throw NotImplementedError("setBool"); }
  Task<void> setInt(std::string, std::int64_t) override { throw NotImplementedError("setInt"); }
  Task<void> setDouble(std::string, double) override { throw NotImplementedError("setDouble"); }
  Task<void> setStringList(std::string, std::vector<std::string>) override {
    throw NotImplementedError("setStringList");
  }
  Task<void> remove(std::string) override { throw NotImplementedError("remove"); }
  Task<std::vector<std::string>> keys() override { throw NotImplementedError("keys"); }

 private:
  Completer<std::optional<std::string>> pending_;
};

TEST_F(BootSnapshotsTest, a_store_that_never_answers_delays_start_by_600_ms_and_gives_both_defaults) {
  test::LogCapture log;
  auto preferences = std::make_shared<StalledPreferenceStore>();
  // start() sets the load going without waiting for it, so the test can move the clock while it
  // hangs.
  auto loaded = loadBootSnapshots(preferences).start();
  advance(milliseconds(599));
  // Two reads in a row with 600 ms each would need 1200 ms; both must be over at 600.
  EXPECT_FALSE(loaded.isCompleted()) << "the two reads share one limit";
  advance(milliseconds(1));
  // Asserted before value() is used below, as the future has no result until it completes.
  ASSERT_TRUE(runUntil([&] { return loaded.isCompleted(); }, milliseconds(1)));
  EXPECT_EQ(loaded.value().appearance, AppearanceBootSnapshot{});
  EXPECT_EQ(loaded.value().nav, NavBootSnapshot{});
  EXPECT_EQ(log.linesContaining("navBoot: load failed: Timed out").size(), 1u);
  EXPECT_EQ(log.linesContaining("appearanceBoot: load failed: Timed out").size(), 1u);
  // The answer arrives after the defaults were given. The loop runs once more so that anything
  // still waiting on it finishes inside the test.
  preferences->answerLate();
  runUntilIdle();
}

TEST_F(BootSnapshotsTest, a_failing_read_is_logged_with_its_error_and_gives_the_fallback) {
  test::LogCapture log;
  // The fallback 7 differs from a default int, so a zero result would not pass for it.
  auto failed = guardBootLoad(Future<int>::fromError(std::make_exception_ptr(StateError("disk gone"))), 7, "navBoot");
  EXPECT_EQ(run(std::move(failed)), 7);
  EXPECT_EQ(log.linesContaining("navBoot: load failed: ").size(), 1u);
  EXPECT_EQ(log.linesContaining("disk gone").size(), 1u);
}

}  // namespace
}  // namespace vessa
