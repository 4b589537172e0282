#include "ui/terminal/terminal_link_painter.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>

#include "state/kit/kit_paint.h"
#include "ui/terminal/terminal_glyphs.h"

namespace vessa::ui {

void paintTerminalLinks(cairo_t* cr, TerminalGlyphs& glyphs, const TerminalLinkScene& scene) {
  const auto color = scene.links.color();
  if (!color || scene.links.links().empty() || !glyphs.ready()) return;
  const TerminalViewGeometry& grid = scene.grid;
  double clipTop = 0, clipBottom = 0, clipLeft = 0, clipRight = 0;
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  const int top = grid.firstRow();
  for (int row = top; row <= top + grid.rows; ++row) {
    const auto spans = scene.links.spansOnRow(row);
    const int index = row - scene.firstRow;
    if (spans.empty() || index < 0 || index >= static_cast<int>(scene.rows.rows.size())) continue;
    const double rowTop = grid.offsetOf(row, 0).y;
    if (rowTop > clipBottom || rowTop + grid.cellHeight < clipTop) continue;
    const auto& cells = scene.rows.rows[static_cast<std::size_t>(index)].cells;
    const auto& backgrounds = scene.rows.backgrounds[static_cast<std::size_t>(index)];
    for (const CellSpan& span : spans) {
      const int last = std::min(span.endCol, static_cast<int>(cells.size()) - 1);
      for (int column = std::max(span.startCol, 0); column <= last; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.width == 0 || scene.cursor == TerminalCellPosition{row, column}) continue;
        const auto at = grid.offsetOf(row, column);
        setSourceArgb(cr, backgrounds[static_cast<std::size_t>(column)]);
        cairo_rectangle(cr, at.x, at.y, grid.cellWidth * cell.width, grid.cellHeight);
        cairo_fill(cr);
        // A blank inside a link is covered too: the emulator underlines it.
        if (cell.codePoint == 0 || cell.codePoint == U' ') continue;
        char text[8] = {};
        const int length = g_unichar_to_utf8(static_cast<gunichar>(cell.codePoint), text);
        glyphs.draw(cr, std::string_view(text, static_cast<std::size_t>(length)), at.x, at.y,
                    static_cast<PangoWeight>(500), *color);
      }
    }
  }
}

}  // namespace vessa::ui
