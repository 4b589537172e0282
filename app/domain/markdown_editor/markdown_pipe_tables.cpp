/*
 * Finds tables by looking for a header line directly above a delimiter row with the same number of
 * cells. The source is first cut into lines with their block-quote markers measured, then lines
 * inside code fences are marked, and the scanner walks the result once from top to bottom. Cells
 * are located in the content after the quote markers and shifted back, so the reported offsets
 * point into the source itself. The fence marks must be computed from the same line list that is
 * scanned, because both are read by the same index.
 */
#include "domain/markdown_editor/markdown_pipe_tables.h"

#include <optional>

#include "core/base/errors.h"
#include "core/text/ecma_regex.h"
#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {
namespace {

bool isCellBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Whether the fence pattern can match at all: its marker follows at most
// three spaces. Most lines fail here without running the pattern.
bool mayBeFenceLine(std::u16string_view line) {
  std::size_t at = 0;
  while (at < line.size() && at < 3 && line[at] == u' ') ++at;
  return at < line.size() && (line[at] == u'`' || line[at] == u'~');
}

// Compiled on first use and shared by later calls. The repeated group must match at least once and
// needs a pipe, so "---|" is a delimiter row while a bare "---" is not.
const EcmaRegex& delimiterRowPattern() {
  static const EcmaRegex compiled(
      "^[ ]{0,3}\\|?([ \\t]*:?\\-+:?[ \\t]*\\|[ \\t]*)+([ \\t]|[ \\t]*:?\\-+:?[ \\t]*)?$");
  return compiled;
}

bool isDelimiterRow(std::u16string_view content) {
  // Only these units can match, and a line of anything else would cost the
  // pattern's backtracking for nothing.
  for (const char16_t unit : content) {
    if (unit != u' ' && unit != u'\t' && unit != u'|' && unit != u':' && unit != u'-') return false;
  }
  try {
    return delimiterRowPattern().test(content);
  } catch (const InvalidDataError&) {
    // A line of blanks long enough to exhaust the engine's backtracking
    // is no row anyone typed; the scan must answer for any text.
    return false;
  }
}

// For "> | a |" the content is "| a |", contentOffset is 2 and quoteDepth is 1. A content offset
// becomes a source offset by adding start and contentOffset.
struct TableSourceLine {
  std::size_t start = 0;
  std::u16string_view text;
  std::u16string_view content;
  std::size_t contentOffset = 0;
  int quoteDepth = 0;
};

std::vector<TableSourceLine> tableSourceLines(std::u16string_view source) {
  std::vector<TableSourceLine> lines;
  for (const SourceLine& line : sourceLines(source)) {
    const BlockquotePrefix prefix = blockquotePrefixOf(line.text);
    lines.push_back({line.start, line.text, line.text.substr(prefix.contentOffset), prefix.contentOffset,
                     prefix.depth});
  }
  return lines;
}

struct OpenFence {
  detail::CodeFence fence;
  int quoteDepth = 0;
};

// Opening and closing fence lines are marked as well as the lines between them. A fence that is
// never closed runs to the end of the text or to the first line of another quote depth; that line
// is then tested afresh and may open a fence itself.
std::vector<bool> fencedLines(const std::vector<TableSourceLine>& lines) {
  std::vector<bool> fenced(lines.size(), false);
  std::optional<OpenFence> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TableSourceLine& line = lines[i];
    // Leaving the quote a fence was opened in ends the fence.
    if (open && line.quoteDepth != open->quoteDepth) open.reset();
    if (open) {
      fenced[i] = true;
      if (detail::closesFence(open->fence, line.content)) open.reset();
      continue;
    }
    if (const auto opened = detail::fenceOpenedBy(line.content)) {
      open = OpenFence{*opened, line.quoteDepth};
      fenced[i] = true;
    }
  }
  return fenced;
}

struct TableScanner {
  std::u16string_view source;
  std::vector<TableSourceLine> lines;
  std::vector<bool> fenced;

  // Cell counts are not compared here, so a delimiter row below ends the running table even when
  // its own header would be rejected.
  bool headsTable(std::size_t i) const {
    return i + 1 < lines.size() && !fenced[i + 1] && lines[i + 1].quoteDepth == lines[i].quoteDepth &&
           isDelimiterRow(lines[i + 1].content);
  }

  bool startsBlock(std::size_t i) const {
    const std::u16string_view content = lines[i].content;
    return fenced[i] || atxHeadingLinePattern().test(content) || listLinePattern().test(content) ||
           thematicBreakLinePattern().test(content) || headsTable(i);
  }

  static TableLineRange rangeOf(const TableSourceLine& line) {
    return {line.start, line.start + line.text.size(), std::u16string(line.text)};
  }

  void addCells(TableScan& table, const TableSourceLine& line, int row, std::size_t limit) const {
    const auto cells = detail::tableRowCells(line.content);
    // Cells beyond the header's count are dropped, and a shorter row yields fewer entries rather
    // than empty ones.
    for (std::size_t column = 0; column < cells.size() && column < limit; ++column) {
      const std::size_t start = line.start + line.contentOffset + cells[column].start;
      const std::size_t end = line.start + line.contentOffset + cells[column].end;
      table.cells.push_back(
          {row, static_cast<int>(column), start, end, std::u16string(source.substr(start, end - start))});
    }
  }

