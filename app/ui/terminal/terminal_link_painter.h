#pragma once

#include <optional>

#include "state/terminal_links/link_aware_terminal_controller.h"
#include "state/terminal_links/terminal_view_geometry.h"
#include "ui/terminal/vte_terminal_model.h"

typedef struct _cairo cairo_t;

namespace vessa::ui {

class TerminalGlyphs;

struct TerminalLinkScene {
  const LinkAwareTerminalController& links;
  // The rows links were found in, from buffer row `firstRow` on.
  const VteTerminalModel::PaintedRows& rows;
  int firstRow = 0;
  TerminalViewGeometry grid;
  // The emulator draws its cursor over this cell; it is left to it.
  std::optional<TerminalCellPosition> cursor;
};

// Draws the link cells again over what the emulator drew: each covered in
// its own background, which also hides the emulator's underline of OSC 8
// links, and its glyph drawn in the link colour at weight 500.
void paintTerminalLinks(cairo_t* cr, TerminalGlyphs& glyphs, const TerminalLinkScene& scene);

}  // namespace vessa::ui
