#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// One cell of a terminal row as the emulator holds it.
struct TerminalLinkCell {
  // 0 for an empty cell.
  char32_t codePoint = 0;
  // Columns the character takes; 0 for the second cell of a wide character.
  int width = 1;
  // The OSC 8 hyperlink id; 0 for none.
  std::uint32_t hyperlink = 0;
  bool operator==(const TerminalLinkCell&) const = default;
};

// The view of one buffer row that link detection reads.
struct TerminalLinkRow {
  std::vector<TerminalLinkCell> cells;
  // A soft-wrap continuation of the row before: the emulator wrapped it, so
  // it belongs to the same logical line.
  bool isWrapped = false;

  int length() const { return static_cast<int>(cells.size()); }
  char32_t codePointAt(int column) const { return cells[static_cast<std::size_t>(column)].codePoint; }
  int cellWidthAt(int column) const { return cells[static_cast<std::size_t>(column)].width; }
  std::uint32_t hyperlinkAt(int column) const { return cells[static_cast<std::size_t>(column)].hyperlink; }
  bool operator==(const TerminalLinkRow&) const = default;
};

struct TerminalLinkSnapshot {
  std::vector<TerminalLinkRow> rows;
  // Absolute buffer row (scrollback included) of rows.front().
  int firstRow = 0;
  // The URI registered for each OSC 8 id.
  std::map<std::uint32_t, std::string> hyperlinks;

  std::optional<std::string_view> hyperlinkFor(std::uint32_t id) const;
};

// Inclusive; empty as first 0, last -1.
struct TerminalRowRange {
  int first = 0;
  int last = -1;
  bool empty() const { return last < first; }
  bool operator==(const TerminalRowRange&) const = default;
};

// The buffer rows a view of `height` rows scrolled to `topRow` shows.
TerminalRowRange visibleTerminalRowRange(int lineCount, int topRow, int height);

// Only the rows on screen of a whole-buffer snapshot (its rows from
// buffer.firstRow on): detection never reads scrollback nobody sees.
TerminalLinkSnapshot visibleTerminalLinkSnapshot(const TerminalLinkSnapshot& buffer, int topRow,
                                                 int height);

}  // namespace vessa
