/*
 * Converts between 8-bit sRGB and linear light, and measures a colour's hue, chroma and lightness
 * in CAM16. Linear values run from 0 to 100 here, not to 1. linearized reads a table; delinearized
 * asks planesBelow first and computes the power itself only when that cannot decide.
 * Cam16::fromArgb linearizes the channels and relates them to the viewing conditions, which are
 * worked out once. The tables and conditions are function statics, built on first use and constant
 * afterwards.
 */
#include "theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vessa {

namespace srgb {

namespace {
// Where the two branches of the L* curve meet: at this value both the cube root and the straight
// line give 6/29, so there is no jump.
constexpr double labEpsilon = 216.0 / 24389.0;
constexpr double labKappa = 24389.0 / 27.0;

double labF(double t) { return t > labEpsilon ? std::cbrt(t) : (labKappa * t + 16.0) / 116.0; }

double labInverseF(double ft) {
  // The test is on the cube, which is the original t, so the same threshold picks the same branch
  // as in labF.
  double cubed = ft * ft * ft;
  return cubed > labEpsilon ? cubed : (116.0 * ft - 16.0) / labKappa;
}
}  // namespace

// The component must be from 0 to 255; it indexes the table unchecked, and the callers here mask
// with 0xFF.
double linearized(int component) {
  // Only 256 inputs: worked out once.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> built{};
    for (int i = 0; i < 256; ++i) {
      double normalized = i / 255.0;
      built[static_cast<std::size_t>(i)] =
          normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }
    return built;
  }();
  return table[static_cast<std::size_t>(component)];
}

namespace {

// The critical planes, and for each fortieth of the linear range how many
// of them lie below it. The planes are at least 0.03 apart, so one lies in
// a fortieth at most.
struct PlaneTable {
  // Plane i is the linear value of i + 0.5, where rounding turns from i to i + 1. The number of
  // planes below a value is therefore its rounded 8-bit component.
  std::array<double, 255> planes;
  std::array<std::uint8_t, 4001> belowBin;
};

const PlaneTable& planeTable() {
  static const PlaneTable table = [] {
    PlaneTable built{};
    for (int i = 0; i < 255; ++i) {
      double normalized = (i + 0.5) / 255.0;
      built.planes[static_cast<std::size_t>(i)] =
          normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }
    // Planes and bin edges both ascend, so the count carries over from bin to bin and one pass
    // fills the table.
    std::size_t below = 0;
    for (std::size_t bin = 0; bin < built.belowBin.size(); ++bin) {
      while (below < built.planes.size() && built.planes[below] < static_cast<double>(bin) / 40.0) ++below;
      built.belowBin[bin] = static_cast<std::uint8_t>(below);
    }
    return built;
  }();
  return table;
}

}  // namespace

const std::array<double, 255>& criticalPlanes() { return planeTable().planes; }

int planesBelow(double linear) {
  const auto& table = planeTable();
  const auto& planes = table.planes;
  // Below zero no plane lies under the value. NaN fails both comparisons and returns -1,
  // undecided.
  if (!(linear >= 0)) return linear < 0 ? 0 : -1;
  if (linear >= 100) return 255;
  // The bin gives the planes under its lower edge, and one more comparison settles the plane that
  // may lie inside it. For 0.02 the bin is 0 with count 0; the first plane, about 0.0152, is below
  // and the next, about 0.0455, is not, so the result is 1.
  std::size_t count = table.belowBin[static_cast<std::size_t>(linear * 40.0)];
  if (count < planes.size() && planes[count] < linear) ++count;
  // The count is trusted only when the planes beside it are clear of the
  // value: planes and transfer function turn within a few units in the
  // last place of each other.
  constexpr double margin = 1e-12;
  bool clearAbove = count == planes.size() || planes[count] - linear > margin * planes[count];
  bool clearBelow = count == 0 || linear - planes[count - 1] > margin * planes[count - 1];
  return clearAbove && clearBelow ? static_cast<int>(count) : -1;
}

int delinearized(double linear) {
  // Rounding half up turns at the planes.
  if (int below = planesBelow(linear); below >= 0) return below;
  double normalized = linear / 100.0;
  double encoded = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  // Half rounds up, as the published algorithm does.
  return std::clamp(static_cast<int>(std::floor(encoded * 255.0 + 0.5)), 0, 255);
}

Argb fromLinear(const std::array<double, 3>& linear) {
  return 0xFF000000u | static_cast<Argb>(delinearized(linear[0])) << 16 |
         static_cast<Argb>(delinearized(linear[1])) << 8 | static_cast<Argb>(delinearized(linear[2]));
}

// Luminance alone decides the result: white has y 100 and gives 116 - 16 = 100, black gives 0.
double lstarFromArgb(Argb argb) {
  double y = 0.2126 * linearized(argb >> 16 & 0xFF) + 0.7152 * linearized(argb >> 8 & 0xFF) +
             0.0722 * linearized(argb & 0xFF);
  return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar) { return 100.0 * labInverseF((lstar + 16.0) / 116.0); }

