/*
 * Checks the path from a ghost text to the rows painted after the terminal cursor. Cell widths
 * decide where the text breaks into rows, the layout cuts it to the rows available, and the paint
 * step gives the remaining rows pixel positions and drops those outside the canvas. Separate tests
 * cover the scroll check and the states in which nothing is painted. Scenes come from one helper,
 * and the tests then change single fields.
 */
#include "domain/terminal/terminal_ghost_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(TerminalGhostTextTest, a_grapheme_takes_the_columns_the_emulator_gives_it) {
  struct Case {
    const char* name;
    std::string grapheme;
    int width;
  };
  // Width belongs to the whole grapheme, not to the sum of its code points: a combining mark adds
  // nothing to its base but also has width 0 when alone.
  const std::vector<Case> cases = {
      {"ascii", "a", 1},
      {"empty", "", 0},
      {"han", "日", 2},
      {"hangul syllable", "한", 2},
      {"fullwidth latin", "Ａ", 2},
      {"emoji", "😀", 2},
      {"ellipsis is ambiguous and narrow", "…", 1},
      {"a lone combining mark", "\u0301", 0},
      {"a letter with a combined mark", "e\u0301", 1},
      {"a wide character with a combined mark", "日\u0301", 2},
      {"zero width space", "\u200b", 0},
      {"ill-formed bytes show one replacement", "\xff", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalGhostCellWidth(c.grapheme), c.width);
  }
}

TEST(TerminalGhostTextTest, rows_break_at_the_row_end_and_newlines_and_end_in_an_ellipsis_when_cut) {
  struct Case {
    const char* name;
    int columns;
    int maxRows;
    int startColumn;
    std::string text;
    std::vector<std::string> rows;
  };
  const std::string sixty(60, 'x');
  // The first row has only the columns from the start column on: 10 columns from column 6 leave
  // four cells for "abcd", and later rows have all 10. When text remains after the last permitted
  // row, the ellipsis needs a cell of its own. In four columns "日本" is already full, so "本" goes
  // and "日…" takes three cells. A start of 9 in 5 columns is moved to column 4, which leaves one
  // cell for "a".
  const std::vector<Case> cases = {
      {"three short lines in two rows", 80, 2, 5, "ls\ncd\npwd", {"ls", "cd…"}},
      {"a final newline adds no row", 80, 2, 5, "ls\ncd\n", {"ls", "cd"}},
      {"an empty line is a row", 80, 3, 5, "a\n\nb", {"a", "", "b"}},
      {"a carriage return and newline end one row", 80, 3, 5, "a\r\nb", {"a", "b"}},
      {"wider than the cursor's row goes on at column 0", 10, 3, 6, "abcdefghij", {"abcd", "efghij"}},
      {"more rows than are left cuts the last one to fit", 10, 2, 6, "abcdefghijklmnopqrstu", {"abcd", "efghijklm…"}},
      {"one row to the right of column 40 of 80", 80, 1, 40, sixty, {std::string(39, 'x') + "…"}},
      {"a start past the last column is the last column", 5, 3, 9, "abc", {"a", "bc"}},
      {"wide characters count two columns", 10, 3, 6, "日本語", {"日本", "語"}},
      {"a wide character dropped for the ellipsis", 4, 1, 0, "日本語", {"日…"}},
      {"combined marks stay with their letter and add nothing",
       10,
       3,
       6,
       "e\u0301e\u0301e\u0301e\u0301e\u0301",
       {"e\u0301e\u0301e\u0301e\u0301", "e\u0301"}},
      {"a wide character on an almost full row moves to the next", 10, 3, 7, "ab日", {"ab", "日"}},
      {"a cut at a newline keeps the kept row whole", 80, 1, 0, "ls\ncd", {"ls…"}},
      {"empty text", 80, 2, 5, "", {}},
      {"no columns", 0, 2, 0, "ls", {}},
      {"no rows", 80, 0, 5, "ls", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layoutGhostRows(c.columns, c.maxRows, c.startColumn, c.text), c.rows);
  }
}

