#include "terminal/terminal_surface_colors.h"

#include <cstdio>

#include "domain/host_sessions/tmux_launch.h"

namespace vessa {
namespace {

struct Colors {
  std::optional<std::uint32_t> foreground;
  std::optional<std::uint32_t> background;
};

Colors& colors() {
  static Colors published;
  return published;
}

}  // namespace

std::optional<std::uint32_t> TerminalSurfaceColors::foreground() { return colors().foreground; }
std::optional<std::uint32_t> TerminalSurfaceColors::background() { return colors().background; }

void TerminalSurfaceColors::publish(std::uint32_t foreground, std::uint32_t background) {
  colors() = {foreground, background};
}

std::string x11ColorSpec(std::uint32_t argb) {
  // X11 channels are 16 bits: an 8-bit channel is repeated to fill one.
  const unsigned red = (argb >> 16) & 0xFF;
  const unsigned green = (argb >> 8) & 0xFF;
  const unsigned blue = argb & 0xFF;
  char text[20];
  std::snprintf(text, sizeof(text), "rgb:%02x%02x/%02x%02x/%02x%02x", red, red, green, green, blue, blue);
  return text;
}

std::optional<ColorSeed> terminalColorSeed() {
  const auto& published = colors();
  if (!published.foreground || !published.background) return std::nullopt;
  return ColorSeed{x11ColorSpec(*published.foreground), x11ColorSpec(*published.background)};
}

}  // namespace vessa
