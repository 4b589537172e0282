#pragma once

#include <memory>
#include <optional>
#include <string>

#include "state/markdown/markdown_render_document.h"
#include "state/markdown/markdown_text_style.h"
#include "state/markdown_math/tex_layout.h"

namespace vessa {

// Display math is padded this much above and below.
inline constexpr double mathBlockPadding = 6;

// What a display math block shows: its TeX typeset in display style, or,
// when the typesetter refuses it, a one-paragraph body of the source in the
// math fallback style that never wraps (it scrolls sideways instead).
struct MathBlockContent {
  std::string tex;
  std::optional<TexFormula> formula;
  Argb color = 0xFF000000;
  std::shared_ptr<const MarkdownRenderDocument> fallback;
};

MathBlockContent mathBlockContent(std::string tex, const MarkdownTextStyle& style);

}  // namespace vessa
