/*
 * Checks two ways of avoiding work on Markdown text against what the full work would give. A long
 * fenced block goes through renderMarkdownBody and, separately, through the parser and the render
 * builder, and the two documents must be equal. The height estimate is compared with sums worked
 * out from the text's lines and the style sheet.
 */
#include "state/markdown/markdown_body_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/markdown/markdown_parser.h"
#include "domain/markdown/parse_units.h"
#include "state/markdown/markdown_render_builder.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

// A long block of code alone skips the parser; what it draws must not tell.
TEST(MarkdownBodyRenderTest, a_long_block_of_code_alone_draws_as_the_parser_would_make_it) {
  const auto extensions = buildChatMarkdownExtensionSet();
  MarkdownBodyRenderOptions options;
  options.sheet = chatMarkdownStyle(AppTheme::light(0xFF4682B4));
  // Grown to at least markdownLargeFenceBytes, with characters that would be markup outside a
  // fence.
  std::string lines;
  while (lines.size() < markdownLargeFenceBytes) lines += "let x = [1, 2] // *not* emphasis <b>\n";
  // The three texts cover extra words after the language, a closing fence longer than the opening
  // one with blank lines after it, and a fence that is never closed.
  for (const std::string& text : {"```rust extra words\n" + lines + "```\n", "~~~\n" + lines + "\n~~~~\n\n",
                                  "```sh\n" + lines}) {
    MarkdownRenderOptions render{options.sheet, options.inlines};
    // The options given to renderMarkdownBody leave this base style unset, so the comparison has
    // to fill it in by hand.
    render.inlines.baseStyle = options.sheet.paragraph;
    const auto parsed = buildMarkdownRenderDocument(parseMarkdown(text, extensions, {}), render);
    const auto drawn = renderMarkdownBody(text, extensions, options);
    ASSERT_EQ(drawn->blocks.size(), 1u);
    EXPECT_EQ(drawn->blocks[0].role, MarkdownBlockRole::codeBlock);
    EXPECT_TRUE(*drawn == parsed) << text.substr(0, 30);
  }
  EXPECT_EQ(renderMarkdownBody("```rust\n" + lines + "```\n", extensions, options)->blocks[0].language, "rust");
}

TEST(MarkdownBodyRenderTest, a_unit_not_laid_out_is_estimated_line_by_line) {
  const MarkdownStyleSheet sheet = chatMarkdownStyle(AppTheme::light(0xFF4682B4));
  const double size = sheet.paragraph.size.value_or(14);
  const double line = size * sheet.paragraph.lineHeight.value_or(1.5);
  const double gap = sheet.blockSpacing;
  // Twenty characters a line at this width.
  const double width = 10 * size;
  struct Case {
    const char* name;
    std::string text;
    double height;
  };
  // An empty line counts as one gap and any other as its characters divided by 20, rounded up. In
  // the last case 41 characters take 3 lines, and the two line feeds after z leave two empty
  // lines.
  const std::vector<Case> cases = {
      {"empty", "", gap},
      {"one line", "short", line},
      {"a blank line between two", "a\n\nb", 2 * line + gap},
      {"a line feed at the end", "a\n", line + gap},
      {"a line that just fits", std::string(20, 'x'), line},
      {"a line one past it wraps", std::string(21, 'x'), 2 * line},
      {"long lines among short ones, past a word's length",
       "abcdefghij\n" + std::string(41, 'x') + "\nz\n\n", line + 3 * line + line + 2 * gap},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(estimateMarkdownUnitHeight(c.text, width, sheet), c.height) << c.name;
  }
}

}  // namespace
}  // namespace vessa
