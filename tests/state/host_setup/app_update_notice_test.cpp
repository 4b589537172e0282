/*
 * Checks how stored release rows turn into an update notice, first through the plain function
 * appUpdateCandidate and then through the provider over a database in a temporary directory. In
 * the fixture, publish writes a row, the watched provider reacts to it, and noticeFor turns the
 * loop until the expected build shows or time runs out. Dismissing runs the other way, from the
 * notifier into the device preferences, which the tests read straight from the database. The watch
 * from SetUp stays open for the whole test and is closed before the container goes.
 */
#include "state/host_setup/app_update_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// Version and download address are both derived from the build, so 265 gives "v265" and an address
// ending in 265. The optional fields start empty; a test that needs one sets it by name
// afterwards.
AppReleaseRow row(std::string id, std::string platform, std::string channel, std::int64_t build,
                  std::string updatedAt) {
  return AppReleaseRow{std::move(id), std::move(platform), std::move(channel),
                       "v" + std::to_string(build), build, std::nullopt, std::nullopt,
                       "https://example.com/" + std::to_string(build), std::nullopt,
                       "2026-12-01T10:00:00+00:00", std::move(updatedAt)};
}

// The choice goes by update time and not by build number. With equal times the row that comes
// first in the list wins, so {265, 266} gives 265 and {266, 265} gives 266.
TEST(AppUpdateCandidate, the_linux_production_row_changed_last_is_taken_and_the_first_on_a_tie) {
  const auto linux1 = row("l1", "linux", "production", 265, "2026-12-01T10:00:00+00:00");
  const auto linux2 = row("l2", "linux", "production", 266, "2026-12-01T10:00:00+00:00");
  const auto newer = row("l3", "linux", "production", 267, "2026-12-02T10:00:00+00:00");
  // These two rows have later times and higher builds than every Linux production row, so a
  // missing platform or channel filter would pick them at once.
  const auto macos = row("m", "macos", "production", 400, "2027-01-01T00:00:00+00:00");
  const auto beta = row("b", "linux", "beta", 401, "2027-01-01T00:00:00+00:00");
  struct Case {
    const char* name;
    std::vector<AppReleaseRow> rows;
    std::optional<std::int64_t> build;
  };
  const Case cases[] = {
      {"no rows", {}, std::nullopt},
      {"other platform and channel only", {macos, beta}, std::nullopt},
      {"equal times", {linux1, linux2}, 265},
      {"equal times, other order", {linux2, linux1}, 266},
      {"the later time comes last", {linux1, macos, newer, beta}, 267},
      {"the later time comes first", {newer, linux1, linux2}, 267},
  };
  for (const auto& c : cases) {
    const auto candidate = appUpdateCandidate(c.rows);
    EXPECT_EQ(candidate ? std::optional(candidate->buildNumber) : std::nullopt, c.build) << c.name;
  }

  // The table above compares only build numbers; this row has its optional fields set to check
  // that they too reach the release.
  auto full = row("f", "linux", "production", 300, "2026-12-03T00:00:00+00:00");
  full.minSupportedBuild = 270;
  full.releaseNotes = "Fixes";
  EXPECT_EQ(appUpdateCandidate({full}),
            (AppUpdateRelease{"production", 300, 270, "v300", "Fixes", "https://example.com/300"}));
}

