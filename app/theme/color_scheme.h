#pragma once

#include <array>
#include <string_view>

#include "domain/settings/device_prefs_enums.h"
#include "theme/tonal_palette.h"

namespace vessa {

// The six palettes a scheme draws from, keyed by one seed.
struct CorePalettes {
  TonalPalette primary;
  TonalPalette secondary;
  TonalPalette tertiary;
  TonalPalette neutral;
  TonalPalette neutralVariant;
  TonalPalette error;
  static CorePalettes fromSeed(Argb seed);
};

struct ColorScheme {
  Brightness brightness = Brightness::light;
  Argb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
  Argb primaryFixed = 0, primaryFixedDim = 0, onPrimaryFixed = 0, onPrimaryFixedVariant = 0;
  Argb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
  Argb secondaryFixed = 0, secondaryFixedDim = 0, onSecondaryFixed = 0, onSecondaryFixedVariant = 0;
  Argb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
  Argb tertiaryFixed = 0, tertiaryFixedDim = 0, onTertiaryFixed = 0, onTertiaryFixedVariant = 0;
  Argb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
  Argb surface = 0, surfaceDim = 0, surfaceBright = 0;
  Argb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0;
  Argb surfaceContainerHigh = 0, surfaceContainerHighest = 0;
  Argb onSurface = 0, onSurfaceVariant = 0, outline = 0, outlineVariant = 0;
  Argb shadow = 0, scrim = 0, inverseSurface = 0, onInverseSurface = 0, inversePrimary = 0;
  Argb surfaceTint = 0;

  bool isDark() const { return brightness == Brightness::dark; }
  bool operator==(const ColorScheme&) const = default;
};

struct ColorRoleName {
  std::string_view name;
  Argb ColorScheme::*member;
};

// Every role with its name, for tests and the generated style sheet.
const std::array<ColorRoleName, 46>& colorRoleNames();

// The tone table applied to the seed's palettes; no cache.
ColorScheme buildColorScheme(Argb seed, Brightness brightness);

}  // namespace vessa
