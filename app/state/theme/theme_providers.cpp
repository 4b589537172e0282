#include "state/theme/theme_providers.h"

#include "l10n/gen/app_localizations.h"
#include "state/theme/appearance_boot_snapshot_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {

SystemAccentSeeds SystemAccentSeedNotifier::build() {
  auto boot = ref().read(appearanceBootSnapshotProvider);
  SystemAccentSeeds seeds;
  if (boot->systemAccentLight) seeds.light = static_cast<Argb>(*boot->systemAccentLight);
  if (boot->systemAccentDark) seeds.dark = static_cast<Argb>(*boot->systemAccentDark);
  return seeds;
}

void SystemAccentSeedNotifier::set(Argb light, Argb dark) { setState(SystemAccentSeeds{light, dark}); }

const Provider<const SeedPair> effectiveSeedsProvider("effectiveSeeds", [](Ref ref) {
  auto seed = ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->themeSeed; }));
  if (seed == "system") {
    auto accent = ref.watch(systemAccentSeedProvider);
    return std::make_shared<const SeedPair>(
        SeedPair{accent->dark.value_or(defaultThemeSeed), accent->light.value_or(defaultThemeSeed)});
  }
  auto color = parseSeedColor(seed).value_or(defaultThemeSeed);
  return std::make_shared<const SeedPair>(SeedPair{color, color});
});

std::optional<AppLocale> appLocaleFromTag(const std::optional<std::string>& tag) {
  if (!tag) return std::nullopt;
  for (const auto& locale : AppLocalizations::supportedLocales()) {
    if (locale.toLanguageTag() == *tag) return locale;
  }
  return std::nullopt;
}

AppLocale appLocaleListResolution(const std::vector<AppLocale>& preferred) {
  // The system may still name a language or country by a replaced code
  // ("in_ID" for Indonesian).
  std::vector<AppLocale> current;
  for (const auto& wanted : preferred) {
    current.push_back({wanted.currentLanguageCode(), wanted.scriptCode, wanted.currentCountryCode()});
  }
  for (const auto& wanted : current) {
    for (const auto& locale : AppLocalizations::supportedLocales()) {
      if (locale == wanted) return locale;
    }
  }
  for (const auto& wanted : current) {
    for (const auto& locale : AppLocalizations::supportedLocales()) {
      if (locale.languageCode == wanted.languageCode && !locale.scriptCode && !locale.countryCode) return locale;
    }
  }
  return AppLocale{"en"};
}

}  // namespace vessa
