#include "domain/markdown/table_segmentation.h"

#include <algorithm>
#include <utility>

#include "core/text_trim.h"
#include "core/utf16.h"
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

// Splits at every line feed; a carriage return stays with its line.
std::vector<std::string_view> sourceLines(std::string_view source) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1);
  std::size_t start = 0;
  for (std::size_t lineFeed = source.find('\n'); lineFeed != std::string_view::npos;
       lineFeed = source.find('\n', start)) {
    lines.push_back(source.substr(start, lineFeed - start));
    start = lineFeed + 1;
  }
  lines.push_back(source.substr(start));
  return lines;
}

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

std::vector<std::string> splitTableRow(std::string_view line) {
  std::string_view rest = trimWhiteSpace(line);
  if (rest.starts_with('|')) rest.remove_prefix(1);
  if (rest.ends_with('|')) rest.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  // The special characters are ASCII, so cutting at them keeps every code
  // point whole; the text between them goes in at once.
  for (std::size_t at = 0;;) {
    const std::size_t special = rest.find_first_of("|\\", at);
    cell.append(rest.substr(at, special == std::string_view::npos ? std::string_view::npos : special - at));
    if (special == std::string_view::npos) break;
    if (rest[special] == '|') {
      cells.push_back(std::move(cell));
      cell.clear();
      at = special + 1;
    } else if (special + 1 == rest.size()) {
      cell += '\\';
      break;
    } else {
      // An escaped "|" is the character itself; any other escape stays.
      if (rest[special + 1] != '|') cell += '\\';
      cell += rest[special + 1];
      at = special + 2;
    }
  }
  cells.push_back(std::move(cell));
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
  for (std::size_t index = 2; index < lines.size(); ++index) {
    std::vector<std::string> row;
    row.reserve(columns);
    for (const std::string& cell : splitTableRow(lines[index])) {
      if (row.size() == columns) break;
      row.push_back(cleanTableCell(cell));
    }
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

std::vector<ChatMarkdownSegment> splitMarkdownTableSegments(std::string_view source) {
  using namespace table_segmentation;
  const std::vector<std::string_view> lines = sourceLines(source);
  // Display-math ends come back in UTF-16 units, so line starts count them
  // too; counted only as far as a math block asks, most texts have none.
  std::vector<std::size_t> lineStarts;
  const auto lineStart = [&](std::size_t index) {
    while (lineStarts.size() <= index) {
      const std::size_t line = lineStarts.size();
      lineStarts.push_back(line == 0 ? 0 : lineStarts.back() + utf16Length(lines[line - 1]) + 1);
    }
    return lineStarts[index];
  };
  std::optional<std::u16string> wideSource;

  std::vector<ChatMarkdownSegment> segments;
  // Every line outside a table is markdown, so what is pending is always the
  // lines from here up to the current one; joined by line feeds, they are
  // the stretch of source they span.
  std::size_t pendingStart = 0;
  const auto flushMarkdown = [&](std::size_t pendingEnd) {
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(pendingStart);
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(pendingEnd);
    auto first = std::find_if_not(begin, end, isBlank);
    auto last = std::find_if_not(std::make_reverse_iterator(end), std::make_reverse_iterator(first), isBlank).base();
    if (first != last) {
      const auto& lastLine = *(last - 1);
      segments.push_back(ChatMarkdownSegment{
          std::string(first->data(), static_cast<std::size_t>(lastLine.data() + lastLine.size() - first->data())),
          std::nullopt});
    }
  };

  std::string_view openFence;
  for (std::size_t index = 0; index < lines.size();) {
    const std::string_view line = lines[index];
    const std::string_view marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
    if (!marker.empty()) {
      if (openFence.empty()) {
        openFence = marker;
      } else if (marker.front() == openFence.front() && marker.size() >= openFence.size()) {
        openFence = {};
      }
      ++index;
      continue;
    }
    if (!openFence.empty()) {
      ++index;
      continue;
    }
    if (mayOpenMathBlock(line)) {
      if (!wideSource) wideSource = toUtf16(source);
      if (const auto block = scanMathBlock(*wideSource, lineStart(index))) {
        do {
          ++index;
        } while (index < lines.size() && lineStart(index) < block->end);
        continue;
      }
    }
    if (index + 1 < lines.size() && isTableRow(line) && isTableSeparator(lines[index + 1])) {
      std::vector<std::string_view> tableLines{line, lines[index + 1]};
      std::size_t next = index + 2;
      while (next < lines.size() && isTableRow(lines[next])) tableLines.push_back(lines[next++]);
      if (auto table = tableFromLines(tableLines)) {
        flushMarkdown(index);
        segments.push_back(ChatMarkdownSegment{std::string(), std::move(table)});
        pendingStart = next;
      }
      index = next;
      continue;
    }
    ++index;
  }
  flushMarkdown(lines.size());
  if (segments.empty()) segments.push_back(ChatMarkdownSegment{std::string(source), std::nullopt});
  return segments;
}

}  // namespace vessa
