#pragma once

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

}  // namespace vessa
