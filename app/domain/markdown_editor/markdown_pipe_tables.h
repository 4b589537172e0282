#pragma once

// The pipe tables of a markdown source with the exact place of every line
// and cell, so the rendered table cards can edit the source in place.
// Offsets count UTF-16 code units; ranges are half-open.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// One line of a table as it stood when scanned: `end` stops before its line
// break, `text` is the whole line with any quote markers.
struct TableLineRange {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u16string text;

  bool operator==(const TableLineRange&) const = default;
};

struct TableCellSpan {
  // 0 for the header, 1 for the first body row; the delimiter has no cells.
  int row = 0;
  int column = 0;
  // The trimmed cell text in the source.
  std::size_t start = 0;
  std::size_t end = 0;
  // As written, escapes such as "\|" included.
  std::u16string text;

  bool operator==(const TableCellSpan&) const = default;
};

struct TableScan {
  // Among the tables of the source, from 0.
  int index = 0;
  // The header and the body rows; the delimiter does not count.
  int rowCount = 0;
  int columnCount = 0;
  // The header's cells, then each body row's, at most `columnCount` a row.
  std::vector<TableCellSpan> cells;
  TableLineRange header;
  TableLineRange delimiter;
  std::vector<TableLineRange> bodyRows;
  int quoteDepth = 0;

  bool operator==(const TableScan&) const = default;
};

// The tables in source order. Tables in code fences are not found; those
// in block quotes are, with their depth.
std::vector<TableScan> findPipeTables(std::u16string_view source);

// The block-quote markers at the start of a line: up to three spaces, ">"
// and one optional blank, again and again.
struct BlockquotePrefix {
  int depth = 0;
  // Where the content after the markers begins.
  std::size_t contentOffset = 0;
};
BlockquotePrefix blockquotePrefixOf(std::u16string_view line);

// A cell's raw text as the rendered table shows it: "\|" read as "|" (any
// other escape kept whole), trimmed.
std::u16string unescapeTableCellPipes(std::u16string_view raw);

namespace detail {

// The trimmed cells of a table line's content, as ranges within it. Only
// spaces and tabs are blanks; "\|" is cell text; a trailing pipe adds no
// empty cell. Exposed for the table edits.
struct TableRowCell {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<TableRowCell> tableRowCells(std::u16string_view content);

// A code fence a line opens, and whether a later line closes it: a marker
// of the same character, at least as long, with only blanks after it. A
// backtick marker whose rest holds a backtick opens none. The block scanner
// has the same rule.
struct CodeFence {
  char16_t mark = 0;
  std::size_t length = 0;
};
std::optional<CodeFence> fenceOpenedBy(std::u16string_view line);
bool closesFence(const CodeFence& fence, std::u16string_view line);

}  // namespace detail

}  // namespace vessa
