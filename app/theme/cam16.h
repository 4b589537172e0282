#pragma once

#include <array>
#include <cstdint>

namespace vessa {

using Argb = std::uint32_t;

// sRGB transfer and CIE L*, with linear components on a 0..100 scale as the
// colour appearance model expects them.
namespace srgb {
double linearized(int component);
// The linear values halfway between neighbouring 8-bit components, where
// the rounded component steps up.
const std::array<double, 255>& criticalPlanes();
// How many critical planes lie below the linear value; -1 when it lies too
// close to one to tell without the transfer function.
int planesBelow(double linear);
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
