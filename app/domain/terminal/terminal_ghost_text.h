#pragma once

// A text painted faintly at the shell's cursor as a preview of what would be
// typed; it never reaches the terminal. Widths follow the emulator's own
// rule so the preview lines up with what typing it would print.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Columns one grapheme takes in the emulator, by its first code point: wide
// East Asian characters 2, combining and other zero-width marks 0, the rest
// (ambiguous widths included) 1. An empty text is 0 wide.
int terminalGhostCellWidth(std::string_view grapheme);

// The ghost text broken into at most `maxRows` rows by grapheme clusters:
// the first row starts at `startColumn`, later rows at column 0, and a
// newline ends a row. Text that needs more rows ends its last kept row with
// "…", cut so that it still fits the row.
std::vector<std::string> layoutGhostRows(int columns, int maxRows, int startColumn, std::string_view text);

struct TerminalScrollPosition {
  double maxScrollExtent = 0;
  double offset = 0;
};

// Within a pixel of the end counts as the bottom; no position at all too.
bool isTerminalAtBottom(const std::optional<TerminalScrollPosition>& position);

struct TerminalCellOffset {
  double x = 0;
  double y = 0;

  bool operator==(const TerminalCellOffset&) const = default;
};

// What the emulator view knows of its cells once it has laid them out.
struct TerminalGhostGeometry {
  double cellWidth = 0;
  double cellHeight = 0;
  // The local offset of the cell at (buffer row, column).
  std::function<TerminalCellOffset(int row, int column)> offsetOf;
};

struct TerminalGhostScene {
  std::optional<std::string> ghostText;
  bool atBottom = true;
  std::optional<TerminalGhostGeometry> geometry;
  int columns = 0;
  // The view's height in rows.
  int viewRows = 0;
  int cursorBufferRow = 0;
  int cursorColumn = 0;
  // The cursor's row counted from the top of the view.
  int cursorViewRow = 0;
  double canvasHeight = 0;
};

// One row to paint. `leading` is the first grapheme of the first row, drawn
// in the colour that stays readable on the block cursor; `text` follows it in
// the faint ghost colour.
struct TerminalGhostPaintRow {
  TerminalCellOffset at;
  std::string leading;
  std::string text;

  bool operator==(const TerminalGhostPaintRow&) const = default;
};

// Rows below the cursor the ghost text may take.
inline constexpr int kTerminalGhostMaxRows = 6;

// What the ghost painter draws for one frame: nothing while the view is
// scrolled up, before anything was printed (cursor at the very first cell)
// or before the view has a geometry; rows outside the canvas are left out.
std::vector<TerminalGhostPaintRow> terminalGhostPaintRows(const TerminalGhostScene& scene);

}  // namespace vessa
