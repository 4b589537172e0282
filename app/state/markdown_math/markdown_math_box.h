#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "state/markdown/markdown_inline_box.h"
#include "state/markdown/markdown_text_style.h"
#include "state/markdown_math/tex_layout.h"

namespace vessa {

// Typeset TeX drawn in a line of text, in the colour of the text around it.
// Copying it gives its TeX source.
class MarkdownMathBox : public MarkdownInlineBox {
 public:
  MarkdownMathBox(std::string tex, TexFormula formula, Argb color);

  MarkdownBoxSize measure(double available) const override;
  // The formula's baseline sits its ascent below the top of `bounds`.
  void paint(cairo_t* cr, const KitRect& bounds) const override;
  std::string plainText() const override { return tex_; }
  std::optional<std::string> accessibleLabel() const override { return tex_; }

  const TexFormula& formula() const { return formula_; }

 private:
  std::string tex_;
  TexFormula formula_;
  Argb color_;
};

// What math in a paragraph is typeset with: the style's size, family (for
// \text) and colour, as the text around it.
TexTypesetOptions texOptionsOf(const MarkdownTextStyle& style, TexMathStyle mathStyle);

// Inline TeX in text style, or none when the TeX is outside the typesetter's
// subset: the inline walk then shows the source in the math fallback style.
std::shared_ptr<MarkdownInlineBox> markdownInlineMathBox(std::string_view tex, const MarkdownTextStyle& style);

}  // namespace vessa
