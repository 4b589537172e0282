#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// Opaque colours as 32-bit ARGB, the form the terminal and the stored
// accent colours use.
using Argb = std::uint32_t;

inline constexpr Argb defaultThemeSeed = 0xFF4682B4;

// "#" and six hexadecimal digits; anything else is none.
std::optional<Argb> parseSeedColor(std::string_view text);

// The few roles the views read so far.
struct ColorScheme {
  Brightness brightness = Brightness::light;
  Argb primary = defaultThemeSeed;
  Argb onPrimary = 0xFFFFFFFF;
  Argb surface = 0xFFFFFFFF;
  Argb onSurface = 0xFF1F1F1F;
  bool operator==(const ColorScheme&) const = default;
};

// Built from a seed colour. The tonal palettes of the full theme come with
// the theme work; until then the seed is the primary colour over a neutral
// surface.
struct AppTheme {
  ColorScheme colorScheme;
  static AppTheme light(Argb seed);
  static AppTheme dark(Argb seed);
  bool operator==(const AppTheme&) const = default;
};

}  // namespace vessa