  std::vector<TableScan> scan() const {
    std::vector<TableScan> tables;
    std::size_t i = 0;
    while (i + 1 < lines.size()) {
      const TableSourceLine& head = lines[i];
      const TableSourceLine& delimiter = lines[i + 1];
      if (fenced[i] || fenced[i + 1] || head.quoteDepth != delimiter.quoteDepth || isIndentedCode(head.content) ||
          !isDelimiterRow(delimiter.content)) {
        ++i;
        continue;
      }
      const std::size_t headerCells = detail::tableRowCells(head.content).size();
      // Counts must agree: "| a | b |" above "|---|" is two cells against one, so the scan moves
      // on by a single line and tries the delimiter line as a header.
      if (headerCells != detail::tableRowCells(delimiter.content).size()) {
        ++i;
        continue;
      }
      TableScan table;
      table.index = static_cast<int>(tables.size());
      table.columnCount = static_cast<int>(headerCells);
      // The header is row 0, so the running count is also the number of the next body row.
      table.rowCount = 1;
      table.header = rangeOf(head);
      table.delimiter = rangeOf(delimiter);
      table.quoteDepth = head.quoteDepth;
      addCells(table, head, 0, headerCells);
      std::size_t next = i + 2;
      // The quote depth must stay the same, and a blank line, fence, heading, list item, thematic
      // break or new table head ends the body. A plain line without a pipe still counts as a row.
      while (next < lines.size() && !fenced[next] && lines[next].quoteDepth == table.quoteDepth &&
             !isBlankLine(lines[next].content) && !startsBlock(next)) {
        addCells(table, lines[next], table.rowCount, headerCells);
        table.bodyRows.push_back(rangeOf(lines[next]));
        ++table.rowCount;
        ++next;
      }
      tables.push_back(std::move(table));
      // The line that ended this table may head the next one.
      i = next;
    }
    return tables;
  }
};

}  // namespace

BlockquotePrefix blockquotePrefixOf(std::u16string_view line) {
  BlockquotePrefix prefix;
  std::size_t at = 0;
  while (true) {
    // `at` moves only past a complete marker, so spaces that lead to no ">" stay in the content
    // and still count as its indentation.
    std::size_t next = at;
    while (next < line.size() && next - at < 3 && line[next] == u' ') ++next;
    if (next >= line.size() || line[next] != u'>') break;
    ++next;
    if (next < line.size() && isCellBlank(line[next])) ++next;
    ++prefix.depth;
    at = next;
  }
  prefix.contentOffset = at;
  return prefix;
}

std::vector<TableScan> findPipeTables(std::u16string_view source) {
  TableScanner scanner{source, tableSourceLines(source), {}};
  // The fence pass needs the finished lines, which is why this member is filled after construction
  // and before scan reads it.
  scanner.fenced = fencedLines(scanner.lines);
  return scanner.scan();
}

std::u16string unescapeTableCellPipes(std::u16string_view raw) {
  if (raw.find(u'\\') == std::u16string_view::npos) return std::u16string(trimUnits(raw));
  std::u16string shown;
  shown.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (raw[i] != u'\\' || i + 1 == raw.size()) {
      shown += raw[i];
      continue;
    }
    if (raw[i + 1] == u'|') {
      shown += u'|';
      ++i;
      continue;
    }
    // Any other escape stays whole, so "\\|" keeps its pipe escaped; a
    // surrogate pair after the backslash goes with it.
    const std::size_t take = splitsSurrogatePair(raw, i + 2) ? 3 : 2;
    shown.append(raw.substr(i, take));
    i += take - 1;
  }
  return std::u16string(trimUnits(shown));
}

namespace detail {

// "| a |" gives the single range 2 to 3, and "a||b" gives three cells, the middle one empty.
std::vector<TableRowCell> tableRowCells(std::u16string_view content) {
  std::vector<TableRowCell> cells;
  const std::size_t size = content.size();
  const auto skipBlanks = [&](std::size_t at) {
    while (at < size && isCellBlank(content[at])) ++at;
    return at;
  };
  const auto add = [&](std::size_t start, std::size_t end) {
    while (start < end && isCellBlank(content[start])) ++start;
    while (end > start && isCellBlank(content[end - 1])) --end;
    cells.push_back({start, end});
  };
  std::size_t at = skipBlanks(0);
  if (at < size && content[at] == u'|') at = skipBlanks(at + 1);
  std::size_t cellStart = at;
  while (at < size) {
    if (content[at] == u'\\') {
      // Stepping over the escaped unit keeps "\|" from ending the cell; the clamp handles a
      // backslash in last place.
      at = at + 2 < size ? at + 2 : size;
    } else if (content[at] == u'|') {
      add(cellStart, at);
      at = skipBlanks(at + 1);
      if (at == size) return cells;
      cellStart = at;
    } else {
      ++at;
    }
  }
  add(cellStart, size);
  return cells;
}

std::optional<CodeFence> fenceOpenedBy(std::u16string_view line) {
  if (!mayBeFenceLine(line)) return std::nullopt;
  const auto match = fenceLinePattern().search(line);
  if (!match) return std::nullopt;
  const std::u16string_view marker = *match->group(1);
  if (marker[0] == u'`' && match->group(2)->find(u'`') != std::u16string_view::npos) return std::nullopt;
  return CodeFence{marker[0], marker.size()};
}

bool closesFence(const CodeFence& fence, std::u16string_view line) {
  if (!mayBeFenceLine(line)) return false;
  const auto match = fenceLinePattern().search(line);
  if (!match) return false;
  const std::u16string_view marker = *match->group(1);
  return marker[0] == fence.mark && marker.size() >= fence.length && isBlankLine(*match->group(2));
}

}  // namespace detail

}  // namespace vessa
