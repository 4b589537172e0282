/*
 * Supplies the tint shared by inline code and code blocks, and marks a text style to be painted on
 * a chip.
 */
#include "state/markdown/code_chip_style.h"

#include "state/kit/kit_paint.h"

namespace vessa {

Argb chatCodeBackground(const ColorScheme& scheme) {
  // Zero counts as unset here.
  const Argb base = scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
  return withOpacity(base, 0.5);
}

MarkdownTextStyle codeChipStyle(const MarkdownTextStyle& style, Argb chipColor) {
  MarkdownTextStyle marked = style;
  marked.backgroundColor.reset();
  marked.codeChipColor = chipColor;
  return marked;
}

}  // namespace vessa
