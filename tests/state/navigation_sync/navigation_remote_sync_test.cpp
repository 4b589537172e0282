/*
 * Exercises how navigation notices and the first download end up in a computer's local database.
 * Most tests hand a JSON payload to applyBroadcast together with a generation and a user id, let
 * the loop run, and read the stored navigation row back to see what was merged. They first wait
 * for the sync to be subscribed for the signed-in user, because a download that merges later could
 * change the very rows being compared.
 */
#include "state/navigation_sync/navigation_remote_sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "database/app_database.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/settings/device_preferences.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// One computer of a test account on the local backend with its navigation
// sync running as the application runs it.
class NavigationRemoteSyncTest : public test::AccountComputersTest {
 protected:
  // The order is the point: the preference is switched off and seen as off before the sync is
  // first listened to, so with navigationSyncs false the sync does not start with navigation
  // enabled. Signing in comes last, so a running sync sees the account arrive.
  test::AccountComputer& signedInDesk(bool navigationSyncs = true) {
    auto& desk = startComputer("desk", std::nullopt);
    auto& container = *desk.container;
    desk.watches.push_back(container.listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    if (!navigationSyncs) {
      await(container.read(devicePreferencesProvider.notifier())->setNavSyncEnabled(false));
      // The write having finished is not enough; the sync reads the preference through the
      // provider, so wait until the provider shows it.
      EXPECT_TRUE(runUntil([&] { return !container.read(devicePreferencesProvider)->navSyncEnabled; }));
    }
    desk.watches.push_back(container.listen(navigationSyncProvider, [](const auto&, const auto&) {}));
    signIn(desk);
    return desk;
  }
  static std::shared_ptr<NavigationRemoteSync> sync(test::AccountComputer& computer) {
    return computer.container->read(navigationSyncProvider);
  }
  // The sync of the signed-in user has merged its first download and listens.
  void waitUntilListening(test::AccountComputer& computer) {
    // Three conditions together: the sync belongs to this user, its subscription stands, and the
    // bootstrap is no longer armed. With only the first two, the first download could still be
    // merging.
    ASSERT_TRUE(runUntil([&] {
      auto live = sync(computer);
      return live->activeUserId() == computer.userId() && live->isSubscribed() && !live->bootstrapArmed();
    }));
  }
  void notice(test::AccountComputer& computer, const std::string& payload) {
    auto live = sync(computer);
    // The current generation and user mark the notice as belonging to this sign-in. The
    // account-change test calls applyBroadcast itself, because it needs values taken earlier.
    live->applyBroadcast(parseJson(payload), live->generation(), *computer.userId());
  }
  std::optional<Profile> active(test::AccountComputer& computer) {
    return run(computer.database()->activeNavigationState(*computer.userId()));
  }
};

TEST_F(NavigationRemoteSyncTest, a_mistyped_notice_is_dropped_and_logged_and_the_next_one_still_applies) {
  auto& desk = signedInDesk();
  waitUntilListening(desk);
  const auto before = active(desk);
  ASSERT_TRUE(before);

  // Each payload is well-formed JSON with a value of the wrong type: a version written as "40", an
  // origin id of 7 or of a list, a project id of 5, an array where the object belongs, a numeric
  // scope. A payload applied in part would show as a changed section or version against the row
  // read before.
  const std::vector<const char*> mistyped = {
      R"({"scope":"active","version":"40","active_nav_item_kind":"profile","active_profile_section":"hosts"})",
      R"({"scope":"active","nav_version":40,"nav_origin_installation_id":7,"active_profile_section":"hosts"})",
      R"({"scope":"active","version":40,"active_nav_item_kind":3})",
      R"({"scope":"project","project_id":5,"version":40,"selected_session_id":"s1"})",
      R"({"scope":"project","project_id":"7d3c2b1a-0000-4000-8000-00000000000a","version":"40"})",
      R"({"scope":"draft","machine_id":"m","draft_key":"session:s","version":40,"origin_installation_id":[1]})",
      R"([{"scope":"active","version":40}])",
      R"({"scope":7})",
  };
  for (const char* payload : mistyped) {
    SCOPED_TRACE(payload);
    notice(desk, payload);
    runUntilIdle();
    const auto now = active(desk);
    EXPECT_EQ(now->activeProfileSection, before->activeProfileSection);
    EXPECT_EQ(now->navVersion, before->navVersion);
  }
  // The bound is four for eight payloads, so the test does not ask for one log line per payload.
  std::size_t logged = 0;
  for (const auto& line : log_.lines()) logged += line.find("navigation notice") != std::string::npos ? 1 : 0;
  EXPECT_GE(logged, 4u) << "each failed merge is logged under its notice";

  // Well typed and with a higher version than the dropped ones. That it applies shows that neither
  // the failures nor their version 40 left the merging stuck.
  notice(desk, R"({"scope":"active","version":41,"origin_installation_id":"laptop","active_nav_item_kind":"profile",
                   "active_profile_section":"hosts","nav_updated_at":"2026-12-19T10:00:00Z"})");
  ASSERT_TRUE(runUntil([&] { return active(desk)->navVersion == 41; }));
  EXPECT_EQ(active(desk)->activeProfileSection, "hosts");
  EXPECT_EQ(active(desk)->activeNavItemKind, "profile");
}

