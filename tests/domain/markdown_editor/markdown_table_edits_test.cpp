/*
 * Exercises the edits that turn a source text and a scanned table into a new source text, or into
 * nothing when the edit is refused. The factories below bind the arguments of an edit and leave
 * the source and the scan open, so that one list of edits can run against fitting, quoted and
 * outdated tables. A scan is a set of positions in one particular text, so the tests scan first
 * and then pass that text, or on purpose another one, to the edit.
 */
#include "domain/markdown_editor/markdown_table_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

using Result = std::optional<std::u16string>;
using Edit = std::function<Result(std::u16string_view, const TableScan&)>;

// A wrong number of tables marks the test as failed but does not stop it, so an empty scan is
// returned when there is no first element to read.
TableScan onlyTable(std::u16string_view source) {
  const auto tables = findPipeTables(source);
  EXPECT_EQ(tables.size(), 1u) << fromUtf16(source);
  return tables.empty() ? TableScan{} : tables[0];
}

// Text gets quotes and a refusal does not, so a refused edit, an empty result and the literal word
// none all look different in a comparison.
std::string shown(const Result& result) { return result ? "'" + fromUtf16(*result) + "'" : "none"; }

// Row 0 is the header and the new row goes below the given one, so 0 places it under the
// delimiter, not between header and delimiter.
Edit insertRow(int row) {
  return [row](std::u16string_view s, const TableScan& t) { return insertTableRow(s, t, row); };
}
Edit deleteRow(int row) {
  return [row](std::u16string_view s, const TableScan& t) { return deleteTableRow(s, t, row); };
}
Edit insertColumn(int column) {
  return [column](std::u16string_view s, const TableScan& t) { return insertTableColumn(s, t, column); };
}
Edit deleteColumn(int column) {
  return [column](std::u16string_view s, const TableScan& t) { return deleteTableColumn(s, t, column); };
}
// An empty target takes the colons away; it does not mean that the alignment is left as it is.
Edit align(int column, std::optional<ChatTableAlign> to) {
  return [column, to](std::u16string_view s, const TableScan& t) { return setTableColumnAlign(s, t, column, to); };
}

