/*
 * Wraps a typeset formula as a box in a line of text. The surrounding style supplies size, text
 * family and colour, the TeX layout does the typesetting, and the box only reports its extent and
 * paints from its baseline.
 */
#include "state/markdown_math/markdown_math_box.h"

namespace vessa {
namespace {

// These stand in where the surrounding style leaves the size or the colour unset.
constexpr double defaultTextSize = 16;
constexpr Argb defaultTextColor = 0xFF000000;

}  // namespace

MarkdownMathBox::MarkdownMathBox(std::string tex, TexFormula formula, Argb color)
    : tex_(std::move(tex)), formula_(std::move(formula)), color_(color) {}

// The available width is ignored, as a formula does not wrap or shrink.
MarkdownBoxSize MarkdownMathBox::measure(double) const {
  return {formula_.width(), formula_.ascent() + formula_.descent()};
}

void MarkdownMathBox::paint(cairo_t* cr, const KitRect& bounds) const {
  formula_.paint(cr, bounds.x, bounds.y + formula_.ascent(), color_);
}

// Without a family in the style, the options keep their own default text family.
TexTypesetOptions texOptionsOf(const MarkdownTextStyle& style, TexMathStyle mathStyle) {
  TexTypesetOptions options;
  options.style = mathStyle;
  options.size = style.size.value_or(defaultTextSize);
  if (style.family) options.textFamily = *style.family;
  return options;
}

// Null means the typesetter gave no formula, for bad TeX, a missing glyph or a missing math font
// alike.
std::shared_ptr<MarkdownInlineBox> markdownInlineMathBox(std::string_view tex, const MarkdownTextStyle& style) {
  TexTypesetResult result = TexFormula::typeset(tex, texOptionsOf(style, TexMathStyle::text));
  if (!result.formula) return nullptr;
  return std::make_shared<MarkdownMathBox>(std::string(tex), std::move(*result.formula),
                                           style.color.value_or(defaultTextColor));
}

}  // namespace vessa
