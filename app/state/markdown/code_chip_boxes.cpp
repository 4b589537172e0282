/*
 * Works out where the chips behind inline code go: the first step gathers byte ranges from a
 * text's runs, the second turns the boxes measured for one range into rectangles to paint.
 */
#include "state/markdown/code_chip_boxes.h"

#include <cmath>

namespace vessa {

std::vector<ChipRange> collectChipRanges(const MarkdownRichText& text) {
  std::vector<ChipRange> ranges;
  for (const auto& run : text.runs) {
    if (run.end <= run.start || !run.style.codeChipColor) continue;
    const Argb color = *run.style.codeChipColor;
    // Ranges must touch exactly, so a plain run between two code runs keeps their chips apart.
    if (!ranges.empty() && ranges.back().end == run.start && ranges.back().color == color) {
      ranges.back().end = run.end;
    } else {
      ranges.push_back({run.start, run.end, color});
    }
  }
  return ranges;
}

std::vector<KitRect> mergeChipBoxes(const std::vector<KitRect>& boxes) {
  std::vector<KitRect> kept;
  for (const auto& box : boxes) {
    // Written as a negation so that a NaN size is dropped as well.
    if (!(box.width > 0) || !(box.height > 0)) continue;
    if (!kept.empty()) {
      auto& last = kept.back();
      const double lastRight = last.x + last.width;
      const double gap = box.x - lastRight;
      const bool sameLine = std::abs(box.y - last.y) < 0.5 &&
                            std::abs((box.y + box.height) - (last.y + last.height)) < 0.5;
      if (sameLine && gap < 0.5 && gap > -1.5) {
        last.width = box.x + box.width - last.x;
        continue;
      }
    }
    kept.push_back(box);
  }
  // Growing comes last: done earlier, touching boxes would overlap by 4 and fail the gap test
  // above.
  for (auto& rect : kept) rect = KitRect{rect.x - 2, rect.y - 1.5, rect.width + 4, rect.height + 3};
  return kept;
}

}  // namespace vessa
