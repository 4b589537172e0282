#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf16.h"
#include "domain/terminal/terminal_link_snapshot.h"

namespace vessa {

// Terminal rows written as text, the way an emulator would hold them after
// printing it: wide characters take two cells (the second of width 0), the
// rest of the row is empty cells.
struct ScreenRow {
  std::string text;
  // One character per column: a digit is the OSC 8 id of that cell, any
  // other character none.
  std::string hyperlinks = {};
  // A soft-wrap continuation of the row before.
  bool wrapped = false;
};

inline bool takesTwoColumns(char32_t codePoint) {
  return (codePoint >= 0x1100 && codePoint <= 0x115F) || (codePoint >= 0x2E80 && codePoint <= 0xA4CF) ||
         (codePoint >= 0xAC00 && codePoint <= 0xD7A3) || (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
         (codePoint >= 0xFF00 && codePoint <= 0xFF60) || (codePoint >= 0x1F300 && codePoint <= 0x1FAFF) ||
         (codePoint >= 0x20000 && codePoint <= 0x3FFFD);
}

inline std::vector<char32_t> codePointsOf(std::string_view text) {
  const std::u16string units = toUtf16(text);
  std::vector<char32_t> codePoints;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      codePoints.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      codePoints.push_back(unit);
    }
  }
  return codePoints;
}

inline TerminalLinkRow screenRowOf(const ScreenRow& row, int columns) {
  TerminalLinkRow result;
  result.isWrapped = row.wrapped;
  result.cells.resize(static_cast<std::size_t>(columns));
  std::size_t column = 0;
  for (const char32_t codePoint : codePointsOf(row.text)) {
    const int width = takesTwoColumns(codePoint) ? 2 : 1;
    if (column + static_cast<std::size_t>(width) > result.cells.size()) break;
    result.cells[column] = {codePoint, width, 0};
    if (width == 2) result.cells[column + 1] = {0, 0, 0};
    column += static_cast<std::size_t>(width);
  }
  for (std::size_t i = 0; i < row.hyperlinks.size() && i < result.cells.size(); ++i) {
    const char mark = row.hyperlinks[i];
    if (mark >= '1' && mark <= '9') result.cells[i].hyperlink = static_cast<std::uint32_t>(mark - '0');
  }
  return result;
}

inline TerminalLinkSnapshot screenSnapshotOf(const std::vector<ScreenRow>& rows, int columns,
                                             std::map<std::uint32_t, std::string> hyperlinks = {},
                                             int firstRow = 0) {
  TerminalLinkSnapshot snapshot;
  snapshot.firstRow = firstRow;
  snapshot.hyperlinks = std::move(hyperlinks);
  snapshot.rows.reserve(rows.size());
  for (const ScreenRow& row : rows) snapshot.rows.push_back(screenRowOf(row, columns));
  return snapshot;
}

}  // namespace vessa
