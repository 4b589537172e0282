/*
 * Compares table sizes found by scanning the Markdown source with those taken from its split
 * segments. Both paths run over the same text and must agree on the number of tables, their order
 * and each one's rows and columns.
 */
#include "domain/markdown_editor/markdown_table_dims.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_pipe_tables.h"

namespace vessa {
namespace {

std::vector<MarkdownTableDims> scannedDims(const std::string& source) {
  std::vector<MarkdownTableDims> dims;
  for (const TableScan& table : findPipeTables(toUtf16(source))) dims.push_back({table.rowCount, table.columnCount});
  return dims;
}

TEST(MarkdownTableDims, the_scanned_source_tables_match_the_rendered_ones_in_size_and_order) {
  const std::string source =
      "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nText\n\n| w | x | y | z |\n|---|---|---|---|\n|1|2|3|4|\n|5|6|7|8|\n|9|0|1|2|";
  const auto rendered = tableDimensionsOfSegments(splitMarkdownTableSegments(source));
  // The header counts as a row and the delimiter does not: a header with two body rows gives 3,
  // one with three gives 4.
  EXPECT_EQ(rendered, (std::vector<MarkdownTableDims>{{3, 2}, {4, 4}}));
  EXPECT_TRUE(markdownTableDimsMatch(scannedDims(source), rendered));

  using Dims = std::optional<std::vector<MarkdownTableDims>>;
  // A fenced table is skipped by the scan, so the list stays equal to the rendered one. A quoted
  // table is scanned and adds an entry in front, which makes the lists differ.
  const struct {
    const char* name;
    Dims expected;
    bool match;
  } cases[] = {
      {"the same sizes in another order", std::vector<MarkdownTableDims>{{4, 4}, {3, 2}}, false},
      {"rows and columns swapped", std::vector<MarkdownTableDims>{{2, 3}, {4, 4}}, false},
      {"an empty expected list", std::vector<MarkdownTableDims>{}, false},
      {"a table fenced off in the source", scannedDims("```\n| a |\n|---|\n```\n" + source), true},
      {"a quoted table counts as well", scannedDims("> | q |\n> |---|\n\n" + source), false},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownTableDimsMatch(c.expected, rendered), c.match) << c.name;
}

}  // namespace
}  // namespace vessa
