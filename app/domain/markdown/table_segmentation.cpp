#include "domain/markdown/table_segmentation.h"

#include <algorithm>
#include <utility>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/markdown/math_syntax.h"

namespace vessa {
namespace {

// Only such lines can open a display-math block; the others skip the scan.
bool mayOpenMathBlock(std::string_view line) { return line.starts_with("$$") || line.starts_with("\\["); }

// "^:?-{3,}:?$"
bool isSeparatorCell(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  return cell.size() >= 3 && cell.find_first_not_of('-') == std::string_view::npos;
}

std::optional<ChatTableAlign> alignmentOf(std::string_view cell) {
  const bool starts = cell.starts_with(':');
  const bool ends = cell.ends_with(':');
  if (starts && ends) return ChatTableAlign::center;
  if (ends) return ChatTableAlign::right;
  if (starts) return ChatTableAlign::left;
  return std::nullopt;
}

std::string cleanTableCell(std::string_view cell) { return std::string(trimWhiteSpace(cell)); }

}  // namespace

std::string toString(ChatTableAlign align) {
  switch (align) {
    case ChatTableAlign::left: return "ChatTableAlign.left";
    case ChatTableAlign::center: return "ChatTableAlign.center";
    case ChatTableAlign::right: return "ChatTableAlign.right";
  }
  return "ChatTableAlign.left";
}

std::optional<ChatTableAlign> ChatTableData::alignmentAt(std::size_t column) const {
  return column < alignments.size() ? alignments[column] : std::nullopt;
}

std::string MarkdownTableDims::toString() const {
  return "MarkdownTableDims(" + std::to_string(rowCount) + " x " + std::to_string(columnCount) + ")";
}

std::string_view markdownFenceMarker(std::string_view line) {
  for (const char fence : {'`', '~'}) {
    const std::size_t run = std::min(line.find_first_not_of(fence), line.size());
    if (run >= 3) return line.substr(0, run);
  }
  return {};
}

namespace table_segmentation {

bool isTableRow(std::string_view line) {
  // Containing "|", two bytes are always two UTF-16 units.
  const std::string_view trimmed = trimWhiteSpace(line);
  return trimmed.size() >= 2 && trimmed.find('|') != std::string_view::npos;
}

namespace {

// Calls `cell` with each cell's text, escapes resolved. The special
// characters are ASCII, so cutting at them keeps every code point whole; a
// cell without escapes is handed as a view of the line, without a copy.
template <class Cell>
void forEachTableCell(std::string_view line, Cell&& cell) {
  std::string_view rest = trimWhiteSpace(line);
  if (rest.starts_with('|')) rest.remove_prefix(1);
  if (rest.ends_with('|')) rest.remove_suffix(1);
  std::string unescaped;
  std::size_t cellStart = 0;
  bool escaped = false;
  for (std::size_t at = 0;;) {
    const std::size_t special = rest.find_first_of("|\\", at);
    if (escaped) unescaped.append(rest.substr(at, special == std::string_view::npos ? std::string_view::npos : special - at));
    if (special == std::string_view::npos) break;
    if (rest[special] == '|') {
      cell(escaped ? std::string_view(unescaped) : rest.substr(cellStart, special - cellStart));
      unescaped.clear();
      escaped = false;
      at = cellStart = special + 1;
      continue;
    }
    if (!escaped) {
      unescaped.assign(rest.substr(cellStart, special - cellStart));
      escaped = true;
    }
    if (special + 1 == rest.size()) {
      unescaped += '\\';
      at = rest.size();
      break;
    }
    // An escaped "|" is the character itself; any other escape stays.
    if (rest[special + 1] != '|') unescaped += '\\';
    unescaped += rest[special + 1];
    at = special + 2;
  }
  cell(escaped ? std::string_view(unescaped) : rest.substr(std::min(cellStart, rest.size())));
}

}  // namespace

std::vector<std::string> splitTableRow(std::string_view line) {
  std::vector<std::string> cells;
  forEachTableCell(line, [&](std::string_view text) { cells.emplace_back(text); });
  return cells;
}

bool isTableSeparator(std::string_view line) {
  if (!isTableRow(line)) return false;
  const std::vector<std::string> cells = splitTableRow(line);
  return std::all_of(cells.begin(), cells.end(),
                     [](const std::string& cell) { return isSeparatorCell(trimWhiteSpace(cell)); });
}

std::optional<ChatTableData> tableFromLines(const std::vector<std::string_view>& lines) {
  if (lines.size() < 2 || !isTableSeparator(lines[1])) return std::nullopt;
  ChatTableData table;
  for (const std::string& cell : splitTableRow(lines[0])) {
    std::string header = cleanTableCell(cell);
    if (header.empty()) header = "Column " + std::to_string(table.headers.size() + 1);
    table.headers.push_back(std::move(header));
  }
  const std::size_t columns = table.headers.size();
  table.rows.reserve(lines.size() - 2);
  for (std::size_t index = 2; index < lines.size(); ++index) {
    std::vector<std::string> row;
    row.reserve(columns);
    forEachTableCell(lines[index], [&](std::string_view cell) {
      if (row.size() < columns) row.emplace_back(trimWhiteSpace(cell));
    });
    row.resize(columns);
    table.rows.push_back(std::move(row));
  }
  const std::vector<std::string> separator = splitTableRow(lines[1]);
  for (std::size_t column = 0; column < columns; ++column) {
    table.alignments.push_back(column < separator.size() ? alignmentOf(trimWhiteSpace(separator[column]))
                                                         : std::nullopt);
  }
  return table;
}

}  // namespace table_segmentation

std::vector<ChatMarkdownSegmentSpan> splitMarkdownTableSpans(std::string_view source) {
  using namespace table_segmentation;
  constexpr std::size_t none = std::string_view::npos;
  // Lines are walked by where they start; a carriage return stays with its
  // line, and the text after the last line feed is a line of its own.
  const auto lineEndAt = [&](std::size_t start) { return std::min(source.find('\n', start), source.size()); };
  const auto lineAt = [&](std::size_t start) { return source.substr(start, lineEndAt(start) - start); };
  const auto nextLineAt = [&](std::size_t start) {
    const std::size_t lineFeed = source.find('\n', start);
    return lineFeed == none ? none : lineFeed + 1;
  };
  // Display-math ends come back in UTF-16 units, so line starts count them
  // too; counted only as far as a math block asks, most texts have none.
  std::optional<std::u16string> wideSource;
  std::size_t countedBytes = 0;
  std::size_t countedUnits = 0;
  const auto unitsAt = [&](std::size_t start) {
    countedUnits += utf16Length(source.substr(countedBytes, start - countedBytes));
    countedBytes = start;
    return countedUnits;
  };

  std::vector<ChatMarkdownSegmentSpan> segments;
  // Every line outside a table is markdown, so what is pending is always the
  // stretch from here up to the current line, without blank lines at its ends.
  // Line starts run up to `afterLast`, which stands past the last line.
  const std::size_t afterLast = source.size() + 1;
  const auto lineStartBefore = [&](std::size_t end) -> std::size_t {
    if (end == afterLast) {
      const std::size_t lineFeed = source.rfind('\n');
      return lineFeed == none ? 0 : lineFeed + 1;
    }
    if (end <= 1) return 0;
    const std::size_t lineFeed = source.rfind('\n', end - 2);
    return lineFeed == none ? 0 : lineFeed + 1;
  };
  std::size_t pendingStart = 0;
  const auto flushMarkdown = [&](std::size_t pendingEnd) {
    std::size_t first = pendingStart;
    while (first < pendingEnd && isBlank(lineAt(first))) {
      const std::size_t next = nextLineAt(first);
      first = next == none ? afterLast : next;
    }
    if (first >= pendingEnd) return;
    std::size_t last = lineStartBefore(pendingEnd);
    while (last > first && isBlank(lineAt(last))) last = lineStartBefore(last);
    segments.push_back(ChatMarkdownSegmentSpan{first, lineEndAt(last), std::nullopt});
  };

  for (std::size_t start = 0; start != none;) {
    const std::string_view line = lineAt(start);
    const std::string_view marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
    if (!marker.empty()) {
      // Inside the fence only its closing marker counts: the first line
      // that is white space and then at least as long a run of its character.
      const std::string run(marker.size(), marker.front());
      std::size_t close = nextLineAt(start);
      while (close != none) {
        const std::size_t hit = source.find(run, close);
        if (hit == none) {
          close = none;
          break;
        }
        const std::size_t lineFeed = hit == 0 ? none : source.rfind('\n', hit - 1);
        const std::size_t lineStart = lineFeed == none ? 0 : lineFeed + 1;
        const std::string_view hitLine = lineAt(lineStart);
        if (hitLine.size() - trimLeadingWhiteSpace(hitLine).size() == hit - lineStart) {
          close = lineStart;
          break;
        }
        close = nextLineAt(hit);
      }
      start = close == none ? none : nextLineAt(close);
      continue;
    }
    if (mayOpenMathBlock(line)) {
      if (!wideSource) wideSource = toUtf16(source);
      if (const auto block = scanMathBlock(*wideSource, unitsAt(start))) {
        do {
          start = nextLineAt(start);
        } while (start != none && unitsAt(start) < block->end);
        continue;
      }
    }
    const std::size_t second = nextLineAt(start);
    if (second != none && isTableRow(line) && isTableSeparator(lineAt(second))) {
      // Only the header is read: the rows are counted, and read when the
      // table is drawn.
      std::size_t rows = 0;
      std::size_t end = lineEndAt(second);
      std::size_t next = nextLineAt(second);
      while (next != none && isTableRow(lineAt(next))) {
        ++rows;
        end = lineEndAt(next);
        next = nextLineAt(next);
      }
      std::size_t columns = 0;
      forEachTableCell(line, [&](std::string_view) { ++columns; });
      flushMarkdown(start);
      segments.push_back(ChatMarkdownSegmentSpan{
          start, end, MarkdownTableDims{static_cast<int>(rows) + 1, static_cast<int>(columns)}});
      pendingStart = next == none ? afterLast : next;
      start = next;
      continue;
    }
    start = second;
  }
  flushMarkdown(afterLast);
  if (segments.empty()) segments.push_back(ChatMarkdownSegmentSpan{0, source.size(), std::nullopt});
  return segments;
}

ChatTableData markdownTableOfSpan(std::string_view tableText) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t lineFeed = tableText.find('\n', start);
    lines.push_back(tableText.substr(start, lineFeed == std::string_view::npos ? std::string_view::npos : lineFeed - start));
    if (lineFeed == std::string_view::npos) break;
    start = lineFeed + 1;
  }
  return table_segmentation::tableFromLines(lines).value_or(ChatTableData{});
}

std::vector<ChatMarkdownSegment> splitMarkdownTableSegments(std::string_view source) {
  std::vector<ChatMarkdownSegment> segments;
  for (const ChatMarkdownSegmentSpan& span : splitMarkdownTableSpans(source)) {
    const std::string_view text = source.substr(span.start, span.end - span.start);
    if (span.table) {
      segments.push_back(ChatMarkdownSegment{std::string(), markdownTableOfSpan(text)});
    } else {
      segments.push_back(ChatMarkdownSegment{std::string(text), std::nullopt});
    }
  }
  return segments;
}

}  // namespace vessa
