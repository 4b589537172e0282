/*
 * Turns emulator rows into a snapshot for link detection, one output row per input row in the same
 * order. Each row is first filled to the screen width, then its cells are copied over the fill,
 * and each distinct link target becomes a number that cells carry in place of the string.
 */
#include "state/terminal_links/terminal_link_rows.h"

#include <algorithm>
#include <map>
#include <string>

namespace vessa {

TerminalLinkSnapshot terminalLinkSnapshotOf(const std::vector<TerminalRowSnapshot>& rows, int firstRow, int columns) {
  TerminalLinkSnapshot snapshot;
  snapshot.firstRow = firstRow;
  snapshot.rows.reserve(rows.size());
  std::map<std::string, std::uint32_t> ids;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const TerminalRowSnapshot& source = rows[index];
    TerminalLinkRow& row = snapshot.rows.emplace_back();
    // The wrap flag sits on the row that runs over, so it is read from the row above; the first
    // row has none above it and counts as unwrapped.
    row.isWrapped = index > 0 && rows[index - 1].softWrapped;
    // Negative columns become 0 before the cast, which would otherwise wrap to a huge width. A
    // longer row keeps all its cells: 83 cells on 80 columns give 83.
    const std::size_t width =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(columns, 0)), source.cells.size());
    row.cells.resize(width, TerminalLinkCell{0, 1, 0});
    for (std::size_t column = 0; column < source.cells.size(); ++column) {
      const TerminalCell& cell = source.cells[column];
      TerminalLinkCell& target = row.cells[column];
      target.codePoint = cell.codePoint;
      target.width = cell.width;
      if (cell.hyperlink.empty()) continue;
      // Ids start at 1, so 0 stays free for cells without a link. Targets A, B, A give 1, 2, 1.
      const auto [found, added] = ids.try_emplace(cell.hyperlink, static_cast<std::uint32_t>(ids.size() + 1));
      if (added) snapshot.hyperlinks.emplace(found->second, cell.hyperlink);
      target.hyperlink = found->second;
    }
  }
  return snapshot;
}

}  // namespace vessa
