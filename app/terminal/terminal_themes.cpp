/*
 * Defines the fixed dark and light terminal palettes, tests a colour against a short list of
 * greys, and derives a link colour through a tone function the caller passes in. No state changes
 * after start-up.
 */
#include "terminal/terminal_themes.h"

#include <algorithm>

namespace vessa {

// Designated initialisers have to follow the member order of the struct. The selection is the
// cursor's colour at alpha 0x40, about a quarter opaque.
const TerminalPalette AppTerminalThemes::dark = {
    .cursor = 0xFFAEAFAD,
    .selection = 0x40AEAFAD,
    .foreground = 0xFFCCCCCC,
    .background = 0x00000000,
    .black = 0xFF000000,
    .red = 0xFFCD3131,
    .green = 0xFF0DBC79,
    .yellow = 0xFFE5E510,
    .blue = 0xFF2472C8,
    .magenta = 0xFFBC3FBC,
    .cyan = 0xFF11A8CD,
    .white = 0xFFE5E5E5,
    .brightBlack = 0xFF666666,
    .brightRed = 0xFFF14C4C,
    .brightGreen = 0xFF23D18B,
    .brightYellow = 0xFFF5F543,
    .brightBlue = 0xFF3B8EEA,
    .brightMagenta = 0xFFD670D6,
    .brightCyan = 0xFF29B8DB,
    .brightWhite = 0xFFFFFFFF,
    .searchHitBackground = 0xFFFFFF2B,
    .searchHitBackgroundCurrent = 0xFFF99B15,
    .searchHitForeground = 0xFF000000,
};

// Red, blue, magenta and cyan are the same in their normal and bright forms here, so brightness
// alone does not tell those apart.
const TerminalPalette AppTerminalThemes::light = {
    .cursor = 0xFF515151,
    .selection = 0x40515151,
    .foreground = 0xFF1F1F1F,
    .background = 0x00000000,
    .black = 0xFF000000,
    .red = 0xFFCD3131,
    .green = 0xFF107C10,
    .yellow = 0xFF949800,
    .blue = 0xFF0451A5,
    .magenta = 0xFFBC05BC,
    .cyan = 0xFF0598BC,
    .white = 0xFF555555,
    .brightBlack = 0xFF666666,
    .brightRed = 0xFFCD3131,
    .brightGreen = 0xFF14CE14,
    .brightYellow = 0xFFB5BA00,
    .brightBlue = 0xFF0451A5,
    .brightMagenta = 0xFFBC05BC,
    .brightCyan = 0xFF0598BC,
    .brightWhite = 0xFFA5A5A5,
    .searchHitBackground = 0xFFFFFF2B,
    .searchHitBackgroundCurrent = 0xFFF99B15,
    .searchHitForeground = 0xFF000000,
};

const std::array<std::uint32_t, 7> AppTerminalThemes::grokCanvasColors = {
    0xFFEEEEEE, 0xFFE5E5E5, 0xFFE4E4E4, 0xFF141414, 0xFF121212, 0xFF191919, 0xFF262626,
};

// The whole value is compared, alpha included: 0xFF141414 matches, 0x80141414 and 0xFF151515 do
// not.
bool AppTerminalThemes::isGrokCanvasColor(std::uint32_t argb) {
  return std::find(grokCanvasColors.begin(), grokCanvasColors.end(), argb) != grokCanvasColors.end();
}

// The function is called on both schemes, so it must not be empty: an empty std::function throws.
std::uint32_t AppTerminalThemes::linkColor(std::uint32_t primary, bool darkScheme, const ToneShift& toTone) {
  return toTone(primary, darkScheme ? 65.0 : 45.0);
}

}  // namespace vessa
