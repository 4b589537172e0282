/*
 * Turns markdown text into a render document and guesses the height of text not laid out yet.
 * Rendering takes one of two ways: a large text that is wholly one code fence goes straight to the
 * code document builder, and other text is parsed into nodes with the inline syntaxes and then
 * built. The estimate does neither; it only measures lines.
 */
#include "state/markdown/markdown_body_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "domain/markdown/line_feeds.h"
#include "domain/markdown/markdown_inline_syntax.h"
#include "domain/markdown/markdown_parser.h"
#include "domain/markdown/parse_units.h"
#include "domain/markdown/search_hits.h"
#include "state/markdown/markdown_render_builder.h"

namespace vessa {

std::shared_ptr<MarkdownRenderDocument> renderMarkdownBody(std::string_view text,
                                                           const ChatMarkdownExtensionSet& extensions,
                                                           const MarkdownBodyRenderOptions& options) {
  const MarkdownPathLinkSyntax pathLinks;
  const WebLinkAutolinkSyntax webLinks;
  const FilePathInlineSyntax filePaths;
  const CodexTaskInlineSyntax tasks;
  std::optional<SearchHighlightSyntax> hits;
  // Holds pointers to the locals above, so these must outlive the parse below.
  std::vector<const MarkdownInlineSyntax*> syntaxes{&pathLinks, &webLinks, &filePaths, &tasks};
  if (options.searchQuery && canHighlightInMarkdown(*options.searchQuery)) {
    hits.emplace(*options.searchQuery);
    syntaxes.push_back(&*hits);
  }
  MarkdownRenderOptions render{options.sheet, options.inlines};
  render.inlines.baseStyle = options.sheet.paragraph;
  // A long block of code alone is what the parser would make of it anyway.
  if (const auto code = text.size() >= markdownLargeFenceBytes ? wholeFencedCode(text) : std::nullopt) {
    // The language is the info string up to its first space or tab: "cpp title=x" gives "cpp", and
    // an info string without either is taken whole.
    const std::string_view language = code->info.substr(0, code->info.find_first_of(" \t"));
    return std::make_shared<MarkdownRenderDocument>(buildMarkdownCodeDocument(
        code->code, language.empty() ? std::nullopt : std::optional<std::string>(language), render));
  }
  const std::vector<MarkdownNode> nodes = parseMarkdown(text, extensions, syntaxes);
  return std::make_shared<MarkdownRenderDocument>(buildMarkdownRenderDocument(nodes, render));
}

double estimateMarkdownUnitHeight(std::string_view text, double width, const MarkdownStyleSheet& sheet) {
  const double size = sheet.paragraph.size.value_or(14);
  const double lineHeight = size * sheet.paragraph.lineHeight.value_or(1.5);
  // Characters of a line that fit the width, at about half an em each;
  // bytes stand in for characters, which overcounts text beyond ASCII.
  const double perLine = std::max(8.0, width / (0.5 * size));
  double height = 0;
  std::size_t start = 0;
  const auto addLine = [&](std::size_t end) {
    const auto length = static_cast<double>(end - start);
    // An empty line counts as a gap between blocks; empty text, or a trailing line feed, adds one
    // too.
    if (length == 0) {
      height += sheet.blockSpacing;
    } else {
      // With size 14, line height 1.5 and width 700, 100 bytes fit a line, so 250 bytes take 3
      // lines, 63 high.
      height += length <= perLine ? lineHeight : lineHeight * std::ceil(length / perLine);
    }
  };
  forEachLineFeed(text, [&](std::size_t at) {
    addLine(at);
    start = at + 1;
  });
  addLine(text.size());
  return height;
}

}  // namespace vessa
