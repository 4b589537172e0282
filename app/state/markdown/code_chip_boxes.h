#pragma once

#include <cstddef>
#include <vector>

#include "state/kit/kit_paint.h"
#include "state/markdown/markdown_render_document.h"

namespace vessa {

// One stretch of inline code in a block's text, in UTF-8 byte offsets (what
// Pango's boxes are asked for), start inclusive, end exclusive.
struct ChipRange {
  std::size_t start = 0;
  std::size_t end = 0;
  Argb color = 0;
  bool operator==(const ChipRange&) const = default;
};

// The runs marked with a chip colour, in text order; a run that continues
// the previous range with the same colour extends it, so adjacent code spans
// of one colour get one chip.
std::vector<ChipRange> collectChipRanges(const MarkdownRichText& text);

// The chips of one range from the boxes the text engine gives for it: boxes
// side by side on one line (a script or font change splits a line into
// several) become one rectangle, each line its own; every rectangle is then
// grown by 2 left and right and 1.5 at the top and bottom.
std::vector<KitRect> mergeChipBoxes(const std::vector<KitRect>& boxes);

inline constexpr double codeChipRadius = 6;

}  // namespace vessa
