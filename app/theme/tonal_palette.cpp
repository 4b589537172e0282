#include "theme/tonal_palette.h"

#include <algorithm>

namespace vessa {

TonalPalette TonalPalette::fromArgb(Argb argb) {
  // Hue and chroma only: the tone would go unread.
  Cam16 cam = Cam16::fromArgb(argb);
  return TonalPalette(cam.hue, cam.chroma);
}

Argb TonalPalette::tone(int tone) const {
  tone = std::clamp(tone, 0, 100);
  // 0 is never a solved colour: every solution is opaque.
  Argb& kept = tones_[static_cast<std::size_t>(tone)];
  if (kept == 0) kept = solver_.solve(tone);
  return kept;
}

void TonalPalette::solveTogether(std::span<const Wanted> wanted) {
  constexpr std::size_t batch = 64;
  for (std::size_t from = 0; from < wanted.size(); from += batch) {
    std::array<ToneRequest, batch> requests;
    std::array<Argb*, batch> kept;
    std::size_t count = 0;
    for (const auto& [palette, asked] : wanted.subspan(from, std::min(batch, wanted.size() - from))) {
      int tone = std::clamp(asked, 0, 100);
      Argb& slot = palette->tones_[static_cast<std::size_t>(tone)];
      if (slot != 0) continue;
      // Not a colour (it is transparent): marks a tone wanted twice as asked.
      slot = 1;
      requests[count] = ToneRequest{&palette->solver_, static_cast<double>(tone)};
      kept[count++] = &slot;
    }
    HctSolver::solveTogether({requests.data(), count});
    for (std::size_t i = 0; i < count; ++i) *kept[i] = requests[i].color;
  }
}

}  // namespace vessa
