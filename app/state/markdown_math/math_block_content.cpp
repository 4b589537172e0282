/*
 * Prepares a display formula for showing: it tries to typeset the TeX and, if that gives nothing,
 * builds a one-paragraph document holding the source.
 */
#include "state/markdown_math/math_block_content.h"

#include "state/markdown/markdown_link_style.h"
#include "state/markdown_math/markdown_math_box.h"

namespace vessa {

// Exactly one of formula and fallback is set in the result. The source is moved into the result
// last, because both branches still read it.
MathBlockContent mathBlockContent(std::string tex, const MarkdownTextStyle& style) {
  MathBlockContent content;
  content.color = style.color.value_or(content.color);
  TexTypesetResult result = TexFormula::typeset(tex, texOptionsOf(style, TexMathStyle::display));
  if (result.formula) {
    content.formula = std::move(result.formula);
  } else {
    auto document = std::make_shared<MarkdownRenderDocument>();
    MarkdownRenderBlock block;
    block.role = MarkdownBlockRole::paragraph;
    block.text.text = tex;
    block.text.base = markdownMathFallbackStyle(style);
    block.text.softWrap = false;
    document->blocks.push_back(std::move(block));
    content.fallback = std::move(document);
  }
  content.tex = std::move(tex);
  return content;
}

}  // namespace vessa
