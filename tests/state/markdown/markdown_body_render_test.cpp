#include "state/markdown/markdown_body_render.h"

#include <gtest/gtest.h>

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
  std::string lines;
  while (lines.size() < markdownLargeFenceBytes) lines += "let x = [1, 2] // *not* emphasis <b>\n";
  for (const std::string& text : {"```rust extra words\n" + lines + "```\n", "~~~\n" + lines + "\n~~~~\n\n",
                                  "```sh\n" + lines}) {
    MarkdownRenderOptions render{options.sheet, options.inlines};
    render.inlines.baseStyle = options.sheet.paragraph;
    const auto parsed = buildMarkdownRenderDocument(parseMarkdown(text, extensions, {}), render);
    const auto drawn = renderMarkdownBody(text, extensions, options);
    ASSERT_EQ(drawn->blocks.size(), 1u);
    EXPECT_EQ(drawn->blocks[0].role, MarkdownBlockRole::codeBlock);
    EXPECT_TRUE(*drawn == parsed) << text.substr(0, 30);
  }
  EXPECT_EQ(renderMarkdownBody("```rust\n" + lines + "```\n", extensions, options)->blocks[0].language, "rust");
}

}  // namespace
}  // namespace vessa
