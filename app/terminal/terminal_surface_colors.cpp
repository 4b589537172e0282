/*
 * Keeps the last published surface colours and, once both are present, formats them as the colour
 * pair that seeds a session. The background passes through reportedTerminalBackground first; the
 * foreground is formatted unchanged.
 */
#include "terminal/terminal_surface_colors.h"

#include <cstdio>

#include "domain/host_sessions/tmux_launch.h"
#include "terminal/terminal_color_query.h"

namespace vessa {

void TerminalSurfaceColors::publish(std::uint32_t foreground, std::uint32_t background) {
  foreground_ = foreground;
  background_ = background;
}

std::string xtermRgbSpec(std::uint32_t argb) {
  // X11 channels are 16 bits: an 8-bit channel is repeated to fill one.
  const unsigned red = (argb >> 16) & 0xFF;
  const unsigned green = (argb >> 8) & 0xFF;
  const unsigned blue = argb & 0xFF;
  // Eighteen characters and the closing zero fit: 0xFF1F2A3C becomes "rgb:1f1f/2a2a/3c3c".
  char text[20];
  std::snprintf(text, sizeof(text), "rgb:%02x%02x/%02x%02x/%02x%02x", red, red, green, green, blue, blue);
  return text;
}

std::optional<ColorSeed> TerminalSurfaceColors::colorSeed() const {
  if (!foreground_ || !background_) return std::nullopt;
  return ColorSeed{xtermRgbSpec(*foreground_), xtermRgbSpec(reportedTerminalBackground(*background_))};
}

}  // namespace vessa
