#pragma once

#include <memory>

#include "state/terminal_fonts/terminal_font_engine.h"

namespace vessa::ui {

// The terminal font engine of the application. A terminal keeps the font it
// resolved for a description until GTK's fontconfig timestamp moves, so a
// refresh moves it and has every terminal in a window set its font again:
// a family registered after a terminal first set its font is then used.
// When GTK reloads fontconfig (the desktop's fonts changed), the
// application fonts are added to the new configuration.
std::shared_ptr<TerminalFontEngine> gtkTerminalFontEngine();

}  // namespace vessa::ui
