#include "terminal/terminal_surface_colors.h"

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

}  // namespace vessa
