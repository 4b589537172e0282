#include "theme/tonal_palette.h"

#include <algorithm>

namespace vessa {

TonalPalette TonalPalette::fromArgb(Argb argb) {
  Hct hct = Hct::fromArgb(argb);
  return TonalPalette(hct.hue, hct.chroma);
}

Argb TonalPalette::tone(int tone) const {
  tone = std::clamp(tone, 0, 100);
  // 0 is never a solved colour: every solution is opaque.
  Argb& kept = tones_[static_cast<std::size_t>(tone)];
  if (kept == 0) kept = solver_.solve(tone);
  return kept;
}

}  // namespace vessa
