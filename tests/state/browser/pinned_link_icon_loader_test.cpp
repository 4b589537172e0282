/*
 * Checks when pinned links get their icons fetched again and what is stored when that can't be
 * done. Each test pins links in a real database file, sets the time, calls ensure() and rereads
 * the rows. Two clocks are involved: the loader asks nowMs_ for its idea of now, while the
 * database stamps icons with the loop's wall clock, so tests set both to the same moment before a
 * run.
 */
#include "state/browser/pinned_link_icon_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "icon_sites_fixture.h"
#include "services/browser/favicon_service.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

constexpr char kUser[] = "local";
// The 64-bit type matters once days are multiplied: 31 days are 2,678,400,000 ms, more than a
// 32-bit int holds.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr std::int64_t kEpochMs = PinnedLinkIconLoader::kIconLogicEpochMs;

// The loader over a real database file, its icons from the sites above.
class PinnedLinkIconLoaderTest : public test::LoopTest {
 protected:
  void SetUp() override {
    database_ = std::make_shared<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
    // The callback reads nowMs_ at each call, so a test moves the loader's time simply by
    // assigning to it.
    loader_ = std::make_unique<PinnedLinkIconLoader>(database_, sites_.service(), [this] { return nowMs_; });
  }
  void TearDown() override {
    // The loader shares the database, so it goes before the database is closed.
    loader_.reset();
    run(database_->close());
  }

  // Moves the loop's wall clock, which the database stamps icons with.
  void setWallClockMs(std::int64_t ms) {
    // The clock takes a shift, so the target in microseconds has the current time subtracted. From
    // 5,000 µs, a target of 7 ms shifts it by 2,000 µs; an earlier target moves it back.
    clock().shiftWallClock(Duration(ms * 1000 - clock().wallMicrosSinceEpoch()));
  }
  // A pinned link, with an icon fetched at `fetchedAtMs` when given.
  PinnedLink pinned(const std::string& url, std::optional<std::int64_t> fetchedAtMs) {
    const auto link = run(database_->pinLink(kUser, url, std::nullopt));
    if (fetchedAtMs) {
      // The clock stays at the fetch time afterwards, so a test that passes one sets the clock
      // again before calling ensure().
      setWallClockMs(*fetchedAtMs);
      run(database_->setPinnedLinkIcon(kUser, link.id, Blob{'o', 'l', 'd'}));
    }
    return *run(database_->pinnedLinkRow(kUser, link.id));
  }
  PinnedLink reread(const PinnedLink& link) { return *run(database_->pinnedLinkRow(kUser, link.id)); }

  test::TempDir directory_;
  test::IconSites sites_;
  std::shared_ptr<AppDatabase> database_;
  std::unique_ptr<PinnedLinkIconLoader> loader_;
  std::int64_t nowMs_ = 0;
};

TEST_F(PinnedLinkIconLoaderTest, fetches_icons_that_are_missing_stale_or_found_by_the_older_logic) {
  constexpr std::int64_t kJanuary = 1767225600000;
  struct Case {
    const char* host;
    std::optional<std::int64_t> fetchedAtMs;
    std::int64_t nowMs;
    bool fetched;
  };
  // An icon is kept up to and including 30 days: 29 days is fresh, exactly 30 still is, and 31 is
  // not. The epoch rule works apart from age: an icon stored one day before the epoch is only two
  // days old at its check, yet is fetched again, while one stored exactly at the epoch counts as
  // new.
  const std::vector<Case> cases = {
      {"fresh.test", kJanuary, kJanuary + 29 * kDayMs, false},
      {"stale.test", kJanuary, kJanuary + 31 * kDayMs, true},
      {"never.test", std::nullopt, kJanuary, true},
      {"before-epoch.test", kEpochMs - kDayMs, kEpochMs + kDayMs, true},
      {"after-epoch.test", kEpochMs + 60 * 60 * 1000, kEpochMs + 2 * kDayMs, false},
      {"at-the-epoch.test", kEpochMs, kEpochMs + 30 * kDayMs, false},
  };
  for (const auto& c : cases) {
    const auto link = pinned(std::string("http://") + c.host + "/home", c.fetchedAtMs);
    nowMs_ = c.nowMs;
    setWallClockMs(c.nowMs);
    run(loader_->ensure({link}));
    const auto after = reread(link);
    EXPECT_EQ(sites_.asked(c.host), c.fetched) << c.host;
    const Blob expected = c.fetched ? sites_.icon : Blob{'o', 'l', 'd'};
    EXPECT_EQ(after.localIconBytes, expected) << c.host;
    // A fetch restamps the row with the current time; a skipped link keeps its old stamp.
    EXPECT_EQ(after.localIconFetchedAtMs, c.fetched ? c.nowMs : c.fetchedAtMs) << c.host;
  }
}

TEST_F(PinnedLinkIconLoaderTest, links_that_cannot_be_fetched_are_stored_without_an_icon_and_wait) {
  constexpr std::int64_t kNow = 1767225600000;
  nowMs_ = kNow;
  setWallClockMs(kNow);
  const auto local = pinned("http://localhost:3000/app", std::nullopt);
  const auto loopback = pinned("http://127.0.0.1:8080/", kNow - 31 * kDayMs);
  const auto unparsable = pinned("not an address", std::nullopt);
  // Pinning the loopback link left the clock 31 days back, and without this the run would stamp
  // the rows with that time.
  setWallClockMs(kNow);
  run(loader_->ensure({local, loopback, unparsable}));
  for (const auto& link : {local, loopback, unparsable}) {
    const auto after = reread(link);
    // The loopback link had an icon before, so the run clears the old bytes as well as recording
    // the attempt.
    EXPECT_EQ(after.localIconBytes, std::nullopt) << *link.url;
    EXPECT_EQ(after.localIconFetchedAtMs, kNow) << *link.url;
  }
  EXPECT_FALSE(sites_.asked("localhost"));
  EXPECT_FALSE(sites_.asked("127.0.0.1"));

  // Ten days on they are left alone; the stored times stay.
  nowMs_ = kNow + 10 * kDayMs;
  setWallClockMs(nowMs_);
  // The rows are read again because the earlier copies still hold the stamps from before the first
  // run, and would look due.
  run(loader_->ensure({reread(local), reread(loopback), reread(unparsable)}));
  for (const auto& link : {local, loopback, unparsable}) EXPECT_EQ(reread(link).localIconFetchedAtMs, kNow);
}

TEST_F(PinnedLinkIconLoaderTest, a_call_during_a_run_returns_at_once_and_the_next_run_goes_ahead) {
  nowMs_ = 1767225600000;
  const auto slow = pinned("http://held.test/", std::nullopt);
  const auto other = pinned("http://other.test/", std::nullopt);
  auto first = loader_->ensure({slow}).start();
  // Seeing the request at the site proves that the first run is under way before the second call
  // is made.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sites_.asked("held.test"); }));
  auto second = loader_->ensure({other}).start();
  runUntilIdle();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(first.isCompleted());
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return first.isCompleted(); }));
  // The second call's link was not queued either: it is still unasked after the first run has
  // ended.
  EXPECT_FALSE(sites_.asked("other.test"));
  EXPECT_EQ(reread(slow).localIconBytes, std::nullopt) << "a page that never answers has no icon";

  // Once the first run is over, the same link is accepted and fetched.
  run(loader_->ensure({other}));
  EXPECT_EQ(reread(other).localIconBytes, sites_.icon);
}

}  // namespace
}  // namespace vessa
