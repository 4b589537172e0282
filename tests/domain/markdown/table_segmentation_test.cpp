/*
 * Checks how a Markdown source is cut into text and table segments. Every case runs through two
 * entry points, one that returns finished segments and one that returns byte spans with table
 * dimensions, and both must agree. Fenced code and display math shield their lines from being read
 * as tables. The helpers for splitting rows and finding fence markers are tested separately below,
 * as are the small value types.
 */
#include "domain/markdown/table_segmentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vessa {
namespace {

using Align = std::optional<ChatTableAlign>;
using Rows = std::vector<std::vector<std::string>>;
// Expected alignment of a column whose separator cell has no colon, or which has no separator cell
// at all.
constexpr Align kNone = std::nullopt;

ChatMarkdownSegment markdown(std::string text) { return ChatMarkdownSegment{std::move(text), std::nullopt}; }

// A table segment has empty Markdown text; the presence of the table is what tells the two kinds
// apart.
ChatMarkdownSegment table(std::vector<std::string> headers, Rows rows, std::vector<Align> alignments) {
  return ChatMarkdownSegment{"", ChatTableData{std::move(headers), std::move(rows), std::move(alignments)}};
}

TEST(MarkdownTableSegmentation, cuts_tables_out_of_the_source) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<ChatMarkdownSegment> segments;
  };
  // The header fixes the number of columns: short rows are padded with empty cells and long ones
  // are cut. Pipes split a row before code spans are considered, so "a\|b | \*x | `c|d`" yields
  // four cells, of which the fourth is dropped and "`c" remains. Once a table has begun, each
  // following line with a pipe is a row, even a second separator. Blank lines at the edges of a
  // text segment are removed, but a source of only blank lines comes back whole.
  const std::vector<Case> cases = {
      {"no outer pipes", "a | b\n--- | ---\n1 | 2", {table({"a", "b"}, {{"1", "2"}}, {kNone, kNone})}},
      {"outer pipes, alignments and a short row",
       "| x | y |\n| :--- | ---: |\n| 1 |",
       {table({"x", "y"}, {{"1", ""}}, {ChatTableAlign::left, ChatTableAlign::right})}},
      {"centred column and a long row cut to the columns",
       "a|b\n:---:|---\n1|2|3",
       {table({"a", "b"}, {{"1", "2"}}, {ChatTableAlign::center, kNone})}},
      {"separator shorter than the header", "a | b | c\n|---|", {table({"a", "b", "c"}, {}, {kNone, kNone, kNone})}},
      {"blank header cell", "|  | b |\n| --- | --- |", {table({"Column 1", "b"}, {}, {kNone, kNone})}},
      {"escapes and a pipe inside a code span",
       "p | q | r\n--- | --- | ---\na\\|b | \\*x | `c|d`",
       {table({"p", "q", "r"}, {{"a|b", "\\*x", "`c"}}, {kNone, kNone, kNone})}},
      {"two hyphens are no separator", "a | b\n-- | --\n1 | 2", {markdown("a | b\n-- | --\n1 | 2")}},
      {"an empty separator cell is no separator", "a | b\n--- | | ---\n1 | 2", {markdown("a | b\n--- | | ---\n1 | 2")}},
      {"colon hyphen colon is no separator", "a | b\n:-: | ---", {markdown("a | b\n:-: | ---")}},
      {"text around a table loses the blank lines",
       "Intro\n\na | b\n--- | ---\n1 | 2\n\nOutro\n\nEnd",
       {markdown("Intro"), table({"a", "b"}, {{"1", "2"}}, {kNone, kNone}), markdown("Outro\n\nEnd")}},
      {"a table directly under a paragraph", "Para\na | b\n--- | ---",
       {markdown("Para"), table({"a", "b"}, {}, {kNone, kNone})}},
      {"a line without a pipe ends the table", "a | b\n--- | ---\n1 | 2\nafter",
       {table({"a", "b"}, {{"1", "2"}}, {kNone, kNone}), markdown("after")}},
      {"two tables apart", "a | b\n--- | ---\n\nc | d\n--- | ---\n3 | 4",
       {table({"a", "b"}, {}, {kNone, kNone}), table({"c", "d"}, {{"3", "4"}}, {kNone, kNone})}},
      {"two tables together are one", "a | b\n--- | ---\n1 | 2\nc | d\n--- | ---",
       {table({"a", "b"}, {{"1", "2"}, {"c", "d"}, {"---", "---"}}, {kNone, kNone})}},
      {"inside a fence of four tildes, past a line of three",
       "~~~~\n~~~\na | b\n--- | ---\n~~~~",
       {markdown("~~~~\n~~~\na | b\n--- | ---\n~~~~")}},
      {"a tilde line does not close a backtick fence", "```\n~~~\na | b\n--- | ---\n```",
       {markdown("```\n~~~\na | b\n--- | ---\n```")}},
      {"a longer fence line closes a fence", "```\ncode\n````\na | b\n--- | ---",
       {markdown("```\ncode\n````"), table({"a", "b"}, {}, {kNone, kNone})}},
      {"an indented fence with a language", "   ```python\na | b\n--- | ---\n   ```",
       {markdown("   ```python\na | b\n--- | ---\n   ```")}},
      {"a run inside a code line does not close its fence", "```\nx = \"```\"\na | b\n--- | ---\n```\nc | d\n--- | ---",
       {markdown("```\nx = \"```\"\na | b\n--- | ---\n```"), table({"c", "d"}, {}, {kNone, kNone})}},
      {"an unclosed fence takes the rest", "text\n```\na | b\n--- | ---\n``", {markdown("text\n```\na | b\n--- | ---\n``")}},
      {"a fence closed on the last line, blank lines around it",
       "\n\n```\ncode\n\n\t```\n\n",
       {markdown("```\ncode\n\n\t```")}},
      {"inside display math", "$$\na | b\n--- | ---\n$$", {markdown("$$\na | b\n--- | ---\n$$")}},
      {"inside bracket display math, then a table",
       "\\[\na | b\n--- | ---\n\\]\nc | d\n--- | ---",
       {markdown("\\[\na | b\n--- | ---\n\\]"), table({"c", "d"}, {}, {kNone, kNone})}},
      {"unclosed display math takes the rest", "text\n$$\na | b\n--- | ---",
       {markdown("text\n$$\na | b\n--- | ---")}},
      {"display math after wide characters",
       "Zoë 😀\n$$\na | b\n--- | ---\n$$\nx | y\n--- | ---",
       {markdown("Zoë 😀\n$$\na | b\n--- | ---\n$$"), table({"x", "y"}, {}, {kNone, kNone})}},
      {"a source without tables comes back unchanged", "# Title\n\nSome | text\nend",
       {markdown("# Title\n\nSome | text\nend")}},
      {"blank lines around text are dropped", "\n\nText\n \n", {markdown("Text")}},
      {"blank lines only", "\n\n\n", {markdown("\n\n\n")}},
      {"empty source", "", {markdown("")}},
      {"windows line ends", "a | b\r\n--- | ---\r\n1 | 2\r\n\r\ntext\r\n",
       {table({"a", "b"}, {{"1", "2"}}, {kNone, kNone}), markdown("text\r")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitMarkdownTableSegments(c.source), c.segments) << c.name;
    // The spans find the same segments, and count what the tables read.
    const std::vector<ChatMarkdownSegmentSpan> spans = splitMarkdownTableSpans(c.source);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(spans.size(), c.segments.size()) << c.name;
    for (std::size_t at = 0; at < spans.size(); ++at) {
      const ChatMarkdownSegment& segment = c.segments[at];
      const std::string_view text = std::string_view(c.source).substr(spans[at].start, spans[at].end - spans[at].start);
      // The span of a text segment has to cover exactly the segment's Markdown, with the dropped
      // blank lines outside it. Such a segment has no table, so the checks that dereference one
      // are skipped.
      if (!segment.table) {
        EXPECT_FALSE(spans[at].table) << c.name;
        EXPECT_EQ(text, segment.markdown) << c.name;
        continue;
      }
      // The header counts as a row and the separator line does not: "a | b\n--- | ---\n1 | 2" is 2
      // x 2.
      const MarkdownTableDims read{static_cast<int>(segment.table->rows.size()) + 1,
                                   static_cast<int>(segment.table->headers.size())};
      EXPECT_EQ(spans[at].table, read) << c.name;
      // The span's text must be enough to rebuild the table, so it has to start at the header line
      // and reach the last row.
      EXPECT_EQ(markdownTableOfSpan(text), *segment.table) << c.name;
    }
  }
}

