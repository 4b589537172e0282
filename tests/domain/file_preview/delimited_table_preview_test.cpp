#include "domain/file_preview/delimited_table_preview.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct TableCase {
  const char* name;
  std::string text;
  Rows rows;
};

// Small tables, read whole.
void expectWholeTables(std::span<const TableCase> cases) {
  for (const TableCase& c : cases) {
    const DelimitedTablePreview table = parseDelimitedTablePreview(c.text);
    EXPECT_EQ(table.rows, c.rows) << c.name;
    EXPECT_FALSE(table.truncatedRows) << c.name;
    EXPECT_FALSE(table.truncatedColumns) << c.name;
  }
}

TEST(DelimitedTablePreview, guesses_the_delimiter_from_the_first_non_empty_lines) {
  const TableCase cases[] = {
      {"tabs", "a\tb\tc\n1\t2\t3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"one comma and one tab a line: commas win the tie", "a,b\tc\nd\te,f\n", {{"a", "b\tc"}, {"d\te", "f"}}},
      {"commas inside quotes do not count", "\"a,b,c\"\tx\n\"d,e\"\ty\n", {{"a,b,c", "x"}, {"d,e", "y"}}},
      {"a doubled quote keeps the quotes open", "\"x\"\",\"\",\"\"\"\ty\n", {{"x\",\",\"", "y"}}},
      {"only five lines are read", "a,b\na,b\na,b\na,b\na,b\nc\td\te\tf\nc\td\te\tf\n",
       {{"a", "b"}, {"a", "b"}, {"a", "b"}, {"a", "b"}, {"a", "b"}, {"c\td\te\tf"}, {"c\td\te\tf"}}},
      {"empty lines are not among the five", "a,b,c\n\n\r\n\rx\ty\nx\ty\nx\ty\nx\ty\n",
       {{"a,b,c"}, {"x", "y"}, {"x", "y"}, {"x", "y"}, {"x", "y"}}},
  };
  expectWholeTables(cases);
}

TEST(DelimitedTablePreview, reads_quoted_cells_line_ends_and_empty_rows) {
  const TableCase cases[] = {
      {"nothing", "", {}},
      {"the last line needs no line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a quoted line break stays in one cell", "name,note\nx,\"first\nsecond\"\ny,z\n",
       {{"name", "note"}, {"x", "first\nsecond"}, {"y", "z"}}},
      {"a quoted delimiter", "\"a,b\",c\n", {{"a,b", "c"}}},
      {"a doubled quote inside quotes is one quote", "a,\"say \"\"hi\"\"\"\n", {{"a", "say \"hi\""}}},
      {"a quote inside an unquoted cell is a character", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"text after the closing quote joins the cell", "\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"an empty quoted cell", "\"\",x\n", {{"", "x"}}},
      {"a row of delimiters only is no row", "a,b\n,,,\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"empty lines are no rows", "\n\na\n\n", {{"a"}}},
      {"a trailing empty cell is kept", "a,\n", {{"a", ""}}},
      {"\\r\\n ends a row once", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a lone \\r ends a row", "a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
      {"text ending inside quotes keeps what it read", "a,\"open\ncell", {{"a", "open\ncell"}}},
      {"text ending on an opened empty quote", "a,\"", {{"a", ""}}},
  };
  expectWholeTables(cases);
}

std::string row(int first, int cells) {
  std::string line;
  for (int k = 0; k < cells; ++k) line += (k ? "," : "") + std::to_string(first + k);
  return line + "\n";
}

TEST(DelimitedTablePreview, holds_at_most_200_rows_of_20_cells) {
  std::string tall = row(0, 3);
  for (int i = 1; i <= 250; ++i) tall += row(i * 100, 3);
  const DelimitedTablePreview longTable = parseDelimitedTablePreview(tall);
  ASSERT_EQ(longTable.rows.size(), 200u);
  EXPECT_EQ(longTable.rows.front(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(longTable.rows.back(), (std::vector<std::string>{"19900", "19901", "19902"}));
  EXPECT_TRUE(longTable.truncatedRows);
  EXPECT_FALSE(longTable.truncatedColumns);

  const DelimitedTablePreview wide = parseDelimitedTablePreview(row(0, 3) + row(100, 25) + row(200, 3));
  ASSERT_EQ(wide.rows.size(), 3u);
  EXPECT_EQ(wide.rows[1].size(), 20u);
  EXPECT_EQ(wide.rows[1].back(), "119");
  EXPECT_EQ(wide.rows[2].size(), 3u);
  EXPECT_TRUE(wide.truncatedColumns);
  EXPECT_FALSE(wide.truncatedRows);

  // 200 rows held: the next row taken is dropped, though its width still
  // counts, and nothing after it is read.
  std::string full;
  for (int i = 0; i < 200; ++i) full += row(i, 2);
  EXPECT_TRUE(parseDelimitedTablePreview(full + row(0, 25)).truncatedColumns);
  const DelimitedTablePreview stopped = parseDelimitedTablePreview(full + ",,\n" + row(0, 2) + row(0, 25));
  EXPECT_TRUE(stopped.truncatedRows);
  EXPECT_FALSE(stopped.truncatedColumns);
  EXPECT_EQ(stopped.rows.size(), 200u);
  // Exactly 200 rows is the whole table.
  EXPECT_FALSE(parseDelimitedTablePreview(full + ",,,\n").truncatedRows);
}

}  // namespace
}  // namespace vessa
