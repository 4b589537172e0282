/*
 * Checks how pipe tables are found in markdown source, which lines end a table or keep one from
 * starting, and how a cell's raw text is turned into what is shown. The first two tests pass their
 * scan results through expectConsistent, which ties the reported offsets to the reported texts,
 * and then compare what their own cases list. Offsets count UTF-16 units from the start of the
 * whole source, with quote markers and line breaks included.
 */
#include "domain/markdown_editor/markdown_pipe_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

// An expected cell. It lists no end, because expectConsistent already checks that the reported
// range cuts out the reported text; a matching start and text therefore settle the end as well.
struct Cell {
  int row;
  int column;
  std::size_t start;
  std::u16string text;
};

// Every listed cell and line must select its own text, whatever a case
// checks besides.
void expectConsistent(std::u16string_view source, const TableScan& table, const std::string& name) {
  for (const TableCellSpan& cell : table.cells) {
    // An ASSERT in a helper leaves only the helper, so the calling test goes on with its own
    // checks after a failure here.
    ASSERT_LE(cell.end, source.size()) << name;
    EXPECT_EQ(source.substr(cell.start, cell.end - cell.start), cell.text) << name;
  }
  // Gathers pointers to header, delimiter and body lines so that one loop covers all of them
  // without copying. They point into the table passed in, which outlives the loop.
  std::vector<const TableLineRange*> lines = {&table.header, &table.delimiter};
  for (const auto& row : table.bodyRows) lines.push_back(&row);
  for (const TableLineRange* line : lines) {
    ASSERT_LE(line->end, source.size()) << name;
    EXPECT_EQ(source.substr(line->start, line->end - line->start), line->text) << name;
  }
  // The header counts as a row and the delimiter does not: a table with one body row has a
  // rowCount of 2.
  EXPECT_EQ(table.rowCount, static_cast<int>(table.bodyRows.size()) + 1) << name;
}

TEST(MarkdownPipeTables, finds_tables_with_their_cells_rows_and_ends) {
  struct Case {
    const char* name;
    std::u16string source;
    int rowCount;
    int columnCount;
    std::vector<Cell> cells;
    int quoteDepth = 0;
  };
  // Body cells start at row 1, since the delimiter gets no row number. In the first case the
  // header takes 0..5 and the delimiter 6..11, breaks included, so "1" starts at 12. A cell
  // holding only blanks has an empty text placed just before its closing pipe: in "| a | |" that
  // is offset 6, not 5. With CRLF each break adds two units, which puts the body row at 10.
  const Case cases[] = {
      {"no outer pipes", u"a | b\n--|--\n1 | 2", 2, 2, {{0, 0, 0, u"a"}, {0, 1, 4, u"b"}, {1, 0, 12, u"1"}, {1, 1, 16, u"2"}}},
      {"one dash is enough", u"| a |\n|-|", 1, 1, {{0, 0, 2, u"a"}}},
      {"extra body cells are dropped", u"| a | b |\n|---|---|\n| 1 | 2 | 3 |", 2, 2,
       {{0, 0, 2, u"a"}, {0, 1, 6, u"b"}, {1, 0, 22, u"1"}, {1, 1, 26, u"2"}}},
      {"a body row needs no pipe and a blank line ends the table", u"| a |\n|---|\nplain text\n\nafter", 2, 1,
       {{0, 0, 2, u"a"}, {1, 0, 12, u"plain text"}}},
      {"a short row lists what it has", u"|a|b|\n|-|-|\n|1|", 2, 2, {{0, 0, 1, u"a"}, {0, 1, 3, u"b"}, {1, 0, 13, u"1"}}},
      {"an empty cell between adjacent pipes", u"| a | |\n|-|-|", 1, 2, {{0, 0, 2, u"a"}, {0, 1, 6, u""}}},
      {"an escaped pipe is cell text", u"| \\|x | b |\n|-|-|", 1, 2, {{0, 0, 2, u"\\|x"}, {0, 1, 8, u"b"}}},
      {"quoted", u"> | a |\n> |---|\n> | 1 |", 2, 1, {{0, 0, 4, u"a"}, {1, 0, 20, u"1"}}, 1},
      {"crlf breaks", u"a|b\r\n-|-\r\n1|2\r\n", 2, 2,
       {{0, 0, 0, u"a"}, {0, 1, 2, u"b"}, {1, 0, 10, u"1"}, {1, 1, 12, u"2"}}},
      {"a pair after a table keeps its units", u"| \U0001F600 |\n|-|", 1, 1, {{0, 0, 2, u"\U0001F600"}}},
  };
  for (const Case& c : cases) {
    const auto tables = findPipeTables(c.source);
    ASSERT_EQ(tables.size(), 1u) << c.name;
    const TableScan& table = tables[0];
    expectConsistent(c.source, table, c.name);
    EXPECT_EQ(table.rowCount, c.rowCount) << c.name;
    EXPECT_EQ(table.columnCount, c.columnCount) << c.name;
    EXPECT_EQ(table.quoteDepth, c.quoteDepth) << c.name;
    // The loop below indexes the found cells by the expected count, so the counts must agree
    // first.
    ASSERT_EQ(table.cells.size(), c.cells.size()) << c.name;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      EXPECT_EQ(table.cells[i].row, c.cells[i].row) << c.name << " cell " << i;
      EXPECT_EQ(table.cells[i].column, c.cells[i].column) << c.name << " cell " << i;
      EXPECT_EQ(table.cells[i].start, c.cells[i].start) << c.name << " cell " << i;
      EXPECT_EQ(table.cells[i].text, c.cells[i].text) << c.name << " cell " << i;
    }
  }
}

