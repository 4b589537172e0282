#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/color_scheme.h"
#include "theme/status_colors.h"

namespace vessa {

inline constexpr Argb defaultThemeSeed = 0xFF4682B4;

// "#" and six hexadecimal digits, blanks around it allowed; anything else,
// "system" included, is none.
std::optional<Argb> parseThemeSeedColor(std::string_view text);
// Spellings of one colour are equal; "system" only equals itself.
bool themeSeedEquals(std::string_view a, std::string_view b);

struct BorderSide {
  double width = 1;
  Argb color = 0;
  bool operator==(const BorderSide&) const = default;
};

// One seed colour made into a light or dark theme.
struct AppTheme {
  ColorScheme colorScheme;
  // The window background and the app bar.
  Argb frameBackground = 0;
  StatusColors statusColors;
  std::string fontFamily = "Google Sans Flex";

  static AppTheme light(Argb seed);
  static AppTheme dark(Argb seed);

  // Kept per seed and brightness for the thread's lifetime; a repeated
  // lookup neither solves nor allocates.
  static const ColorScheme& schemeFromSeed(Argb seed, Brightness brightness);
  static Argb frameColor(Argb color, Brightness brightness);
  static Argb getColorAtTone(Argb color, int tone);

  static Argb overlaySurfaceColor(const ColorScheme& scheme);
  // None in light schemes; the dark border is the side on all four edges.
  static std::optional<BorderSide> overlayBorderSide(const ColorScheme& scheme);
  static std::optional<BorderSide> overlayBorder(const ColorScheme& scheme);
  static constexpr Argb overlayBarrierColor = 0x8C000000;

  static const std::vector<std::string>& fontFamilyFallback();
  static std::vector<std::string> monoFallbackFor(const std::optional<std::string>& family);
  // The code font and its fallbacks as one Pango family list.
  static const std::string& monoFamilyList();

  // The set for the scheme's brightness, for views given a theme without one.
  static const StatusColors& statusColorsFor(const ColorScheme& scheme);

  bool operator==(const AppTheme&) const = default;
};

}  // namespace vessa
