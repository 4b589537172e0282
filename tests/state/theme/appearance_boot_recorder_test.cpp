/*
 * Checks that a snapshot of the appearance settings and the system accents reaches the preference
 * store when one of them changes, and that an unrelated change leaves the store alone. The tests
 * change a value through a notifier and then poll the store until the decoded snapshot matches,
 * since the write comes some time after the change. SetUp() holds a subscription on the recorder's
 * provider for the whole test.
 */
#include "state/theme/appearance_boot_recorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "state/app_core/core_providers.h"
#include "state/settings/device_preferences.h"
#include "state/theme/theme_providers.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// The real preference file and database under a private directory.
class AppearanceBootRecorderTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    // The callback is empty because only the subscription counts: it keeps the recorder in use
    // until TearDown() closes it.
    keepRecorder_ = container_->listen(appearanceBootRecorderProvider, [](const auto&, const auto&) {});
    // Waits for the database row, so that the tests change loaded preferences and not a record
    // still on its way.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  }
  void TearDown() override {
    // The subscription goes before the container it came from. The loop then runs until outside
    // work is finished, so none is left using the directory when it is deleted.
    keepRecorder_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  std::shared_ptr<DevicePreferencesNotifier> prefs() { return container_->read(devicePreferencesProvider.notifier()); }
  std::optional<std::string> storedText() {
    return run(container_->read(preferenceStoreProvider)->getString(std::string(ConfigStore::appearanceBootKey)));
  }
  // Reads the store afresh on each call, so two calls in a row may see two different writes.
  AppearanceBootSnapshot stored() { return AppearanceBootSnapshot::decode(storedText()); }
  bool storedBecomes(const std::function<bool(const AppearanceBootSnapshot&)>& check) {
    return runUntil([&] { return check(stored()); }, seconds(30));
  }

  // Declared first and therefore destroyed last, after the container whose files lie in it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepRecorder_;
};

TEST_F(AppearanceBootRecorderTest, the_stored_snapshot_follows_mode_seed_and_language) {
  await(prefs()->setThemeMode(ThemeMode::dark));
  await(prefs()->setThemeSeed("#2E7D32"));
  EXPECT_TRUE(storedBecomes([](const auto& s) { return s.themeMode == "dark" && s.themeSeed == "#2E7D32"; }));
  // Nothing here sets the scale mode, so finding it shows that a write holds more than the changed
  // fields.
  EXPECT_EQ(stored().uiScaleMode, "auto");

  await(prefs()->setAppLanguage("de"));
  EXPECT_TRUE(storedBecomes([](const auto& s) { return s.appLanguage == "de"; }));
  await(prefs()->setAppLanguage(std::nullopt));
  EXPECT_TRUE(storedBecomes([](const auto& s) { return !s.appLanguage; }));
  // The decoded snapshot shows only an empty optional, so the raw text is searched to see that a
  // cleared language is written as an explicit null.
  EXPECT_NE(storedText()->find("\"appLanguage\":null"), std::string::npos) << *storedText();
}

TEST_F(AppearanceBootRecorderTest, an_accent_report_without_dark_keeps_the_stored_dark) {
  auto accents = container_->read(systemAccentSeedProvider.notifier());
  accents->set(0xFF2E7D32, 0xFFC2185B);
  EXPECT_TRUE(storedBecomes([](const auto& s) { return s.systemAccentDark == 0xFFC2185B; }));
  EXPECT_EQ(stored().systemAccentLight, 0xFF2E7D32);

  accents->set(0xFF00897B, std::nullopt);
  // Waiting for the new light value makes sure that the dark one is read from a snapshot written
  // after the second report.
  EXPECT_TRUE(storedBecomes([](const auto& s) { return s.systemAccentLight == 0xFF00897B; }));
  EXPECT_EQ(stored().systemAccentDark, 0xFFC2185B);
}

TEST_F(AppearanceBootRecorderTest, a_change_outside_the_appearance_writes_nothing) {
  // This first write has to be in the store before the key is removed. Arriving later, it would
  // bring the key back and look like a write caused by the rail.
  EXPECT_TRUE(storedBecomes([](const auto& s) { return s.themeMode == "system"; })) << "the loaded row is recorded";
  // Removed behind the recorder's back: only a write would bring it back.
  run(container_->read(preferenceStoreProvider)->remove(std::string(ConfigStore::appearanceBootKey)));
  await(prefs()->setRailExpanded());
  ASSERT_TRUE(runUntil([&] { return !container_->read(devicePreferencesProvider)->railExpanded; }, seconds(30)));
  // The rail change is visible by now; draining the loop gives a write that it might have set off
  // the time to land before the store is read.
  runUntilIdle();
  EXPECT_EQ(storedText(), std::nullopt);
}

}  // namespace
}  // namespace vessa