TEST(TerminalGhostTextTest, the_view_is_at_the_bottom_within_one_pixel_of_the_end) {
  struct Case {
    const char* name;
    std::optional<TerminalScrollPosition> position;
    bool atBottom;
  };
  // A missing position counts as the bottom, so ghost text is not held back before the first
  // scroll report. The limit includes one pixel: 400 - 399 passes, 400 - 398.5 does not.
  const std::vector<Case> cases = {
      {"no scroll position yet", std::nullopt, true},
      {"at the end", TerminalScrollPosition{400, 400}, true},
      {"one pixel up", TerminalScrollPosition{400, 399}, true},
      {"more than one pixel up", TerminalScrollPosition{400, 398.5}, false},
      {"a screen up", TerminalScrollPosition{400, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isTerminalAtBottom(c.position), c.atBottom);
  }
}

// An 80x24 view of 8x16 cells whose top line is buffer row `topRow`, with
// the cursor on view row 10.
TerminalGhostScene sceneAt(int cursorColumn, std::optional<std::string> text, int topRow = 20) {
  TerminalGhostScene scene;
  scene.ghostText = std::move(text);
  // The row passed in is a buffer row, so the top row is subtracted: cursor row 30 with top row 20
  // lies at y = 160. The top row is captured by value because the scene outlives this call.
  scene.geometry = TerminalGhostGeometry{8, 16, [topRow](int row, int column) {
                                           return TerminalCellOffset{column * 8.0, (row - topRow) * 16.0};
                                         }};
  scene.columns = 80;
  scene.viewRows = 24;
  scene.cursorBufferRow = topRow + 10;
  scene.cursorViewRow = 10;
  scene.cursorColumn = cursorColumn;
  scene.canvasHeight = 24 * 16;
  return scene;
}

TEST(TerminalGhostTextTest, rows_are_painted_at_the_cursor_and_below_inside_the_canvas) {
  struct Case {
    const char* name;
    TerminalGhostScene scene;
    std::vector<TerminalGhostPaintRow> rows;
  };
  auto lastViewRow = sceneAt(2, "aaa\nbbb");
  // Only the view row changes, while the buffer row stays 30. The text is therefore cut to the one
  // row left in the view, 24 - 23, but is still painted at y = 160.
  lastViewRow.cursorViewRow = 23;
  auto shortCanvas = sceneAt(2, "aaa\nbbb");
  // The cursor row starts at 160, above this limit, and the next one at 176, below it. A row that
  // is only partly inside still counts.
  shortCanvas.canvasHeight = 170;
  auto pastTheEnd = sceneAt(85, "ab");
  // A paint row holds its offset, the leading grapheme and the rest. Only the cursor's row has a
  // lead; rows below it put their whole text in the rest. Column 85 of 80 becomes 79, hence x = 79
  // * 8 = 632. A skipped empty row keeps its height, so "b" in "a\n\nb" lies at 192, not 176.
  const std::vector<Case> cases = {
      {"one row after the cursor, its first grapheme apart",
       sceneAt(40, "git status"),
       {{{320, 160}, "g", "it status"}}},
      {"later rows start at column 0", sceneAt(78, "abcd"), {{{624, 160}, "a", "b"}, {{0, 176}, "", "cd"}}},
      {"a cluster leads as a whole", sceneAt(2, "e\u0301x"), {{{16, 160}, "e\u0301", "x"}}},
      {"empty rows are skipped", sceneAt(2, "a\n\nb"), {{{16, 160}, "a", ""}, {{0, 192}, "", "b"}}},
      {"the rows left in the view bound the text", lastViewRow, {{{16, 160}, "a", "aa…"}}},
      {"a row starting below the canvas is left out", shortCanvas, {{{16, 160}, "a", "aa"}}},
      {"a cursor past the last column paints in the last", pastTheEnd, {{{632, 160}, "a", ""}, {{0, 176}, "", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalGhostPaintRows(c.scene), c.rows);
  }
}

TEST(TerminalGhostTextTest, a_row_above_the_canvas_is_left_out_and_leads_nothing) {
  // The cursor row's top is above the canvas by more than a cell.
  auto scene = sceneAt(2, "a\nbc");
  // Buffer row 30 now starts at -20 and ends at -4 with 16 pixel cells, so it is wholly hidden.
  // Row 31 spans -4 to 12 and is partly visible.
  scene.geometry->offsetOf = [](int row, int column) {
    return TerminalCellOffset{column * 8.0, (row - 30) * 16.0 - 20};
  };
  // The lead stays empty: the first visible row does not inherit it from the hidden cursor row.
  const std::vector<TerminalGhostPaintRow> rows = {{{0, -4}, "", "bc"}};
  EXPECT_EQ(terminalGhostPaintRows(scene), rows);
}

TEST(TerminalGhostTextTest, nothing_is_painted_until_there_is_a_place_for_it) {
  struct Case {
    const char* name;
    TerminalGhostScene scene;
  };
  // The scenes below start from one that would paint and change what their case needs, so a
  // wrongly painted row points to the condition that was missed.
  auto scrolledUp = sceneAt(40, "git status");
  scrolledUp.atBottom = false;
  auto nothingPrinted = sceneAt(0, "git status", 0);
  nothingPrinted.cursorViewRow = 0;
  nothingPrinted.cursorBufferRow = 0;
  auto noGeometry = sceneAt(40, "git status");
  noGeometry.geometry.reset();
  auto noColumns = sceneAt(40, "git status");
  noColumns.columns = 0;
  auto noRowsLeft = sceneAt(40, "git status");
  // View rows count from 0, so 24 is one past the last row of the view and leaves 24 - 24 = 0
  // rows.
  noRowsLeft.cursorViewRow = 24;
  const std::vector<Case> cases = {
      {"scrolled up", scrolledUp},
      {"before the first output", nothingPrinted},
      {"without geometry", noGeometry},
      {"no ghost text", sceneAt(40, std::nullopt)},
      {"an empty ghost text", sceneAt(40, "")},
      {"a view without columns", noColumns},
      {"no rows left below the cursor", noRowsLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(terminalGhostPaintRows(c.scene).empty());
  }
  // Only the very first cell means nothing was printed yet.
  auto firstRowLater = sceneAt(3, "ls", 0);
  // Buffer row and view row are both 0 here, so column 3 alone shows that something was printed.
  // The scene after it has the reverse: column 0 on a later row.
  firstRowLater.cursorBufferRow = 0;
  firstRowLater.cursorViewRow = 0;
  EXPECT_EQ(terminalGhostPaintRows(firstRowLater).size(), 1u);
  auto laterRowFirstColumn = sceneAt(0, "ls");
  EXPECT_EQ(terminalGhostPaintRows(laterRowFirstColumn).size(), 1u);
}

}  // namespace
}  // namespace vessa
