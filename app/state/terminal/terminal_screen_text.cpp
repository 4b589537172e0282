/*
 * Turns emulator cells into text in layers: one row to code points, a range of rows to a list, and
 * the last screenful to UTF-8 joined with newlines.
 */
#include "state/terminal/terminal_screen_text.h"

#include <algorithm>

#include "core/text/utf16.h"
#include "terminal/terminal_model.h"

namespace vessa {

std::u32string terminalRowText(const TerminalRowSnapshot& row) {
  std::u32string text;
  text.reserve(row.cells.size());
  for (const auto& cell : row.cells) {
    if (cell.width == 0) continue;
    text.push_back(cell.codePoint == 0 ? U' ' : cell.codePoint);
  }
  return text;
}

std::vector<std::u32string> terminalRowTexts(const TerminalModel& terminal, long first, long count) {
  // The list has count entries however many rows the model returns; a negative count gives an
  // empty list.
  std::vector<std::u32string> texts(static_cast<std::size_t>(std::max(0L, count)));
  if (count <= 0) return texts;
  const auto rows = terminal.rows(first, count);
  for (std::size_t i = 0; i < rows.size() && i < texts.size(); ++i) texts[i] = terminalRowText(rows[i]);
  return texts;
}

std::string terminalScreenText(const TerminalModel& terminal) {
  const long height = terminal.viewHeight();
  // With 100 lines and a height of 24 reading starts at row 76; a buffer shorter than the screen
  // starts at 0.
  const long first = std::max(0L, terminal.lineCount() - height);
  std::string text;
  bool firstRow = true;
  for (const auto& row : terminalRowTexts(terminal, first, height)) {
    if (!firstRow) text += '\n';
    firstRow = false;
    for (const char32_t c : row) appendUtf8(text, c);
  }
  return text;
}

}  // namespace vessa
