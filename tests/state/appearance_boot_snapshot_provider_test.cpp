/*
 * Checks loadAppearanceBootSnapshot, which reads one stored JSON text at start-up and falls back
 * to an empty snapshot. A real preference file serves the normal, missing and malformed cases, and
 * a store that holds its answer back serves the timeout. Only the timeout is expected to leave a
 * log line.
 */
#include "state/appearance_boot_snapshot_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/future.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class AppearanceBootLoadTest : public test::LoopTest {};

TEST_F(AppearanceBootLoadTest, the_stored_snapshot_is_read_and_unreadable_text_gives_the_empty_one) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    AppearanceBootSnapshot expected;
  };
  // Missing and malformed text give the same empty snapshot, so the result does not tell a caller
  // which of the two it was.
  const std::vector<Case> cases = {
      {"a stored snapshot", R"({"themeMode":"dark","themeSeed":"#112233","appLanguage":"de"})",
       {.themeMode = "dark", .themeSeed = "#112233", .appLanguage = "de"}},
      {"nothing stored", std::nullopt, {}},
      {"malformed text", "{dark", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that text stored by one case is not read by the next.
    test::TempDir directory;
    auto preferences = std::make_shared<JsonFilePreferenceStore>(directory / "preferences.json");
    // Skipped when nothing is to be stored, which leaves the key absent.
    if (c.stored) run(preferences->setString("appearance_boot_v1", *c.stored));
    // Created after the write, so only lines from the load are searched.
    test::LogCapture log;
    EXPECT_EQ(run(loadAppearanceBootSnapshot(preferences)), c.expected);
    EXPECT_TRUE(log.linesContaining("appearanceBoot").empty());
  }
}

// A store whose reads answer only when told, as on a hung file system.
class StalledPreferenceStore final : public PreferenceStore {
 public:
  // Gives the held read an empty answer. tryComplete is used in place of complete, so a repeated
  // call does no harm.
  void answerLate() { pending_.tryComplete(std::nullopt); }

  // A coroutine that stays suspended on the completer until answerLate() is called.
  Task<std::optional<std::string>> getString(std::string) override { co_return co_await pending_.future(); }
  // The remaining overrides throw on the call itself, so a load that strayed from getString would
  // fail the test.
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

TEST_F(AppearanceBootLoadTest, a_read_slower_than_600_ms_is_logged_and_gives_the_empty_snapshot) {
  test::LogCapture log;
  auto preferences = std::make_shared<StalledPreferenceStore>();
  // Started without being awaited, since waiting here would block the test before it could move
  // the clock.
  auto loaded = loadAppearanceBootSnapshot(preferences).start();
  advance(milliseconds(599));
  // At 599 ms the limit has not been reached, so an early fallback would be caught here.
  EXPECT_FALSE(loaded.isCompleted());
  advance(milliseconds(1));
  // The timeout is due at 600 ms, but the load may need a few more loop turns to finish, so
  // completion is waited for before value() is read.
  ASSERT_TRUE(runUntil([&] { return loaded.isCompleted(); }, milliseconds(1)));
  EXPECT_EQ(loaded.value(), AppearanceBootSnapshot{});
  EXPECT_EQ(log.linesContaining("appearanceBoot: load failed: Timed out").size(), 1u);
  // The read is answered once the load has already given its result. Running the loop lets any
  // coroutine still waiting on the answer end while the fixture is alive.
  preferences->answerLate();
  runUntilIdle();
}

}  // namespace
}  // namespace vessa
