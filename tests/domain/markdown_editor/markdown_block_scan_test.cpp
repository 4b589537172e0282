#include "domain/markdown_editor/markdown_block_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using Kind = MarkdownBlockKind;

struct Expected {
  Kind kind;
  std::string raw;
  bool editable;
};

// Every span must select its own raw text and count from 0, whatever else a
// case checks.
void expectSpans(const std::string& name, std::string_view source, const std::vector<Expected>& expected) {
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  ASSERT_EQ(spans.size(), expected.size()) << name;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const MarkdownBlockSpan& span = spans[i];
    EXPECT_EQ(span.index, static_cast<int>(i)) << name;
    ASSERT_LE(span.end, source.size()) << name;
    EXPECT_EQ(source.substr(span.start, span.end - span.start), span.raw) << name << " block " << i;
    EXPECT_EQ(toString(span.kind), toString(expected[i].kind)) << name << " block " << i;
    EXPECT_EQ(span.raw, expected[i].raw) << name << " block " << i;
    EXPECT_EQ(span.editable, expected[i].editable) << name << " block " << i;
  }
}

TEST(MarkdownBlockScan, finds_the_top_level_blocks_with_their_kinds_and_editable_flags) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Expected> blocks;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only blank lines", "\n  \n\t\n", {}},
      {"one of each plain kind",
       "Intro line\nsecond line\n\n# Title\n\n- a\n- b\n  - nested\n\n> quoted\n> on two lines\n\n```sh\nls\n```\n",
       {{Kind::paragraph, "Intro line\nsecond line", true},
        {Kind::atxHeading, "# Title", true},
        {Kind::listBlock, "- a\n- b\n  - nested", true},
        {Kind::blockquote, "> quoted\n> on two lines", true},
        {Kind::fencedCode, "```sh\nls\n```", true}}},
      {"front matter only at the top", "---\ntitle: x\n---\nBody",
       {{Kind::frontMatter, "---\ntitle: x\n---", true}, {Kind::paragraph, "Body", true}}},
      {"display math with a blank line inside, text right after",
       "Before\n\n$$\nx\n\ny\n$$\nafter",
       {{Kind::paragraph, "Before", true}, {Kind::math, "$$\nx\n\ny\n$$", true}, {Kind::paragraph, "after", true}}},
      {"unclosed display math runs to the end and is not editable", "$$\nx = 1\n\nmore",
       {{Kind::math, "$$\nx = 1\n\nmore", false}}},
      {"unclosed display math stops at the last text, not at trailing blank lines", "$$\nx\n\n \n",
       {{Kind::math, "$$\nx", false}}},
      {"dollars inside a paragraph stay paragraph text", "Cost\n$$\nx\n$$",
       {{Kind::paragraph, "Cost\n$$\nx\n$$", true}}},
      {"an unclosed fence is not editable", "Text\n\n```\ncode\n\nmore code\n",
       {{Kind::paragraph, "Text", true}, {Kind::other, "```\ncode\n\nmore code", false}}},
      {"a pipe table is never editable", "a | b\n--- | ---\n1 | 2\n\nAfter",
       {{Kind::table, "a | b\n--- | ---\n1 | 2", false}, {Kind::paragraph, "After", true}}},
      {"a loose list and a list holding code are not editable",
       "- a\n\n- b\n\nText\n\n- c\n\n      code\n",
       {{Kind::listBlock, "- a\n\n- b", false},
        {Kind::paragraph, "Text", true},
        {Kind::listBlock, "- c\n\n      code", false}}},
      {"quotes with a lazy line, a nested quote, an empty line or a pipe are not editable",
       "> a\nlazy\n\n> > deep\n\n> one\n>\n> two\n\n> a | b",
       {{Kind::blockquote, "> a\nlazy", false},
        {Kind::blockquote, "> > deep", false},
        {Kind::blockquote, "> one\n>\n> two", false},
        {Kind::blockquote, "> a | b", false}}},
      {"setext heading, rule, indented code and HTML are other",
       "Title\n=====\n\n***\n\n    indented\n\n<div>\nx\n</div>",
       {{Kind::other, "Title\n=====", false},
        {Kind::other, "***", false},
        {Kind::other, "    indented", false},
        {Kind::other, "<div>\nx\n</div>", false}}},
      {"footnotes with and without a reference, and a link reference definition",
       "See[^1].\n\n[^1]: the note\n\n[^2]: unused\n\n[site]: https://example.org\n\nEnd",
       {{Kind::paragraph, "See[^1].", true},
        {Kind::footnoteDef, "[^1]: the note", true},
        {Kind::footnoteDef, "[^2]: unused", true},
        {Kind::other, "[site]: https://example.org", false},
        {Kind::paragraph, "End", true}}},
      {"CRLF line breaks stay inside the raw text, never at its end", "a\r\nb\r\n\r\n# c\r\n",
       {{Kind::paragraph, "a\r\nb", true}, {Kind::atxHeading, "# c", true}}},
      {"a lone carriage return does not break a line", "a\rb\n\nc",
       {{Kind::paragraph, "a\rb", true}, {Kind::paragraph, "c", true}}},
      {"wide characters before display math", "Überblick 日本\n\n$$\nx\n$$\n\nEnd",
       {{Kind::paragraph, "Überblick 日本", true}, {Kind::math, "$$\nx\n$$", true}, {Kind::paragraph, "End", true}}},
  };
  for (const Case& c : cases) expectSpans(c.name, c.source, c.blocks);
}

TEST(MarkdownBlockScan, offsets_are_bytes_of_the_source) {
  const std::string source = "é\r\n\r\n# Ü";
  const std::vector<MarkdownBlockSpan> spans = scanMarkdownBlocks(source);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].start, 0u);
  EXPECT_EQ(spans[0].end, 2u);
  EXPECT_EQ(spans[1].start, 6u);
  EXPECT_EQ(spans[1].end, source.size());
}

TEST(MarkdownBlockScan, definitions_that_make_a_text_one_body) {
  struct Case {
    const char* source;
    bool found;
  };
  const Case cases[] = {
      {"[a]: https://example.org", true},
      {"text\n   [label]: /path", true},
      {"[]: empty label", true},
      {"[^note]: a footnote", true},
      {"[^]: no footnote label", false},
      {"    [a]: indented code", false},
      {"[a] : no colon after the bracket", false},
      {"[link](target) in text", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasLinkOrFootnoteDefinition(c.source), c.found) << c.source;
}

}  // namespace
}  // namespace vessa
