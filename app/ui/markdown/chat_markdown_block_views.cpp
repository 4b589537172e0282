/*
 * Gathers four separately written builder functions into one table that is looked up by block
 * role; blocks that get no view from it are painted as text.
 */
#include "ui/markdown/chat_markdown_block_views.h"

#include "ui/markdown_code/code_block_view.h"
#include "ui/markdown_math/math_block_view.h"
#include "ui/markdown/raw_block_builders.h"

namespace vessa::ui {

MarkdownBlockViewBuilders chatMarkdownBlockViews() {
  MarkdownBlockViewBuilders builders;
  builders.codeBlock = buildCodeBlockView;
  builders.mathBlock = buildMathBlockView;
  builders.frontMatter = buildFrontMatterView;
  builders.htmlBlock = buildHtmlBlockView;
  return builders;
}

}  // namespace vessa::ui
