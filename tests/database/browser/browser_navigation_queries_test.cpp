/*
 * Checks the row that holds a user's browser landing while it is synced with the server. A landing
 * raises the local revision and marks the row pending; an acknowledgement clears the mark if it
 * names the current revision; a server row is adopted when it is newer and nothing is pending.
 * Sealed content and the unlocked flag are tracked apart from the readable address, so the row can
 * move to a newer version this device cannot open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";

class BrowserNavigationQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  void land(const std::string& url) { run(database().setBrowserNavigationLanding(kUser, "host-1", url)); }
  // The revision says which local state the server accepted, and the version is the server's own
  // number for it; the two run independently.
  void acknowledge(std::int64_t revision, std::int64_t version, const std::string& sealed) {
    BrowserNavigationAcknowledgement accepted;
    accepted.userId = kUser;
    accepted.revision = revision;
    accepted.contentSealed = sealed;
    accepted.originInstallationId = "installation-a";
    accepted.recipientEpoch = 2;
    accepted.updatedAt = Instant::parseIso8601("2026-12-18T10:00:00Z").value();
    accepted.version = version;
    run(database().acknowledgeBrowserNavigation(accepted));
  }
  // Returns whether the row took the server's version. The url is filled in even when unlocked is
  // false, so a case can show that it is then ignored.
  bool adopt(std::int64_t version, bool unlocked) {
    RemoteBrowserNavigation remote;
    remote.userId = kUser;
    remote.contentSealed = "server-sealed";
    remote.originInstallationId = "installation-b";
    remote.recipientEpoch = 3;
    remote.updatedAt = Instant::parseIso8601("2026-12-18T11:00:00Z").value();
    remote.version = version;
    remote.unlocked = unlocked;
    remote.url = "http://server";
    remote.hostId = std::nullopt;
    return run(database().applyRemoteBrowserNavigation(remote));
  }
  BrowserNavigationState row() { return run(database().browserNavigationState(kUser)).value(); }
};

// The landing's row after each step of its sync, from one the server stored
// at version 3 and changed here since (pending at revision 2, last upload
// failed).
struct LandingTransition {
  const char* name;
  std::function<void(BrowserNavigationQueriesTest&, AppDatabase&)> act;
  bool pending;
  std::int64_t revision;
  std::int64_t version;
  std::optional<std::string> error;
  std::optional<std::string> url;
  bool unlocked;
  std::optional<std::string> sealed;
};

TEST_F(BrowserNavigationQueriesTest, the_landing_follows_each_step_of_its_sync) {
  const std::vector<LandingTransition> cases = {
      {"local write", [](auto& t, auto&) { t.land("http://c"); }, true, 3, 3, std::nullopt, "http://c", true, "s1"},
      {"acknowledged at the current revision", [](auto& t, auto&) { t.acknowledge(2, 4, "s2"); },
       false, 2, 4, std::nullopt, "http://b", true, "s2"},
      {"acknowledged at a stale revision with a lower version", [](auto& t, auto&) { t.acknowledge(1, 2, "s2"); },
       true, 2, 2, std::nullopt, "http://b", true, "s2"},
      {"upload failed",
       [](auto& t, auto& db) { t.run(db.recordBrowserNavigationSyncError(kUser, "timeout")); },
       true, 2, 3, "timeout", "http://b", true, "s1"},
      {"pending change discarded", [](auto& t, auto& db) { t.run(db.discardBrowserNavigationPending(kUser)); },
       false, 2, 3, std::nullopt, "http://b", true, "s1"},
      {"newer server row meets the pending change", [](auto& t, auto&) { EXPECT_FALSE(t.adopt(5, true)); },
       true, 2, 3, "offline", "http://b", true, "s1"},
      {"newer server row once acknowledged",
       [](auto& t, auto&) {
         // Clears the pending mark that makes the previous case refuse the same version 5.
         // Adopting then keeps revision 2, since nothing was changed locally.
         t.acknowledge(2, 4, "s2");
         EXPECT_TRUE(t.adopt(5, true));
       },
       false, 2, 5, std::nullopt, "http://server", true, "server-sealed"},
      {"newer server row this device cannot open",
       [](auto& t, auto&) {
         t.acknowledge(2, 4, "s2");
         EXPECT_TRUE(t.adopt(5, false));
       },
       false, 2, 5, std::nullopt, "http://b", false, "server-sealed"},
      {"server row of the stored version",
       [](auto& t, auto&) {
         t.acknowledge(2, 4, "s2");
         EXPECT_FALSE(t.adopt(4, true));
       },
       false, 2, 4, std::nullopt, "http://b", true, "s2"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // An empty query matches the whole table. Without this, revisions would carry on from the
    // previous case instead of starting at 1.
    run(store().deleteWhere(database().browserNavigationStates(), Query()));
    land("http://a");
    acknowledge(1, 3, "s1");
    land("http://b");
    // Recorded last, because a landing clears the error.
    run(database().recordBrowserNavigationSyncError(kUser, "offline"));

    step.act(*this, database());
    const auto stored = row();
    EXPECT_EQ(stored.localPendingSync, step.pending);
    EXPECT_EQ(stored.localRevision, step.revision);
    EXPECT_EQ(stored.version, step.version);
    EXPECT_EQ(stored.localSyncError, step.error);
    EXPECT_EQ(stored.localUrl, step.url);
    EXPECT_EQ(stored.localUnlocked, step.unlocked);
    EXPECT_EQ(stored.contentSealed, step.sealed);
  }
}

TEST_F(BrowserNavigationQueriesTest, the_first_landing_creates_the_row_and_later_ones_keep_its_time) {
  land("http://a");
  const auto created = row();
  EXPECT_EQ(created.localRevision, 1);
  EXPECT_TRUE(created.localPendingSync);
  EXPECT_TRUE(created.localUnlocked);
  EXPECT_EQ(created.version, 0);
  advance(seconds(30));
  // Clearing the address is a landing too and raises the revision. updatedAt keeps the creation
  // time despite the 30 seconds, so it does not tell when the last local landing happened.
  run(database().setBrowserNavigationLanding(kUser, std::nullopt, std::nullopt));
  const auto cleared = row();
  EXPECT_EQ(cleared.localRevision, 2);
  EXPECT_EQ(cleared.localUrl, std::nullopt);
  EXPECT_EQ(cleared.updatedAt, created.updatedAt);
  run(database().recordBrowserNavigationSyncError("nobody", "x"));
  EXPECT_EQ(run(database().browserNavigationState("nobody")), std::nullopt);
}

TEST_F(BrowserNavigationQueriesTest, unlocking_and_resealing_need_the_content_they_were_decided_on) {
  land("http://a");
  acknowledge(1, 1, "s1");
  // Leaves the row locked on server-sealed. The address opened from s1 belongs to content that has
  // since been replaced, which hydrating can notice because the caller names the content it
  // opened.
  EXPECT_TRUE(adopt(2, false));
  run(database().hydrateBrowserNavigation(kUser, "s1", "host-9", "http://old"));
  EXPECT_FALSE(row().localUnlocked) << "newer sealed content arrived since";
  run(database().enqueueBrowserNavigationReseal(kUser));
  EXPECT_FALSE(row().localPendingSync) << "a locked landing cannot be sealed again";

  run(database().hydrateBrowserNavigation(kUser, "server-sealed", "host-9", "http://opened"));
  EXPECT_TRUE(row().localUnlocked);
  EXPECT_EQ(row().localUrl, "http://opened");
  run(database().enqueueBrowserNavigationReseal(kUser));
  EXPECT_TRUE(row().localPendingSync);
  EXPECT_EQ(row().localRevision, 1) << "a reseal is no new landing";
}

TEST_F(BrowserNavigationQueriesTest, the_watch_emits_after_every_write) {
  std::vector<std::optional<std::string>> urls;
  auto subscription = database().watchBrowserNavigationState(kUser).listen(
      [&](const std::optional<BrowserNavigationState>& state) {
        urls.push_back(state ? state->localUrl : std::optional<std::string>("<none>"));
      });
  // The first emission comes without a write and reports that there is no row. Each write waits
  // for the emission before it, so two writes cannot be seen as one.
  ASSERT_TRUE(runUntil([&] { return urls.size() == 1; }));
  land("http://a");
  ASSERT_TRUE(runUntil([&] { return urls.size() == 2; }));
  land("http://a");
  ASSERT_TRUE(runUntil([&] { return urls.size() == 3; })) << "equal rows are emitted too";
  subscription.cancel();
}

}  // namespace
}  // namespace vessa
