/*
 * Edits pipe tables by building a new source text around the one that was scanned. The structure
 * edits first pass through currentTable, which scans the source again and hands back the fresh
 * table, and they work from that one alone. From there an edit either splices a single range or,
 * for columns, rewrites each line of the table through rewriteTableLines. Replacing a cell needs
 * no new scan, because it checks just the cell's own range. The source passed in is never changed,
 * and an empty optional means that there is nothing to apply.
 */
#include "domain/markdown_editor/markdown_table_edits.h"

#include <functional>
#include <vector>

namespace vessa {
namespace {

// The order of the tests matters: the offsets are unsigned, so the subtraction is valid only once
// start is known not to pass end, and substr throws when its start lies beyond the source.
bool rangeMatches(std::u16string_view source, const TableLineRange& range) {
  return range.start <= range.end && range.end <= source.size() &&
         source.substr(range.start, range.end - range.start) == range.text;
}

// The NUL between cells keeps their borders in the comparison; without it "ab", "c" and "a", "bc"
// would join to the same text.
std::u16string joinedCellTexts(const TableScan& table) {
  std::u16string joined;
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    if (i > 0) joined += u'\0';
    joined += table.cells[i].text;
  }
  return joined;
}

// The table as it stands in the source now, when it is still the one the
// caller scanned, and may have its structure changed.
std::optional<TableScan> currentTable(std::u16string_view source, const TableScan& table) {
  if (!rangeMatches(source, table.header) || !rangeMatches(source, table.delimiter)) return std::nullopt;
  for (const TableLineRange& row : table.bodyRows) {
    if (!rangeMatches(source, row)) return std::nullopt;
  }
  // Unchanged lines alone do not show that they still form the same table, so the source is
  // scanned again and the table at the same index must agree in header position and cell texts.
  std::vector<TableScan> fresh = findPipeTables(source);
  if (table.index < 0 || static_cast<std::size_t>(table.index) >= fresh.size()) return std::nullopt;
  TableScan& found = fresh[static_cast<std::size_t>(table.index)];
  if (found.header.start != table.header.start || joinedCellTexts(found) != joinedCellTexts(table)) {
    return std::nullopt;
  }
  // A line rebuilt by tableLine carries no quote marks, so tables inside block quotes are turned
  // away here for all structure edits.
  if (found.quoteDepth != 0) return std::nullopt;
  return std::move(found);
}

std::u16string_view lineBreakAt(std::u16string_view source, std::size_t at) {
  if (at >= source.size()) return {};
  // A CRLF pair comes back as one break of two units, so that callers never insert or cut between
  // its halves.
  if (source[at] == u'\r') return source.substr(at, at + 1 < source.size() && source[at + 1] == u'\n' ? 2 : 1);
  if (source[at] == u'\n') return source.substr(at, 1);
  return {};
}

// The caller must pass start <= end <= source.size(); equal offsets make it a pure insertion.
std::u16string replaced(std::u16string_view source, std::size_t start, std::size_t end,
                        std::u16string_view replacement) {
  std::u16string text;
  text.reserve(source.size() - (end - start) + replacement.size());
  text.append(source.substr(0, start));
  text.append(replacement);
  text.append(source.substr(end));
  return text;
}

std::optional<std::u16string> unlessUnchanged(std::u16string_view source, std::u16string text) {
  if (text == source) return std::nullopt;
  return text;
}

std::vector<std::u16string> cellTextsOf(std::u16string_view line) {
  std::vector<std::u16string> texts;
  // The cells are taken as written in the source, so an escaped pipe keeps its backslash when the
  // line is put together again.
  for (const auto& cell : detail::tableRowCells(line)) texts.emplace_back(line.substr(cell.start, cell.end - cell.start));
  return texts;
}

// Two empty cells give "|  |  |".
std::u16string tableLine(const std::vector<std::u16string>& cells) {
  std::u16string line = u"| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += u" | ";
    line += cells[i];
  }
  line += u" |";
  return line;
}

// Changes the cells of every line of the table, from the last line up so
// that the offsets of the lines above stay valid. The edit may refuse a
// line, which refuses the whole rewrite.
using LineCellsEdit = std::function<bool(std::vector<std::u16string>& cells, bool delimiter)>;

std::optional<std::u16string> rewriteTableLines(std::u16string_view source, const TableScan& table,
                                                const LineCellsEdit& edit) {
  // The order fixed here is what marks the delimiter row: it is at position 1, which the loop
  // passes to the edit as a flag. The pointers refer into `table`, which has to outlive the loop.
  std::vector<const TableLineRange*> lines = {&table.header, &table.delimiter};
  for (const TableLineRange& row : table.bodyRows) lines.push_back(&row);
  std::u16string text(source);
  for (std::size_t position = lines.size(); position-- > 0;) {
    const TableLineRange& line = *lines[position];
    std::vector<std::u16string> cells = cellTextsOf(line.text);
    // Leaving here drops the working copy, so lines already rewritten below this one have no
    // effect.
    if (!edit(cells, position == 1)) return std::nullopt;
    text.replace(line.start, line.end - line.start, tableLine(cells));
  }
  return unlessUnchanged(source, std::move(text));
}

}  // namespace

