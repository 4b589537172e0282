#pragma once

#include "state/markdown/markdown_text_style.h"
#include "theme/color_scheme.h"

namespace vessa {

// The tint of inline code chips and code block backgrounds: the highest
// surface container (the surface when the scheme leaves it unset) at 50 %.
Argb chatCodeBackground(const ColorScheme& scheme);

// `style` marked as inline code on a chip of `chipColor`. A background colour
// it had is dropped, since the chip takes its place.
MarkdownTextStyle codeChipStyle(const MarkdownTextStyle& style, Argb chipColor);

}  // namespace vessa
