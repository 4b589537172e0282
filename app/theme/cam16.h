#pragma once

#include <array>
#include <cstdint>

namespace vessa {

using Argb = std::uint32_t;

// sRGB transfer and CIE L*, with linear components on a 0..100 scale as the
// colour appearance model expects them.
namespace srgb {
double linearized(int component);
// Rounded and clamped to 0..255.
int delinearized(double linear);
Argb fromLinear(const std::array<double, 3>& linear);
double lstarFromArgb(Argb argb);
double yFromLstar(double lstar);
Argb greyFromLstar(double lstar);
}  // namespace srgb

// CAM16 under the standard viewing conditions: D65 white, an adapting
// luminance of a mid-grey page at 200 lux, an L* 50 background and an
// average surround.
struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc, fl, z;
  std::array<double, 3> rgbD;
  static const ViewingConditions& standard();
};

struct Cam16 {
  double hue;     // degrees in [0, 360)
  double chroma;
  double j;
  static Cam16 fromArgb(Argb argb);
};

}  // namespace vessa
