#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vessa {

// The colours handed to the emulator view, as ARGB. The background is
// transparent: the terminal is drawn on the application's own surface.
struct TerminalPalette {
  std::uint32_t cursor;
  std::uint32_t selection;
  std::uint32_t foreground;
  std::uint32_t background;
  std::uint32_t black, red, green, yellow, blue, magenta, cyan, white;
  std::uint32_t brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, brightCyan, brightWhite;
  std::uint32_t searchHitBackground;
  std::uint32_t searchHitBackgroundCurrent;
  std::uint32_t searchHitForeground;
};

struct AppTerminalThemes {
  static const TerminalPalette dark;
  static const TerminalPalette light;
  static const TerminalPalette& forBrightness(bool darkTheme) { return darkTheme ? dark : light; }

  // The greys the Grok agent paints its canvas with; they are not painted
  // as cell backgrounds so that canvas blends into the surface.
  static const std::array<std::uint32_t, 7> grokCanvasColors;
  static bool isGrokCanvasColor(std::uint32_t argb);

  // Moves a colour to a tone of the perceptual colour space while keeping
  // its hue and chroma; the theme layer supplies it.
  using ToneShift = std::function<std::uint32_t(std::uint32_t argb, double tone)>;
  // The scheme's primary colour at tone 65 on a dark scheme, 45 on a light
  // one, so links stand out from text of either palette.
  static std::uint32_t linkColor(std::uint32_t primary, bool darkScheme, const ToneShift& toTone);
};

}  // namespace vessa