TEST(MarkdownPipeTables, what_ends_a_table_and_what_is_never_one) {
  struct Case {
    const char* name;
    std::u16string source;
    // Body rows of each table found, in order.
    std::vector<int> bodyRows;
  };
  // An empty list means no table at all, while {0} means a table with a header and delimiter but
  // no body rows. In the case with two tables, |b| could pass for a body row; it is the delimiter
  // after it that makes it a header, so the scan has to look one line ahead.
  const Case cases[] = {
      {"a heading ends it", u"|a|\n|-|\n|1|\n# h", {1}},
      {"a list item ends it", u"|a|\n|-|\n|1|\n- x", {1}},
      {"a thematic break ends it", u"|a|\n|-|\n|1|\n***", {1}},
      {"the header of the next table ends it and heads that table", u"|a|\n|-|\n|1|\n|b|\n|-|\n|2|", {1, 1}},
      {"a fence ends it", u"|a|\n|-|\n```\n|b|\n|-|\n```", {0}},
      {"inside a fence", u"```\n|a|\n|-|\n```", {}},
      {"a tilde fence needs a tilde close", u"~~~\n```\n|a|\n|-|\n~~~\n|b|\n|-|", {0}},
      {"a backtick line with a backtick after it is no fence", u"```a`b\n|a|\n|-|", {0}},
      {"leaving the quote ends a fence in it", u"> ```\n|a|\n|-|", {0}},
      {"a quote depth change ends it", u"|a|\n|-|\n> |1|", {0}},
      {"header and delimiter at other depths", u"> |a|\n|-|", {}},
      {"an indented header is code", u"    |a|\n|-|", {}},
      {"four spaces before the marker are no quote", u"    > |a|\n    > |-|", {}},
      {"cell counts differ", u"|a|b|\n|-|", {}},
      {"a lone dash run is no delimiter", u"a\n---", {}},
      {"a leading pipe alone is no delimiter", u"a\n|---", {}},
      {"aligned delimiter", u"| a | b |\n| :--- | ---: |", {0}},
      {"a header without a following line", u"| a |", {}},
  };
  for (const Case& c : cases) {
    const auto tables = findPipeTables(c.source);
    ASSERT_EQ(tables.size(), c.bodyRows.size()) << c.name;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      expectConsistent(c.source, tables[i], c.name);
      EXPECT_EQ(tables[i].index, static_cast<int>(i)) << c.name;
      EXPECT_EQ(tables[i].bodyRows.size(), static_cast<std::size_t>(c.bodyRows[i])) << c.name << " table " << i;
    }
  }
}

TEST(MarkdownPipeTables, a_long_blank_run_in_a_delimiter_like_line_is_scanned_without_failing) {
  // The delimiter pattern backtracks over runs of blanks; a line of them
  // must still be answered rather than exhaust the engine.
  std::u16string source = u"| a |\n|-|" + std::u16string(8000, u' ') + u":";
  // The closing colon makes the line fail only at its very end, after the whole run of blanks has
  // been read, which is where backtracking costs the most.
  EXPECT_TRUE(findPipeTables(source).empty());
  // The same line without the colon is a valid delimiter, so the length of the run alone must not
  // cause a refusal.
  source = u"| a |\n|-|" + std::u16string(8000, u' ');
  EXPECT_EQ(findPipeTables(source).size(), 1u);
}

TEST(MarkdownPipeTables, unescaping_a_cell_reads_only_escaped_pipes) {
  // Backslashes are read in pairs from the left. In a\\|b the first backslash takes the second,
  // which leaves the pipe unescaped and the text as it was. Other escapes such as \* keep their
  // backslash, and blanks around the cell are trimmed. The literals double each backslash for C++.
  const struct {
    std::u16string raw;
    std::u16string shown;
  } cases[] = {
      {u"a\\|b", u"a|b"},
      {u"a\\\\|b", u"a\\\\|b"},
      {u"a\\", u"a\\"},
      {u"  a b \t", u"a b"},
      {u" \\| ", u"|"},
      {u"\\*x\\|", u"\\*x|"},
      {u"\\\U0001F600|", u"\\\U0001F600|"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescapeTableCellPipes(c.raw), c.shown) << fromUtf16(c.raw);
}

}  // namespace
}  // namespace vessa
