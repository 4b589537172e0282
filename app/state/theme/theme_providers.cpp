/*
 * Supplies the seed colours of the two themes. The accent notifier starts from the boot snapshot
 * and takes later values through set(); effectiveSeedsProvider chooses between those accents and
 * the stored seed, and watches the accents only when the seed is "system".
 */
#include "state/theme/theme_providers.h"

#include "state/app_core/appearance_boot_snapshot_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {

SystemAccentSeed SystemAccentSeedNotifier::build() {
  // Read, not watched: the snapshot only gives the starting value and must not rebuild the
  // notifier over colours set since.
  auto boot = ref().read(appearanceBootSnapshotProvider);
  SystemAccentSeed seeds;
  if (boot->systemAccentLight) seeds.light = static_cast<Argb>(*boot->systemAccentLight);
  if (boot->systemAccentDark) seeds.dark = static_cast<Argb>(*boot->systemAccentDark);
  return seeds;
}

// Replaces both colours together, so an empty argument clears the earlier colour.
void SystemAccentSeedNotifier::set(std::optional<Argb> light, std::optional<Argb> dark) {
  setState(SystemAccentSeed{light, dark});
}

const Provider<const SeedPair> effectiveSeedsProvider("effectiveSeeds", [](Ref ref) {
  auto seed = ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->themeSeed; }));
  if (seed == "system") {
    auto accent = ref.watch(systemAccentSeedProvider);
    // The dark seed comes first. The borrowing goes one way: with only a dark accent known, the
    // light seed is the default.
    return std::make_shared<const SeedPair>(
        SeedPair{accent->dark.value_or(accent->light.value_or(defaultThemeSeed)), accent->light.value_or(defaultThemeSeed)});
  }
  // A seed that cannot be parsed gives the default, and both themes share the one colour.
  auto color = parseThemeSeedColor(seed).value_or(defaultThemeSeed);
  return std::make_shared<const SeedPair>(SeedPair{color, color});
});

const NotifierProvider<SystemAccentSeedNotifier> systemAccentSeedProvider("systemAccentSeed");

}  // namespace vessa
