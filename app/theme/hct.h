#pragma once

#include <span>

#include "theme/cam16.h"

namespace vessa {

// Hue and chroma of CAM16 with CIE L* as tone: the space the tonal palettes
// are built in.
struct Hct {
  double hue = 0;
  double chroma = 0;
  double tone = 0;

  static Hct fromArgb(Argb argb);
  // The sRGB colour nearest to the request: the tone and hue are kept and
  // the chroma lowered as far as the gamut demands.
  static Argb solve(double hue, double chroma, double tone);
};

// What the solver needs of a hue, worked out once.
struct HueTerms {
  double radians = 0;
  double sin = 0;
  double cos = 0;
  // The eccentricity term of the hue, with the surround's factors.
  double p1 = 0;
};

class HctSolver;

// A tone asked of HctSolver::solveTogether, which fills in the colour.
struct ToneRequest {
  const HctSolver* solver = nullptr;
  double tone = 0;
  Argb color = 0;
};

// Hct::solve for many tones of one hue and chroma.
class HctSolver {
 public:
  HctSolver(double hue, double chroma);
  Argb solve(double tone) const;
  // Each request answered as solve() would. Their steps are taken side by
  // side: one request's powers each wait on the last, while those of
  // different requests overlap in the processor.
  static void solveTogether(std::span<ToneRequest> requests);

 private:
  double chroma_;
  HueTerms hue_;
};

}  // namespace vessa
