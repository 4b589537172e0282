#pragma once

#include <optional>

#include "core/providers.h"
#include "l10n/app_locale.h"
#include "theme/app_theme.h"

namespace vessa {

// The system's accent colours, as last reported; none until the system
// reports one. This platform has no accent colour source yet, so only the
// appearance boot snapshot fills it.
struct SystemAccentSeeds {
  std::optional<Argb> light;
  std::optional<Argb> dark;
  bool operator==(const SystemAccentSeeds&) const = default;
};

class SystemAccentSeedNotifier : public Notifier<SystemAccentSeeds> {
 public:
  SystemAccentSeeds build() override;
  // Equal colours are not a change.
  void set(Argb light, Argb dark);
};

inline const NotifierProvider<SystemAccentSeedNotifier> systemAccentSeedProvider("systemAccentSeed");

struct SeedPair {
  Argb dark = defaultThemeSeed;
  Argb light = defaultThemeSeed;
  bool operator==(const SeedPair&) const = default;
};

// The seeds the two themes are built from: the stored seed colour, or for
// "system" the system accent colours (the default seed while none is known).
extern const Provider<const SeedPair> effectiveSeedsProvider;

// The supported locale a stored language tag names, or none.
std::optional<AppLocale> appLocaleFromTag(const std::optional<std::string>& tag);

// The locale for the system's preferred list: the first supported exact
// match, else the first supported language match, else English.
AppLocale appLocaleListResolution(const std::vector<AppLocale>& preferred);

}  // namespace vessa