// Tone 50 has a luminance of about 18.4, which rounds to component 119, so the grey is 0xFF777777.
Argb greyFromLstar(double lstar) {
  auto component = static_cast<Argb>(delinearized(yFromLstar(lstar)));
  return 0xFF000000u | component << 16 | component << 8 | component;
}

}  // namespace srgb

namespace {

constexpr std::array<double, 3> whitePointD65{95.047, 100.0, 108.883};

// Derives the constants of one fixed setting: a D65 white point, a background of L* 50 and a
// surround of 2. That surround makes f 1.0 and c 0.69, and the adapting luminance comes to about
// 11.7.
ViewingConditions makeStandard() {
  const double adaptingLuminance = 200.0 / std::numbers::pi * srgb::yFromLstar(50.0) / 100.0;
  const double backgroundLstar = 50.0;
  const double surround = 2.0;
  const auto [x, y, z] = whitePointD65;
  const double rW = x * 0.401288 + y * 0.650173 + z * -0.051461;
  const double gW = x * -0.250268 + y * 1.204414 + z * 0.045854;
  const double bW = x * -0.002079 + y * 0.048952 + z * 0.953127;
  const double f = 0.8 + surround / 10.0;
  auto lerp = [](double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; };
  const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
  double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
  d = std::clamp(d, 0.0, 1.0);
  // Scales each cone response towards a white of 100: d at 1 would bring white there fully, d at 0
  // would leave it unchanged.
  const std::array<double, 3> rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                                   d * (100.0 / bW) + 1.0 - d};
  const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const double k4 = k * k * k * k;
  const double k4F = 1.0 - k4;
  const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
  const double n = srgb::yFromLstar(backgroundLstar) / whitePointD65[1];
  const double zExponent = 1.48 + std::sqrt(n);
  const double nbb = 0.725 / std::pow(n, 0.2);
  std::array<double, 3> adapted{};
  const std::array<double, 3> white{rW, gW, bW};
  for (int i = 0; i < 3; ++i) {
    double factor = std::pow(fl * rgbD[i] * white[i] / 100.0, 0.42);
    adapted[i] = 400.0 * factor / (factor + 27.13);
  }
  // White's achromatic response, the divisor for J in fromArgb. The weights 2, 1 and 0.05 are
  // those of p2 there and have to stay equal, or white would no longer come out at J 100.
  const double aw = (2.0 * adapted[0] + adapted[1] + 0.05 * adapted[2]) * nbb;
  // Filled by position, so the order must follow the struct; nbb is given twice on purpose of two
  // separate members.
  return ViewingConditions{n, aw, nbb, nbb, c, f, fl, zExponent, rgbD};
}

}  // namespace

const ViewingConditions& ViewingConditions::standard() {
  static const ViewingConditions conditions = makeStandard();
  return conditions;
}

// Goes from linear RGB to XYZ, to cone responses, to adapted responses, and from those to hue, J
// and chroma. Alpha is ignored.
Cam16 Cam16::fromArgb(Argb argb) {
  const auto& vc = ViewingConditions::standard();
  const double red = srgb::linearized(argb >> 16 & 0xFF);
  const double green = srgb::linearized(argb >> 8 & 0xFF);
  const double blue = srgb::linearized(argb & 0xFF);
  const double x = 0.41233895 * red + 0.35762064 * green + 0.18051042 * blue;
  const double y = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
  const double z = 0.01932141 * red + 0.11916382 * green + 0.95034478 * blue;
  const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
  const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
  const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
  // Compresses a response to a size below 400. The sign is taken off first and put back, because a
  // fractional power of a negative number is NaN.
  auto adapt = [&](double cone, double degree) {
    double discounted = degree * cone;
    double factor = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
    return (discounted < 0 ? -1.0 : discounted > 0 ? 1.0 : 0.0) * 400.0 * factor / (factor + 27.13);
  };
  const double rA = adapt(rC, vc.rgbD[0]);
  const double gA = adapt(gC, vc.rgbD[1]);
  const double bA = adapt(bC, vc.rgbD[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const double atanDegrees = std::atan2(b, a) * 180.0 / std::numbers::pi;
  // atan2 answers from -180 to 180 degrees; -30 becomes 330.
  const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  // The hue factor counts from 20.14 degrees onwards, so a hue of 10 enters as 370.
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  // For black a, b and u are all zero; the added 0.305 keeps the divisor positive, and t and the
  // chroma become 0.
  const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
  // The same for every colour: worked out once.
  static const double tFactor = std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double alpha = tFactor * std::pow(t, 0.9);
  const double chroma = alpha * std::sqrt(j / 100.0);
  return Cam16{hue, chroma, j};
}

}  // namespace vessa
