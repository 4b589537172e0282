#pragma once

#include <array>
#include <span>

#include "theme/hct.h"

namespace vessa {

// Every tone of one hue and chroma; tones are solved on first use and kept.
class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma), solver_(hue, chroma) {}
  static TonalPalette fromArgb(Argb argb);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  // Tones 0..100.
  Argb tone(int tone) const;

  struct Wanted {
    const TonalPalette* palette;
    int tone;
  };
  // Solves the wanted tones not yet kept, side by side as
  // HctSolver::solveTogether does, and keeps them.
  static void solveTogether(std::span<const Wanted> wanted);

 private:
  double hue_;
  double chroma_;
  HctSolver solver_;
  mutable std::array<Argb, 101> tones_{};
};

}  // namespace vessa
