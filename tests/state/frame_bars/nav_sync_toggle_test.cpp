/*
 * Checks the switch for syncing navigation between devices, on a database in a temporary
 * directory, and the look of its button. setNavigationSync stores the setting, returns the message
 * to show, and when turning on also clears the mark on local navigation that still waits to be
 * synced.
 */
#include "state/frame_bars/nav_sync_toggle.h"

#include <gtest/gtest.h>

#include <optional>

#include "database/app_database.h"
#include "l10n/gen/app_localizations.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

class NavSyncToggleTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    // Held until TearDown, so the preferences stay listened to while syncEnabled() is polled.
    keepRecord_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
  }
  // The subscription closes before its container goes. The loop then runs until no external work
  // is left, so nothing is still busy when directory_ is destroyed.
  void TearDown() override {
    keepRecord_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  // A profile without a stored row counts as not pending.
  bool pending(const std::string& profile) {
    auto row = run(database()->activeNavigationState(profile));
    return row && row->localPendingSync;
  }
  bool syncEnabled() { return container_->read(devicePreferencesProvider)->navSyncEnabled; }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepRecord_;
};

TEST_F(NavSyncToggleTest, turning_on_drops_the_pending_local_navigation_and_turning_off_keeps_it) {
  const std::string profile = *container_->read(navigationProfileIdProvider);
  // The last argument marks the row as pending, which the next line confirms; without it the final
  // check would pass for nothing.
  run(database()->setActiveNavigation(profile, "project", "p-demo", "devices", "installation-a", true));
  ASSERT_TRUE(pending(profile));

  EXPECT_EQ(run(setNavigationSync(*container_, false, *test::english)),
      test::english->shellCrossDeviceNavigationOff2());
  // The provider may show the stored setting later than the call returns, so the test waits for
  // it.
  EXPECT_TRUE(runUntil([&] { return !syncEnabled(); }, seconds(30)));
  EXPECT_TRUE(pending(profile)) << "off leaves what waits to sync";

  // Turning on comes second, so the pending mark is known to have survived until this call.
  EXPECT_EQ(run(setNavigationSync(*container_, true, *test::english)),
      test::english->shellCrossDeviceNavigationContinue());
  EXPECT_TRUE(runUntil([&] { return syncEnabled(); }, seconds(30)));
  EXPECT_FALSE(pending(profile));
}

TEST(NavSyncButtonLook, names_the_state_and_what_selecting_does) {
  // The second text tells what selecting the button does, so it differs with the state just as the
  // name and the icon do.
  EXPECT_EQ(navSyncButtonLook(true, *test::english),
            (NavSyncButtonLook{"Sync navigation", std::string(test::english->shellCrossDeviceNavigationSelect()),
                               KitIcon::sync}));
  EXPECT_EQ(navSyncButtonLook(false, *test::english),
            (NavSyncButtonLook{"Sync navigation off", std::string(test::english->shellCrossDeviceNavigationOff()),
                               KitIcon::syncDisabled}));
}

}  // namespace
}  // namespace vessa
