#pragma once

#include <optional>

#include "core/providers/providers.h"
#include "theme/app_theme.h"

namespace vessa {

// The system's accent colours, as last reported by the desktop, or as the
// appearance boot snapshot kept them until it does.
struct SystemAccentSeed {
  std::optional<Argb> light;
  std::optional<Argb> dark;
  bool operator==(const SystemAccentSeed&) const = default;
};

class SystemAccentSeedNotifier : public Notifier<SystemAccentSeed> {
 public:
  SystemAccentSeed build() override;
  // Equal colours are not a change.
  void set(std::optional<Argb> light, std::optional<Argb> dark);
};

extern const NotifierProvider<SystemAccentSeedNotifier> systemAccentSeedProvider;

struct SeedPair {
  Argb dark = defaultThemeSeed;
  Argb light = defaultThemeSeed;
  bool operator==(const SeedPair&) const = default;
};

// The seeds the two themes are built from: the stored seed colour, or for
// "system" the system accent colours (a missing dark accent borrows the light
// one; the default seed while none is known).
extern const Provider<const SeedPair> effectiveSeedsProvider;

}  // namespace vessa