// The notice of a real database's release rows and device preferences.
class AppUpdateNoticeTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    // The operation bar keeps the notice watched while the frame shows.
    watch_ = container_->listen(appUpdateNoticeProvider, [](const auto&, const auto&) {});
  }
  // The order matters: the watch closes while its container still exists, then the container is
  // released, and the loop runs until the outside work has ended. Only after that do the members
  // go, the temporary directory among them.
  void TearDown() override {
    watch_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  std::optional<AppUpdateNotice> notice() { return *container_->read(appUpdateNoticeProvider); }
  std::shared_ptr<AppUpdateNoticeNotifier> notifier() { return container_->read(appUpdateNoticeProvider.notifier()); }

  // Each call stamps a later update time from the counter: the first row gets second 01, the
  // second 02. The counter fills a single digit, so the text stays a valid time for up to nine
  // rows in one test.
  void publish(std::string id, std::string platform, std::string channel, std::int64_t build,
               std::optional<std::int64_t> minimum = std::nullopt) {
    AppReleasesCompanion optional;
    optional.minSupportedBuild = minimum;
    optional.releaseNotes = "Notes of " + std::to_string(build);
    std::vector<AppReleasesCompanion> releases = {AppReleasesCompanion::insert(
        std::move(id), std::move(platform), std::move(channel), "1.12." + std::to_string(build), build,
        "https://example.com/" + std::to_string(build) + ".deb", "2026-12-01T10:00:00+00:00",
        "2026-12-01T10:00:0" + std::to_string(++published_) + "+00:00", std::move(optional))};
    run(database()->upsertAppReleases(std::move(releases)));
  }
  // Reads the stored row and not the notifier's state. Zero stands both for no row and for a row
  // in which nothing was dismissed.
  std::int64_t storedDismissedBuild() {
    const auto stored = run(database()->devicePreferencesRow());
    return stored ? stored->updateDismissedBuild : 0;
  }
  // Returns false when the build has not shown within 30 seconds. Passing no build waits for the
  // notice to be absent, which is already true before the first row has been handled.
  bool noticeFor(std::optional<std::int64_t> build) {
    return runUntil([&] { return (notice() ? std::optional(notice()->buildNumber) : std::nullopt) == build; },
                    seconds(30));
  }

  test::LogCapture logs_;
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription watch_;
  int published_ = 0;
};

TEST_F(AppUpdateNoticeTest, a_dismissed_build_hides_its_notice_until_a_newer_build_is_published) {
  publish("mac", "macos", "production", 400);
  publish("beta", "linux", "beta", 401);
  // Lets both rows be handled first; otherwise the check below could pass merely because nothing
  // had arrived yet.
  runUntilIdle();
  ASSERT_TRUE(noticeFor(std::nullopt));

  publish("linux", "linux", "production", 265);
  ASSERT_TRUE(noticeFor(265));
  EXPECT_EQ(notice(), (AppUpdateNotice{"1.12.265", 265, "Notes of 265", "https://example.com/265.deb", "production",
                                       false}));

  await(notifier()->dismiss());
  EXPECT_EQ(storedDismissedBuild(), 265) << "written when dismiss completes";
  EXPECT_TRUE(noticeFor(std::nullopt));

  // A row of its own beside the one for 265. Its update time is second 04 against 03, so it
  // becomes the candidate, and the stored 265 does not hide it.
  publish("linux-266", "linux", "production", 266);
  EXPECT_TRUE(noticeFor(266));
  EXPECT_FALSE(notice()->required);
}

TEST_F(AppUpdateNoticeTest, a_required_update_stays_after_dismiss_and_writes_nothing) {
  publish("linux", "linux", "production", 300, 270);
  ASSERT_TRUE(noticeFor(300));
  EXPECT_TRUE(notice()->required);

  await(notifier()->dismiss());
  // Gives a late write the chance to land, so that the zero below really means nothing was stored.
  runUntilIdle();
  EXPECT_EQ(storedDismissedBuild(), 0);
  EXPECT_EQ(notice()->buildNumber, 300);
  EXPECT_TRUE(notice()->required);
}

TEST_F(AppUpdateNoticeTest, a_failing_release_stream_is_logged_and_the_last_notice_stays) {
  publish("linux", "linux", "production", 265);
  ASSERT_TRUE(noticeFor(265));

  // The table's rows can no longer be read as releases.
  run(database()->store().executeScript("DROP TABLE app_releases; CREATE TABLE app_releases (id TEXT);"));
  // Names app_releases as the table it touches, so that the watching query runs again and meets a
  // row that has only an id.
  run(database()->store().customStatement("INSERT INTO app_releases (id) VALUES ('x')", {}, {"app_releases"}));
  ASSERT_TRUE(runUntil([&] { return !logs_.linesContaining("AppUpdate").empty(); }, seconds(30)));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // error text that follows is left open and printed on failure.
  EXPECT_EQ(logs_.linesContaining("AppUpdate").front().rfind("AppUpdate: app_releases stream failed: ", 0), 0u)
      << logs_.linesContaining("AppUpdate").front();
  EXPECT_EQ(notice()->buildNumber, 265);
}

}  // namespace
}  // namespace vessa