TEST_F(NavigationRemoteSyncTest, the_first_download_queues_again_a_uuid_project_row_the_account_lacks) {
  // Does not use signedInDesk, because the rows below have to exist under the signed-out profile
  // "local" before the account arrives.
  auto& desk = startComputer("desk", std::nullopt);
  desk.watches.push_back(desk.container->listen(navigationSyncProvider, [](const auto&, const auto&) {}));
  const std::string uuid = "7d3c2b1a-0000-4000-8000-00000000000a";
  auto database = desk.database();
  // The two rows are written alike; what matters is that one project id is a UUID and the other,
  // "device-only", is not. Only the first is expected to be queued again for the account.
  run(database->setProjectNavigation("local", uuid, "agent", "s1", std::nullopt, false));
  run(database->setProjectNavigation("local", "device-only", "agent", "s2", std::nullopt, false));
  // Kept from before sign-in, since queueing is recognised by a local revision above this one.
  const auto uuidBefore = run(database->projectNavigationState("local", uuid));
  const auto deviceBefore = run(database->projectNavigationState("local", "device-only"));
  signIn(desk);
  const std::string user = *desk.userId();
  const std::string installation = installationId(desk);

  waitUntilListening(desk);
  // Being subscribed does not mean that the download has ended, and the revisions below are
  // compared once, without waiting.
  ASSERT_TRUE(runUntil([&] { return !desk.downlink()->isRunning(); }));

  const auto queued = run(database->projectNavigationState(user, uuid));
  ASSERT_TRUE(queued);
  // A queued row carries this installation as its origin and a raised revision. The other row
  // below keeps no origin and its old revision, so the move between profiles is not what raises
  // it.
  EXPECT_EQ(queued->originInstallationId, installation);
  EXPECT_GT(run(database->projectNavigationState(user, uuid))->localRevision, uuidBefore->localRevision);
  const auto deviceOnly = run(database->projectNavigationState(user, "device-only"));
  ASSERT_TRUE(deviceOnly) << "the signed-out rows move to the account profile";
  EXPECT_EQ(deviceOnly->originInstallationId, std::nullopt);
  EXPECT_EQ(deviceOnly->localRevision, deviceBefore->localRevision);
}

TEST_F(NavigationRemoteSyncTest, after_an_account_change_a_notice_for_the_old_user_writes_nothing) {
  auto& desk = signedInDesk();
  waitUntilListening(desk);
  auto live = sync(desk);
  const std::string user = *desk.userId();
  // Taken before the suspension, so the notice further down arrives exactly as one that was
  // already on its way when the account changed.
  const auto generation = live->generation();
  live->suspendForAccountChange();
  EXPECT_EQ(live->activeUserId(), std::nullopt);
  EXPECT_FALSE(live->isSubscribed());
  // The result serves as a probe for whether the stage is still registered: false here, while the
  // last test gets true for "ideas".
  EXPECT_FALSE(desk.downlink()->unregisterStage("navigation"));

  live->applyBroadcast(parseJson(R"({"scope":"active","version":50,"origin_installation_id":"laptop",
                                     "active_nav_item_kind":"profile","active_profile_section":"hosts"})"),
                       generation, user);
  // Nothing signals that a notice was ignored, so the loop runs until idle before the row is
  // looked at; otherwise the check could pass merely by being early.
  runUntilIdle();
  EXPECT_NE(active(desk)->navVersion, 50);
}

TEST_F(NavigationRemoteSyncTest, with_cross_device_navigation_off_only_ideas_sync_and_navigation_notices_are_ignored) {
  auto& desk = signedInDesk(false);
  // waitUntilListening is not used, as it would wait for the bootstrap to be disarmed; here that
  // is expected at once, since navigation is off.
  ASSERT_TRUE(runUntil([&] { return sync(desk)->activeUserId() == desk.userId() && sync(desk)->isSubscribed(); }));
  auto live = sync(desk);
  EXPECT_FALSE(live->navigationEnabled());
  EXPECT_FALSE(live->bootstrapArmed());
  EXPECT_FALSE(desk.downlink()->unregisterStage("navigation"));
  EXPECT_TRUE(desk.downlink()->unregisterStage("ideas"));

  // Goes in with the current generation and user, so the switched-off setting is what is left to
  // keep version 60 out of the row.
  notice(desk, R"({"scope":"active","version":60,"origin_installation_id":"laptop","active_nav_item_kind":"profile",
                   "active_profile_section":"hosts"})");
  runUntilIdle();
  EXPECT_NE(active(desk)->navVersion, 60);
}

}  // namespace
}  // namespace vessa
