/*
 * Checks how the effective theme seeds follow from the seed setting and the accents the system
 * reports. open() builds a container around a given boot snapshot, and the reads follow at once,
 * before the database row takes over. close() waits for that row and then tears the container
 * down, which lets one test go through many snapshots.
 */
#include "state/theme/theme_providers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "state/settings/device_preferences.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

class ThemeProvidersTest : public test::LoopTest {
 protected:
  // A test may have called close() itself; with the container already reset, the second call
  // returns at once.
  void TearDown() override { close(); }

  // The record comes from the boot snapshot (which takes a seed only with a
  // mode) until the database row arrives, which is after these reads.
  void open(const AppearanceBootSnapshot& boot) {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        appearanceBootSnapshotProvider.overrideWithValue(std::make_shared<const AppearanceBootSnapshot>(boot))});
  }
  void close() {
    if (!container_) return;
    // Closing while the database still opens would leave it half open.
    runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); });
    container_.reset();
    // Work outside the loop can outlast the container, so it has to finish before the directory
    // goes or the next open() uses it.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Shared by all cases of a test, so a later case opens the database of an earlier one. The
  // result still comes from the case's own snapshot, as it is read before the row arrives.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
};

TEST_F(ThemeProvidersTest, effective_seeds_follow_the_seed_setting_and_the_system_accents) {
  constexpr std::int64_t lightAccent = 0xFF2E7D32;
  constexpr std::int64_t darkAccent = 0xFFC2185B;
  struct Case {
    const char* name;
    AppearanceBootSnapshot boot;
    // The seed for dark comes first. Without a dark accent it falls back to the light one, but a
    // missing light accent falls back to the default and not to the dark one, so a dark accent
    // alone gives {0xFFC2185B, defaultThemeSeed}.
    SeedPair expected;
  };
  // A stored colour may use lower-case digits and becomes opaque, #00897b giving 0xFF00897B. The
  // five digits of #12345 are no colour, so the default applies.
  const std::vector<Case> cases = {
      {"system without accents", {.themeMode = "light", .themeSeed = "system"}, {defaultThemeSeed, defaultThemeSeed}},
      {"system with a light accent only",
       {.themeMode = "light", .themeSeed = "system", .systemAccentLight = lightAccent},
       {0xFF2E7D32, 0xFF2E7D32}},
      {"system with a dark accent only",
       {.themeMode = "light", .themeSeed = "system", .systemAccentDark = darkAccent},
       {0xFFC2185B, defaultThemeSeed}},
      {"system with both accents",
       {.themeMode = "light", .themeSeed = "system", .systemAccentLight = lightAccent, .systemAccentDark = darkAccent},
       {0xFFC2185B, 0xFF2E7D32}},
      {"a stored colour ignores the accents",
       {.themeMode = "light", .themeSeed = "#00897b", .systemAccentLight = lightAccent},
       {0xFF00897B, 0xFF00897B}},
      {"an unparsable seed", {.themeMode = "light", .themeSeed = "#12345"}, {defaultThemeSeed, defaultThemeSeed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.boot);
    EXPECT_EQ(*container_->read(effectiveSeedsProvider), c.expected);
    close();
  }
}

TEST_F(ThemeProvidersTest, a_new_accent_report_changes_the_system_seeds_and_an_equal_one_does_not) {
  open({.themeMode = "light", .themeSeed = "system"});
  int reports = 0;
  auto subscription = container_->listen(systemAccentSeedProvider, [&](const auto&, const auto&) { ++reports; });
  auto accents = container_->read(systemAccentSeedProvider.notifier());
  accents->set(0xFF2E7D32, std::nullopt);
  EXPECT_EQ(*container_->read(effectiveSeedsProvider), (SeedPair{0xFF2E7D32, 0xFF2E7D32}));
  accents->set(0xFF2E7D32, std::nullopt);
  // Lets a late notification arrive, so that the count of 1 really covers both set() calls.
  runUntilIdle();
  EXPECT_EQ(reports, 1);
  // The callback writes to the local counter, and TearDown() runs the loop again after that
  // counter is gone, so the subscription ends here.
  subscription.close();
}

}  // namespace
}  // namespace vessa