// One outer pipe on each side is dropped together with the whitespace outside it, while the spaces
// inside the cells stay. "||" loses both pipes and leaves a single empty cell. Only an escaped
// pipe loses its backslash; other escapes are kept for the later inline parse.
TEST(MarkdownTableSegmentation, splits_rows_into_untrimmed_cells) {
  struct Case {
    std::string line;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {" | a | b | ", {" a ", " b "}},
      {"a|b", {"a", "b"}},
      {"a\\|b", {"a|b"}},
      {"\\*x\\*", {"\\*x\\*"}},
      {"a\\", {"a\\"}},
      {"|", {""}},
      {"||", {""}},
      {"a||b", {"a", "", "b"}},
      {"é|😀", {"é", "😀"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_segmentation::splitTableRow(c.line), c.cells) << c.line;
  }
}

// The run must start at the first character and hold at least three of the same sign, otherwise
// the marker is empty. Its full length is returned, since a closing fence must be at least as long
// as its opener. Indentation is not skipped here: " ```" gives an empty marker.
TEST(MarkdownTableSegmentation, fence_marker_is_the_opening_run) {
  struct Case {
    std::string line;
    std::string marker;
  };
  const std::vector<Case> cases = {
      {"```", "```"},     {"`````", "`````"}, {"```python", "```"}, {"~~~~ x", "~~~~"}, {"~~~`", "~~~"},
      {"``", ""},         {"~~", ""},         {"`~~", ""},          {"", ""},           {" ```", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markdownFenceMarker(c.line), c.marker) << c.line;
  }
}

TEST(MarkdownTableSegmentation, values_read_and_compare_as_written) {
  const ChatTableData data{{"a", "b"}, {}, {ChatTableAlign::center, kNone}};
  EXPECT_EQ(data.alignmentAt(0), ChatTableAlign::center);
  EXPECT_EQ(data.alignmentAt(1), kNone);
  // An index past the last alignment reads as no alignment, so a caller need not compare the
  // column with the list's length first.
  EXPECT_EQ(data.alignmentAt(2), kNone);

  EXPECT_EQ(toString(ChatTableAlign::left), "ChatTableAlign.left");
  EXPECT_EQ(toString(ChatTableAlign::center), "ChatTableAlign.center");
  EXPECT_EQ(toString(ChatTableAlign::right), "ChatTableAlign.right");

  EXPECT_EQ((MarkdownTableDims{3, 2}).toString(), "MarkdownTableDims(3 x 2)");
  EXPECT_EQ((MarkdownTableDims{3, 2}), (MarkdownTableDims{3, 2}));
  EXPECT_NE((MarkdownTableDims{3, 2}), (MarkdownTableDims{2, 3}));
  // Equal dimensions must hash alike for the repeated 3 x 2 to collapse, and equality must keep
  // rows and columns apart so that 2 x 3 stays a second entry.
  const std::unordered_set<MarkdownTableDims, KeyHash<MarkdownTableDims>> seen{{3, 2}, {2, 3}, {3, 2}};
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace vessa