std::optional<std::u16string> replaceTableCell(std::u16string_view source, const TableCellSpan& cell,
                                               std::u16string_view newText) {
  if (newText.find_first_of(u"\r\n") != std::u16string_view::npos) return std::nullopt;
  if (cell.start > cell.end || cell.end > source.size() ||
      source.substr(cell.start, cell.end - cell.start) != cell.text) {
    return std::nullopt;
  }
  if (newText == cell.text) return std::nullopt;
  std::u16string escaped;
  escaped.reserve(newText.size());
  for (const char16_t unit : newText) {
    if (unit == u'|') escaped += u'\\';
    escaped += unit;
  }
  // Typing "a|b" over a cell stored as "a\|b" ends here, since only the escaped form shows that
  // nothing changes.
  if (escaped == cell.text) return std::nullopt;
  return replaced(source, cell.start, cell.end, escaped);
}

std::optional<std::u16string> setTableColumnAlign(std::u16string_view source, const TableScan& table, int column,
                                                  std::optional<ChatTableAlign> align) {
  const auto current = currentTable(source, table);
  if (!current || column < 0 || column >= current->columnCount) return std::nullopt;
  const std::u16string_view line = current->delimiter.text;
  const auto cells = detail::tableRowCells(line);
  // The delimiter row is split again here, so the index is checked against its own cells as well
  // as the column count.
  if (static_cast<std::size_t>(column) >= cells.size()) return std::nullopt;
  const auto& cell = cells[static_cast<std::size_t>(column)];
  const std::u16string_view written = line.substr(cell.start, cell.end - cell.start);
  // Keeping everything but the colons preserves the width of the cell: ":--" set to right becomes
  // "--:", and with no alignment "--".
  std::u16string dashes;
  for (const char16_t unit : written) {
    if (unit != u':') dashes += unit;
  }
  std::u16string aligned = dashes;
  if (align == ChatTableAlign::left) aligned = u":" + dashes;
  if (align == ChatTableAlign::center) aligned = u":" + dashes + u":";
  if (align == ChatTableAlign::right) aligned = dashes + u":";
  if (aligned == written) return std::nullopt;
  // Cell offsets count from the start of the delimiter line, so the line's own offset is added to
  // reach the source.
  const std::size_t start = current->delimiter.start + cell.start;
  return replaced(source, start, start + written.size(), aligned);
}

std::optional<std::u16string> insertTableRow(std::u16string_view source, const TableScan& table, int row) {
  const auto current = currentTable(source, table);
  if (!current || row < 0 || row >= current->rowCount) return std::nullopt;
  const std::vector<std::u16string> empty(static_cast<std::size_t>(current->columnCount));
  const std::u16string newRow = tableLine(empty);
  // New breaks are written in the table's own ending.
  std::u16string ending(lineBreakAt(source, current->delimiter.end));
  if (ending.empty()) ending = u"\n";
  // Row 0 is the header, whose new neighbour must go below the delimiter; row 2 is anchored at
  // bodyRows[1].
  const TableLineRange& anchor =
      row == 0 ? current->delimiter : current->bodyRows[static_cast<std::size_t>(row) - 1];
  const std::u16string_view breakAfter = lineBreakAt(source, anchor.end);
  // The anchor ends the source here, so the break goes before the new row and the source still
  // ends without one.
  if (breakAfter.empty()) return replaced(source, anchor.end, anchor.end, ending + newRow);
  const std::size_t at = anchor.end + breakAfter.size();
  return replaced(source, at, at, newRow + ending);
}

std::optional<std::u16string> deleteTableRow(std::u16string_view source, const TableScan& table, int row) {
  const auto current = currentTable(source, table);
  // Row 0 is refused, because a table cannot lose its header.
  if (!current || row < 1 || row >= current->rowCount) return std::nullopt;
  const TableLineRange& line = current->bodyRows[static_cast<std::size_t>(row) - 1];
  const std::size_t breakAfter = lineBreakAt(source, line.end).size();
  if (breakAfter > 0) return replaced(source, line.start, line.end + breakAfter, u"");
  // The last line of the source: the break before it goes, so the source
  // does not end with an empty line.
  std::size_t from = line.start;
  // CRLF is tested before the single units, so that both halves go; a row starting at 40 after
  // such a break is cut from 38.
  if (from >= 2 && source[from - 2] == u'\r' && source[from - 1] == u'\n') {
    from -= 2;
  } else if (from >= 1 && (source[from - 1] == u'\r' || source[from - 1] == u'\n')) {
    from -= 1;
  }
  return replaced(source, from, line.end, u"");
}

std::optional<std::u16string> insertTableColumn(std::u16string_view source, const TableScan& table, int column) {
  const auto current = currentTable(source, table);
  if (!current || column < 0 || column >= current->columnCount) return std::nullopt;
  const auto at = static_cast<std::size_t>(column) + 1;
  return rewriteTableLines(source, *current, [at](std::vector<std::u16string>& cells, bool delimiter) {
    // A line too short to reach the new position refuses the whole edit: column 2 needs three
    // cells in each line. One with exactly three gets the new cell at its end.
    if (cells.size() < at) return false;
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at), delimiter ? u"---" : u"");
    return true;
  });
}

std::optional<std::u16string> deleteTableColumn(std::u16string_view source, const TableScan& table, int column) {
  const auto current = currentTable(source, table);
  if (!current || current->columnCount < 2 || column < 0 || column >= current->columnCount) return std::nullopt;
  const auto at = static_cast<std::size_t>(column);
  return rewriteTableLines(source, *current, [at](std::vector<std::u16string>& cells, bool) {
    // A line without this column refuses the deletion for the whole table, rather than leaving its
    // rows cut unevenly.
    if (cells.size() <= at) return false;
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  });
}

}  // namespace vessa