// Row numbers skip the delimiter, so a table with one body row accepts an insertion after 0 or 1
// and refuses 2. Row edits leave the other lines as written. A new last row needs a break in front
// of it and takes the delimiter's, which keeps a CRLF table in CRLF. Deleting a row removes the
// break after it, or the one before it when the row ends the source, so no empty line is left
// behind.
TEST(MarkdownTableEdits, structural_edits_rewrite_the_table_as_written_in_the_source) {
  struct Case {
    const char* name;
    std::u16string source;
    Edit edit;
    // Nothing stands for a refusal, and an edit that would change nothing is refused as well, as
    // with centering a centered column.
    Result expected;
  };
  // Column edits write the whole table anew with one blank around each cell and outer pipes, so
  // |a|b| becomes | a |  | b | and leading indentation goes. They need the column in every row: a
  // body row |1| in a two-column table blocks both inserting after column 1 and deleting it.
  // Surplus body cells survive, so |1|2|3| without column 0 is | 2 | 3 |. Alignment edits are
  // narrower: they change the colons of one delimiter cell and keep its dashes and the blanks
  // around it.
  const Case cases[] = {
      {"a row below the header", u"| a |\n|---|\n| 1 |", insertRow(0), u"| a |\n|---|\n|  |\n| 1 |"},
      {"a row below the last row ending the source", u"| a |\n|---|\n| 1 |", insertRow(1),
       u"| a |\n|---|\n| 1 |\n|  |"},
      {"a row after a delimiter that ends the source", u"| a | b |\n|---|---|", insertRow(0),
       u"| a | b |\n|---|---|\n|  |  |"},
      {"the delimiter's crlf is the new break at the end", u"|a|\r\n|-|\r\n|1|", insertRow(1),
       u"|a|\r\n|-|\r\n|1|\r\n|  |"},
      {"a row inside crlf text", u"|a|\r\n|-|\r\n|1|\r\n", insertRow(0), u"|a|\r\n|-|\r\n|  |\r\n|1|\r\n"},
      {"a row past the last", u"| a |\n|---|\n| 1 |", insertRow(2), std::nullopt},
      {"a negative row", u"| a |\n|---|\n| 1 |", insertRow(-1), std::nullopt},
      {"the header cannot be deleted", u"| a |\n|---|\n| 1 |", deleteRow(0), std::nullopt},
      {"a middle row with its break", u"|a|\n|-|\n|1|\n|2|\ntext", deleteRow(1), u"|a|\n|-|\n|2|\ntext"},
      {"the last row of the source takes the break before it", u"|a|\n|-|\n|1|\n|2|", deleteRow(2),
       u"|a|\n|-|\n|1|"},
      {"the last row takes a crlf before it", u"|a|\r\n|-|\r\n|1|", deleteRow(1), u"|a|\r\n|-|"},
      {"a row past the last cannot be deleted", u"|a|\n|-|\n|1|", deleteRow(2), std::nullopt},
      {"a column right of the first", u"|a|b|\n|-|-|", insertColumn(0), u"| a |  | b |\n| - | --- | - |"},
      {"a column right of the last", u"  a | b\n  --|--\n  1 | 2", insertColumn(1),
       u"| a | b |  |\n| -- | -- | --- |\n| 1 | 2 |  |"},
      {"a column a short row lacks the place for", u"|a|b|\n|-|-|\n|1|", insertColumn(1), std::nullopt},
      {"the first of two columns", u"| a | b |\n|---|:-:|\n| 1 | 2 |", deleteColumn(0),
       u"| b |\n| :-: |\n| 2 |"},
      {"a one-column table keeps its column", u"| a |\n|---|\n| 1 |", deleteColumn(0), std::nullopt},
      {"a column a short row lacks", u"|a|b|\n|-|-|\n|1|", deleteColumn(1), std::nullopt},
      {"extra body cells stay", u"|a|b|\n|-|-|\n|1|2|3|", deleteColumn(0), u"| b |\n| - |\n| 2 | 3 |"},
      {"a column out of range", u"|a|b|\n|-|-|", deleteColumn(2), std::nullopt},
      {"right on centered", u"| a |\n|:---:|", align(0, ChatTableAlign::right), u"| a |\n|---:|"},
      {"none on centered", u"| a |\n|:---:|", align(0, std::nullopt), u"| a |\n|---|"},
      {"left keeps the spacing around the cell", u"| a | b |\n| --- |  --  |", align(1, ChatTableAlign::left),
       u"| a | b |\n| --- |  :--  |"},
      {"center on centered again", u"| a |\n|:-:|", align(0, ChatTableAlign::center), std::nullopt},
      {"an alignment out of range", u"| a |\n|---|", align(1, ChatTableAlign::left), std::nullopt},
  };
  for (const Case& c : cases) {
    // The scan must come from the very text handed to the edit, since its cells carry offsets into
    // that text.
    const TableScan table = onlyTable(c.source);
    EXPECT_EQ(shown(c.edit(c.source, table)), shown(c.expected)) << c.name;
  }
}

// Structural edits refuse any quoted table here, whereas replacing a cell touches just the span
// between two pipes and so leaves the quote marks at the line starts alone.
TEST(MarkdownTableEdits, a_quoted_table_gets_its_cells_replaced_but_never_its_structure_changed) {
  const std::u16string source = u"> | a | b |\n> |---|---|\n> | 1 | 2 |";
  const TableScan table = onlyTable(source);
  // Stops the test if the quote was not recognised, because the refusals below are meant to follow
  // from the quote depth.
  ASSERT_EQ(table.quoteDepth, 1);
  const Edit edits[] = {insertRow(0),    deleteRow(1),    insertColumn(0),
                        deleteColumn(0), align(0, ChatTableAlign::left)};
  for (const Edit& edit : edits) EXPECT_EQ(edit(source, table), std::nullopt);
  // Cells are numbered row by row without the delimiter, so in a two-column table index 2 is the
  // first body cell.
  EXPECT_EQ(shown(replaceTableCell(source, table.cells[2], u"one")),
            shown(u"> | a | b |\n> |---|---|\n> | one | 2 |"));
}

