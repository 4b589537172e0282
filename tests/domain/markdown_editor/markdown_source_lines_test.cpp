/*
 * Pins down how Markdown source is cut into lines and how single lines are classified. The split
 * yields pairs of UTF-16 offsets that leave the line break out, and the other helpers take a line
 * or a text and measure, trim or match it.
 */
#include "domain/markdown_editor/markdown_source_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vessa {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

Spans spansOf(std::u16string_view source) {
  Spans spans;
  for (const auto& line : sourceLines(source)) spans.emplace_back(line.start, line.end);
  return spans;
}

TEST(MarkdownSourceLines, lines_blanks_indentation_and_fences) {
  // Only a line feed ends a line, with a carriage return right before it counted into the break:
  // a\r\nb continues at 3, while a\rb stays one span of three units. A break at the very end opens
  // no further empty line.
  const struct {
    std::u16string source;
    Spans lines;
  } splits[] = {
      {u"", {}},
      {u"a\n", {{0, 1}}},
      {u"a\r\nb", {{0, 1}, {3, 4}}},
      {u"a\rb", {{0, 3}}},
      {u"\n\n", {{0, 0}, {1, 1}}},
      {u"\r\n", {{0, 0}}},
  };
  for (const auto& split : splits) EXPECT_EQ(spansOf(split.source), split.lines) << split.source.size();

  EXPECT_TRUE(isBlankLine(u"\t\u00a0\u3000"));
  EXPECT_FALSE(isBlankLine(u" x"));
  EXPECT_EQ(trimUnits(u"\ufeff a \u2029"), std::u16string_view(u"a"));

  // A tab moves on to the next multiple of four columns, so blanks before it may add nothing. Two
  // spaces and a tab give 4; space, tab, space, tab runs 1, 4, 5, 8.
  const std::tuple<std::u16string, int> indents[] = {{u"    x", 4}, {u"\tx", 4}, {u"  \tx", 4}, {u"   x", 3},
                                                     {u" \t \tx", 8}, {u"x", 0}};
  for (const auto& [text, columns] : indents) EXPECT_EQ(lineIndentation(text), columns);

  EXPECT_EQ(fenceMarkerOf(u"`````js"), std::u16string_view(u"`````"));
  EXPECT_EQ(fenceMarkerOf(u"~~~"), std::u16string_view(u"~~~"));
  EXPECT_TRUE(fenceMarkerOf(u"``x").empty());

  // A carriage return that ends a line is no blank a fence rest may hold.
  EXPECT_FALSE(fenceLinePattern().test(u"```js\r"));
  // Dashes with blanks match the list pattern although Markdown reads them as a thematic break, so
  // a match alone does not prove a list item.
  EXPECT_TRUE(listLinePattern().test(u"- - -"));
  EXPECT_TRUE(thematicBreakLinePattern().test(u"* * *"));
  EXPECT_FALSE(linkReferenceDefinitionPattern().test(u"[^1]: a"));
  EXPECT_TRUE(linkReferenceDefinitionPattern().test(u"text\n  [a]: u"));
  EXPECT_TRUE(footnoteDefinitionPattern().test(u"x\n[^1]: a"));
}

}  // namespace
}  // namespace vessa
