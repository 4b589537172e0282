#pragma once

// CSV and TSV text as the table preview shows it: the delimiter guessed from
// the first lines, quoted cells read as such, and the table cut to what a
// preview can hold.

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

inline constexpr std::size_t kDelimitedTableMaxRows = 200;
inline constexpr std::size_t kDelimitedTableMaxCells = 20;

struct DelimitedTablePreview {
  // The header row is the first; rows keep their own cell counts (at most
  // kDelimitedTableMaxCells) and no row has only empty cells.
  std::vector<std::vector<std::string>> rows;
  // Rows past kDelimitedTableMaxRows were left out (reading stopped there).
  bool truncatedRows = false;
  // Some row had more than kDelimitedTableMaxCells cells.
  bool truncatedColumns = false;

  bool operator==(const DelimitedTablePreview&) const = default;
};

// Tabs when the first five non-empty lines hold more tabs than commas outside
// quotes, else commas. A quoted cell may hold delimiters, line breaks and
// doubled quotes; a quote after the start of an unquoted cell is text.
DelimitedTablePreview parseDelimitedTablePreview(std::string_view text);

}  // namespace vessa
