#pragma once

// Edits of the pipe tables `findPipeTables` found. Each proves first that
// what it was handed still stands in the source as scanned and gives none
// otherwise, so an edit made against a stale view never lands elsewhere.
// None is also the answer when the result would equal the source. Tables in
// block quotes get their cells replaced but never their structure changed.

#include <optional>
#include <string>
#include <string_view>

#include "domain/markdown/table_segmentation.h"
#include "domain/markdown_editor/markdown_pipe_tables.h"

namespace vessa {

// `newText` is the text as shown (no escapes): its pipes are written "\|".
// A line break in it refuses the edit.
std::optional<std::u16string> replaceTableCell(std::u16string_view source, const TableCellSpan& cell,
                                               std::u16string_view newText);

// Rewrites only the delimiter cell of `column`; no `align` means none.
std::optional<std::u16string> setTableColumnAlign(std::u16string_view source, const TableScan& table, int column,
                                                  std::optional<ChatTableAlign> align);

// An empty row directly below row `row` (0: below the header).
std::optional<std::u16string> insertTableRow(std::u16string_view source, const TableScan& table, int row);

// Removes body row `row` (1: the first body row) with its line break.
std::optional<std::u16string> deleteTableRow(std::u16string_view source, const TableScan& table, int row);

// The column edits write every line of the table anew as
// "| a | b |", indentation before the table dropped.
// An empty column directly right of `column`.
std::optional<std::u16string> insertTableColumn(std::u16string_view source, const TableScan& table, int column);
// The last column is never removed.
std::optional<std::u16string> deleteTableColumn(std::u16string_view source, const TableScan& table, int column);

}  // namespace vessa