// Pairs a scan of the older text with a newer text. Cutting at the old offsets would damage the
// newer one, so each edit has to notice the difference and return nothing.
TEST(MarkdownTableEdits, a_stale_table_refuses_every_structural_edit) {
  const std::u16string scanned = u"Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |";
  const TableScan table = onlyTable(scanned);
  struct Case {
    const char* name;
    std::u16string now;
  };
  // Comparing the text at the old offsets is not enough: with a fifth row added, all scanned lines
  // still stand where they were, and only the table's extent differs. Inserting More and a break
  // above moves the table from offset 7 to 12 without changing a character of it.
  const Case cases[] = {
      {"the header was edited", u"Intro\n\n| a | c |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"},
      {"a body row was changed", u"Intro\n\n| a | b |\n|---|---|\n| 1 | 9 |\n| 3 | 4 |"},
      {"text was inserted above", u"More\nIntro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"},
      {"the source is shorter than the table", u"Intro"},
      {"the lines stand but a row more follows", u"Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 |"},
      {"another table came first", u"|x|\n|-|\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"},
  };
  const Edit edits[] = {insertRow(0),    deleteRow(1),    insertColumn(0),
                        deleteColumn(0), align(0, ChatTableAlign::left)};
  for (const Case& c : cases) {
    for (const Edit& edit : edits) EXPECT_EQ(shown(edit(c.now, table)), "none") << c.name;
  }
  // The same edits succeed on the scanned text, which shows that the refusals above come from the
  // changed source and not from the arguments.
  for (const Edit& edit : edits) EXPECT_NE(edit(scanned, table), std::nullopt) << "the scanned text itself";
}

TEST(MarkdownTableEdits, replacing_a_cell_escapes_pipes_and_refuses_breaks_and_stale_cells) {
  const std::u16string source = u"| a | \\|x |\n|---|---|\n| 1 | 2 |";
  const TableScan table = onlyTable(source);
  const TableCellSpan& a = table.cells[0];
  const TableCellSpan& escaped = table.cells[1];
  // A cell's text is kept as written, backslash included, so this one is three units long although
  // it shows two characters.
  ASSERT_EQ(escaped.text, u"\\|x");
  // The first cell spans 2 to 3. Shifted by one it covers the blank after the letter while its
  // recorded text still says a, and that mismatch is what must be noticed.
  TableCellSpan moved = a;
  moved.start += 1;
  moved.end += 1;
  struct Case {
    const char* name;
    TableCellSpan cell;
    std::u16string newText;
    Result expected;
  };
  // The new text is given as it should be shown, so a|b is written a\|b, and |x for the cell that
  // already holds \|x counts as no change. Breaks are refused because they would end the table
  // row. Emptying a cell keeps the blanks on both sides, and a span at 90 lies beyond the source,
  // so the range has to be checked before the text is compared.
  const Case cases[] = {
      {"plain text", a, u"alpha", u"| alpha | \\|x |\n|---|---|\n| 1 | 2 |"},
      {"a pipe is escaped", a, u"a|b", u"| a\\|b | \\|x |\n|---|---|\n| 1 | 2 |"},
      {"a shown pipe that is already written escaped", escaped, u"|x", std::nullopt},
      {"a line feed", a, u"a\nb", std::nullopt},
      {"a carriage return", a, u"a\rb", std::nullopt},
      {"the same text", a, u"a", std::nullopt},
      {"a cell that moved", moved, u"z", std::nullopt},
      {"a cell past the end", TableCellSpan{0, 0, 90, 91, u"a"}, u"z", std::nullopt},
      {"emptied", a, u"", u"|  | \\|x |\n|---|---|\n| 1 | 2 |"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(replaceTableCell(source, c.cell, c.newText)), shown(c.expected)) << c.name;
}

}  // namespace
}  // namespace vessa
