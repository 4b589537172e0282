#include "terminal/terminal_contrast_filter.h"

namespace vessa {

void TerminalContrastFilter::setColors(std::uint32_t background, std::uint32_t foreground) {
  background_ = background;
  foreground_ = foreground;
}

// Pass-through until the emulator resolves SGR colours itself.
std::string TerminalContrastFilter::process(std::string chunk) { return chunk; }

}  // namespace vessa
