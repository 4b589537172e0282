#pragma once

#include <cstdint>
#include <vector>

#include "domain/terminal/terminal_ghost_text.h"
#include "terminal/terminal_themes.h"

typedef struct _cairo cairo_t;

namespace vessa::ui {

class TerminalGlyphs;

// Paints a screen's ghost text over its emulator: faint, in the palette's
// text colour, with the first character in a colour that stays readable on
// the block cursor it sits on.
class TerminalGhostTextPainter {
 public:
  struct Colors {
    std::uint32_t text = 0;
    std::uint32_t firstCharacter = 0;
    bool operator==(const Colors&) const = default;
  };
  static constexpr double kTextOpacity = 0.45;

  // Black on a light cursor, white on a dark one.
  static Colors colorsFor(const TerminalPalette& palette);
  static void paint(cairo_t* cr, TerminalGlyphs& glyphs, const std::vector<TerminalGhostPaintRow>& rows,
                    double cellWidth, const Colors& colors);
};

}  // namespace vessa::ui
