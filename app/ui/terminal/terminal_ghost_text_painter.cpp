#include "ui/terminal/terminal_ghost_text_painter.h"

#include "terminal/terminal_contrast.h"
#include "ui/terminal/terminal_glyphs.h"

namespace vessa::ui {

TerminalGhostTextPainter::Colors TerminalGhostTextPainter::colorsFor(const TerminalPalette& palette) {
  const std::uint32_t cursor = palette.cursor | 0xFF000000u;
  return {palette.foreground | 0xFF000000u, relativeLuminance(cursor) > 0.5 ? 0xFF000000u : 0xFFFFFFFFu};
}

void TerminalGhostTextPainter::paint(cairo_t* cr, TerminalGlyphs& glyphs,
                                     const std::vector<TerminalGhostPaintRow>& rows, double cellWidth,
                                     const Colors& colors) {
  for (const TerminalGhostPaintRow& row : rows) {
    double x = row.at.x;
    if (!row.leading.empty()) {
      glyphs.draw(cr, row.leading, x, row.at.y, PANGO_WEIGHT_NORMAL, colors.firstCharacter);
      x += terminalGhostCellWidth(row.leading) * cellWidth;
    }
    glyphs.draw(cr, row.text, x, row.at.y, PANGO_WEIGHT_NORMAL, colors.text, kTextOpacity);
  }
}

}  // namespace vessa::ui
