/*
 * Lays out a preview text in terminal cells and works out which of its rows are painted, and
 * where. terminalGhostPaintRows checks the scene, lets layoutGhostRows break the text and asks the
 * geometry's offsetOf for the position of each row. Measuring and painting must use the same
 * clamped start column, or the first row would be drawn away from the place it was measured for.
 * No state is kept between frames.
 */
#include "domain/terminal/terminal_ghost_text.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "domain/terminal/grapheme_clusters.h"

namespace vessa {
namespace {

constexpr std::string_view kGhostEllipsis = "…";

bool isGhostNewline(std::string_view grapheme) { return grapheme == "\n" || grapheme == "\r\n"; }

struct GhostCluster {
  // A view into the text being laid out or into kGhostEllipsis; layoutGhostRows copies the rows
  // into strings before it returns.
  std::string_view text;
  int width = 0;
};
using GhostRow = std::vector<GhostCluster>;

int ghostRowWidth(const GhostRow& row) {
  int width = 0;
  for (const auto& cluster : row) width += cluster.width;
  return width;
}

std::string ghostRowText(const GhostRow& row) {
  std::string out;
  for (const auto& cluster : row) out.append(cluster.text);
  return out;
}

std::string_view firstGhostGrapheme(std::string_view text) {
  std::string_view first;
  forEachGraphemeCluster(text, [&](std::string_view grapheme) {
    first = grapheme;
    return false;
  });
  return first;
}

}  // namespace

int terminalGhostCellWidth(std::string_view grapheme) {
  if (grapheme.empty()) return 0;
  // GLib returns -1 for invalid and -2 for incomplete bytes, and both have to be caught before the
  // width lookups, which expect a real code point.
  const gunichar c = g_utf8_get_char_validated(grapheme.data(), static_cast<gssize>(grapheme.size()));
  // Ill-formed bytes show as one replacement character.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 1;
  // The emulator's own rule, with ambiguous widths narrow as it has them by
  // default.
  if (c < 0x80) return 1;
  if (g_unichar_iszerowidth(c)) return 0;
  if (g_unichar_iswide(c)) return 2;
  return 1;
}

std::vector<std::string> layoutGhostRows(int columns, int maxRows, int startColumn, std::string_view text) {
  if (text.empty() || columns < 1 || maxRows < 1) return {};
  startColumn = std::clamp(startColumn, 0, columns - 1);
  // The first row has only the cells from the start column on: 10 columns and a start at 7 leave
  // 3.
  const auto limitOf = [&](std::size_t rowIndex) { return rowIndex == 0 ? columns - startColumn : columns; };
  const auto overflowing = [&](const std::vector<GhostRow>& rows) {
    return rows.size() > static_cast<std::size_t>(maxRows);
  };

  std::vector<GhostRow> rows;
  GhostRow current;
  int width = 0;
  bool overflow = false;
  forEachGraphemeCluster(text, [&](std::string_view grapheme) {
    if (isGhostNewline(grapheme)) {
      // Pushed even when empty, so a blank line keeps its place among the rows.
      rows.push_back(std::move(current));
      current = {};
      width = 0;
      overflow = overflowing(rows);
      return !overflow;
    }
    const int clusterWidth = terminalGhostCellWidth(grapheme);
    // rows.size() is the index of the row being filled. The first cluster of a row is taken
    // whatever its width, so a wrap never leaves an empty row behind. With a limit of 3, "abc"
    // fills the row and "d" wraps, as 3 + 1 exceeds 3.
    if (width > 0 && width + clusterWidth > limitOf(rows.size())) {
      rows.push_back(std::move(current));
      current = {};
      width = 0;
      // One finished row beyond maxRows proves that the text is too long, so the walk stops there
      // and a long text costs no more work.
      overflow = overflowing(rows);
      if (overflow) return false;
    }
    current.push_back({grapheme, clusterWidth});
    width += clusterWidth;
    return true;
  });
  if (!overflow && !current.empty()) rows.push_back(std::move(current));

  // The push just above can itself be the row too many, hence the second count. With one row of 3
  // cells, "abcd" makes "abc" and "d"; the second is dropped, "c" gives way to the mark and "ab…"
  // remains.
  if (overflow || overflowing(rows)) {
    rows.resize(static_cast<std::size_t>(maxRows));
    GhostRow& last = rows.back();
    const int limit = limitOf(rows.size() - 1);
    const int ellipsisWidth = terminalGhostCellWidth(kGhostEllipsis);
    int lastWidth = ghostRowWidth(last);
    // Whole clusters are taken off, so a wide character is never cut in half.
    while (!last.empty() && lastWidth + ellipsisWidth > limit) {
      lastWidth -= last.back().width;
      last.pop_back();
    }
    last.push_back({kGhostEllipsis, ellipsisWidth});
  }

  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(ghostRowText(row));
  return out;
}

bool isTerminalAtBottom(const std::optional<TerminalScrollPosition>& position) {
  return !position || position->maxScrollExtent - position->offset <= 1.0;
}

std::vector<TerminalGhostPaintRow> terminalGhostPaintRows(const TerminalGhostScene& scene) {
  // Calling an empty offsetOf would throw, and with no columns the clamp below would have its
  // upper bound under its lower one, which is undefined.
  if (!scene.ghostText || scene.ghostText->empty() || !scene.atBottom || !scene.geometry || !scene.geometry->offsetOf ||
      scene.columns <= 0) {
    return {};
  }
  if (scene.cursorBufferRow == 0 && scene.cursorColumn == 0) return {};

  const int startColumn = std::clamp(scene.cursorColumn, 0, scene.columns - 1);
  // The cursor's own row counts: on view row 22 of 24, 2 rows are left. Zero or fewer makes
  // layoutGhostRows return nothing.
  const int rowsAvailable = std::min(scene.viewRows - scene.cursorViewRow, kTerminalGhostMaxRows);
  const auto rows = layoutGhostRows(scene.columns, rowsAvailable, startColumn, *scene.ghostText);

  const auto& geometry = *scene.geometry;
  std::vector<TerminalGhostPaintRow> painted;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A blank row has nothing to draw but still advances i, so the rows after it stay on their
    // proper buffer rows.
    if (rows[i].empty()) continue;
    const int row = scene.cursorBufferRow + static_cast<int>(i);
    const auto at = geometry.offsetOf(row, i == 0 ? startColumn : 0);
    // Both comparisons are strict, so a row that is partly visible or just touches an edge is
    // still painted.
    if (at.y + geometry.cellHeight < 0 || at.y > scene.canvasHeight) continue;
    TerminalGhostPaintRow paintRow{at, {}, rows[i]};
    if (i == 0) {
      paintRow.leading = std::string(firstGhostGrapheme(rows[i]));
      // Removes exactly the bytes moved to leading: "ls -la" splits into "l" and "s -la".
      paintRow.text.erase(0, paintRow.leading.size());
    }
    painted.push_back(std::move(paintRow));
  }
  return painted;
}

}  // namespace vessa
