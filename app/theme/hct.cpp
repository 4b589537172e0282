#include "theme/hct.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace vessa {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr Vec3 yFromLinear{0.2126, 0.7152, 0.0722};
constexpr double twoPi = 2.0 * std::numbers::pi;

Vec3 multiply(const Vec3& row, const Mat3& matrix) {
  return {row[0] * matrix[0][0] + row[1] * matrix[0][1] + row[2] * matrix[0][2],
          row[0] * matrix[1][0] + row[1] * matrix[1][1] + row[2] * matrix[1][2],
          row[0] * matrix[2][0] + row[1] * matrix[2][1] + row[2] * matrix[2][2]};
}

Mat3 product(const Mat3& left, const Mat3& right) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[i][j] += left[i][k] * right[k][j];
  return out;
}

Mat3 inverse(const Mat3& m) {
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 out{};
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return out;
}

// Linear sRGB (0..100) to the cone responses, already scaled by the
// discounting factors and the luminance adaptation, and back.
struct SolverTables {
  Mat3 scaledDiscountFromLinear;
  Mat3 linearFromScaledDiscount;
  // Linear values halfway between neighbouring 8-bit components: where the
  // rounded colour changes.
  std::array<double, 255> criticalPlanes;
};

const SolverTables& tables() {
  static const SolverTables built = [] {
    const auto& vc = ViewingConditions::standard();
    const Mat3 xyzFromLinear{{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
    const Mat3 conesFromXyz{{{0.401288, 0.650173, -0.051461},
                             {-0.250268, 1.204414, 0.045854},
                             {-0.002079, 0.048952, 0.953127}}};
    Mat3 scale{};
    for (int i = 0; i < 3; ++i) scale[i][i] = vc.rgbD[i] * vc.fl / 100.0;
    SolverTables t{};
    t.scaledDiscountFromLinear = product(scale, product(conesFromXyz, xyzFromLinear));
    t.linearFromScaledDiscount = inverse(t.scaledDiscountFromLinear);
    for (int i = 0; i < 255; ++i) {
      double normalized = (i + 0.5) / 255.0;
      t.criticalPlanes[i] =
          normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }
    return t;
  }();
  return built;
}

// fmod's result to the bit without its slow loop: the quotient from a
// division, mended by one either way. The true remainder is representable,
// so fma's single rounding leaves it exact.
double positiveRemainder(double x, double y) {
  if (!(x >= 0)) return std::fmod(x, y);
  double k = std::floor(x / y);
  double r = std::fma(-k, y, x);
  if (r < 0) return std::fma(-(k - 1), y, x);
  if (r >= y) return std::fma(-(k + 1), y, x);
  return r;
}

// Hue differences come shifted by 8 pi to between 3 and 6 turns. There
// x - 4 turns is exact (Sterbenz: x lies within a factor 2 of it), and so
// is the one turn that mends it, as the remainder it gives is representable.
double sanitizeRadians(double angle) {
  double x = angle + std::numbers::pi * 8.0;
  double fromFourTurns = x >= 2.0 * twoPi && x <= 8.0 * twoPi ? x - 4.0 * twoPi : -4.0 * twoPi;
  if (fromFourTurns < -twoPi || fromFourTurns >= 2.0 * twoPi) return positiveRemainder(x, twoPi);
  if (fromFourTurns < 0) return fromFourTurns + twoPi;
  if (fromFourTurns >= twoPi) return fromFourTurns - twoPi;
  return fromFourTurns;
}

double trueDelinearized(double linear) {
  double normalized = linear / 100.0;
  double encoded = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return encoded * 255.0;
}

double signum(double x) { return x < 0 ? -1.0 : x > 0 ? 1.0 : 0.0; }

double chromaticAdaptation(double component) {
  double factor = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * factor / (factor + 27.13);
}

double inverseChromaticAdaptation(double adapted) {
  double magnitude = std::abs(adapted);
  double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

double hueOf(const Vec3& linear) {
  Vec3 scaled = multiply(linear, tables().scaledDiscountFromLinear);
  double rA = chromaticAdaptation(scaled[0]);
  double gA = chromaticAdaptation(scaled[1]);
  double bA = chromaticAdaptation(scaled[2]);
  double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
  double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the twelve points where the plane of luminance y cuts the
// edges of the linear RGB cube, or {-1, -1, -1} when it misses that edge.
Vec3 nthVertex(double y, int n) {
  const auto [kR, kG, kB] = yFromLinear;
  double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    double r = (y - coordA * kG - coordB * kB) / kR;
    return isBounded(r) ? Vec3{r, coordA, coordB} : Vec3{-1, -1, -1};
  }
  if (n < 8) {
    double g = (y - coordB * kR - coordA * kB) / kG;
    return isBounded(g) ? Vec3{coordB, g, coordA} : Vec3{-1, -1, -1};
  }
  double b = (y - coordA * kR - coordB * kG) / kB;
  return isBounded(b) ? Vec3{coordA, coordB, b} : Vec3{-1, -1, -1};
}

// Where the plane of one luminance cuts the cube's edges, with the hue of
// each cut: the same whatever hue is asked at that luminance.
struct PlaneCuts {
  std::array<Vec3, 12> points;
  std::array<double, 12> hues;
};

PlaneCuts planeCuts(double y) {
  PlaneCuts cuts{};
  for (int n = 0; n < 12; ++n) {
    cuts.points[n] = nthVertex(y, n);
    cuts.hues[n] = cuts.points[n][0] < 0 ? 0.0 : hueOf(cuts.points[n]);
  }
  return cuts;
}

// Palettes ask whole tones only, so each one's cuts are worked out once.
const PlaneCuts* wholeToneCuts(double tone) {
  struct Lazy {
    std::once_flag once;
    PlaneCuts cuts;
  };
  static std::array<Lazy, 101> table;
  if (tone != std::floor(tone) || tone < 0 || tone > 100) return nullptr;
  auto& entry = table[static_cast<std::size_t>(tone)];
  std::call_once(entry.once, [&] { entry.cuts = planeCuts(srgb::yFromLstar(tone)); });
  return &entry.cuts;
}

struct Segment {
  Vec3 left;
  Vec3 right;
  double leftHue;
};

Segment bisectToSegment(const PlaneCuts& cuts, double targetHue) {
  Vec3 left{-1, -1, -1};
  Vec3 right = left;
  double leftHue = 0.0;
  double rightHue = 0.0;
  bool initialized = false;
  bool uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3& mid = cuts.points[n];
    if (mid[0] < 0) continue;
    double midHue = cuts.hues[n];
    if (!initialized) {
      left = right = mid;
      leftHue = rightHue = midHue;
      initialized = true;
      continue;
    }
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right, leftHue};
}

int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

Vec3 bisectToLimit(double y, double tone, double targetHue) {
  const PlaneCuts* known = wholeToneCuts(tone);
  auto [left, right, leftHue] = bisectToSegment(known != nullptr ? *known : planeCuts(y), targetHue);
  const auto& criticalPlanes = tables().criticalPlanes;
  for (int axis = 0; axis < 3; ++axis) {
    if (left[axis] == right[axis]) continue;
    int lowPlane, highPlane;
    if (left[axis] < right[axis]) {
      lowPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      highPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lowPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      highPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    for (int i = 0; i < 8 && std::abs(highPlane - lowPlane) > 1; ++i) {
      int midPlane = static_cast<int>(std::floor((lowPlane + highPlane) / 2.0));
      Vec3 mid = setCoordinate(left, criticalPlanes[midPlane], right, axis);
      double midHue = hueOf(mid);
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        highPlane = midPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lowPlane = midPlane;
      }
    }
  }
  return {(left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0};
}

// What a Newton step needs of J.
struct JTerms {
  double jRoot;
  double p2;
};

double jExponent() {
  const auto& vc = ViewingConditions::standard();
  return 1.0 / vc.c / vc.z;
}

JTerms jTermsOf(double j) {
  const auto& vc = ViewingConditions::standard();
  static const double exponent = jExponent();
  double jNormalized = j / 100.0;
  return {std::sqrt(jNormalized), vc.aw * std::pow(jNormalized, exponent) / vc.nbb};
}

// A whole tone's luminance and the J Newton's method starts from: the same
// for every hue and chroma.
struct ToneStart {
  double y;
  double j;
  JTerms terms;
};

ToneStart toneStart(double tone) {
  double y = srgb::yFromLstar(tone);
  double j = std::sqrt(y) * 11.0;
  return {y, j, jTermsOf(j)};
}

const ToneStart& wholeToneStart(int tone) {
  static const std::array<ToneStart, 101> starts = [] {
    std::array<ToneStart, 101> built{};
    for (int i = 0; i <= 100; ++i) built[static_cast<std::size_t>(i)] = toneStart(i);
    return built;
  }();
  return starts[static_cast<std::size_t>(tone)];
}

// Newton's method on J along the requested hue and chroma; 0 when the
// answer falls outside the gamut and the bisection has to find the edge.
Argb findResultByJ(const HueTerms& hue, double chroma, const ToneStart& start) {
  const auto& vc = ViewingConditions::standard();
  static const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const auto& linearFromScaled = tables().linearFromScaledDiscount;
  const double y = start.y;
  double j = start.j;
  JTerms terms = start.terms;
  for (int round = 0; round < 5; ++round) {
    if (round > 0) terms = jTermsOf(j);
    double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / terms.jRoot;
    double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    double p2 = terms.p2;
    double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * hue.p1 + 11.0 * t * hue.cos + 108.0 * t * hue.sin);
    double a = gamma * hue.cos;
    double b = gamma * hue.sin;
    double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)};
    Vec3 linear = multiply(scaled, linearFromScaled);
    if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0) return 0;
    double fnj = yFromLinear[0] * linear[0] + yFromLinear[1] * linear[1] + yFromLinear[2] * linear[2];
    if (fnj <= 0) return 0;
    if (round == 4 || std::abs(fnj - y) < 0.002) {
      if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01) return 0;
      return srgb::fromLinear(linear);
    }
    // A step of Newton's method with the derivative 2 * fnj / j.
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

}  // namespace

Hct Hct::fromArgb(Argb argb) {
  Cam16 cam = Cam16::fromArgb(argb);
  return Hct{cam.hue, cam.chroma, srgb::lstarFromArgb(argb)};
}

Argb Hct::solve(double hue, double chroma, double tone) { return HctSolver(hue, chroma).solve(tone); }

HctSolver::HctSolver(double hue, double chroma) : chroma_(chroma) {
  const auto& vc = ViewingConditions::standard();
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  hue_.radians = hue / 180.0 * std::numbers::pi;
  const double eHue = 0.25 * (std::cos(hue_.radians + 2.0) + 3.8);
  hue_.p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  hue_.sin = std::sin(hue_.radians);
  hue_.cos = std::cos(hue_.radians);
}

Argb HctSolver::solve(double tone) const {
  if (chroma_ < 0.0001 || tone < 0.0001 || tone > 99.9999) return srgb::greyFromLstar(tone);
  const bool whole = tone == std::floor(tone);
  const ToneStart start = whole ? wholeToneStart(static_cast<int>(tone)) : toneStart(tone);
  if (Argb exact = findResultByJ(hue_, chroma_, start)) return exact;
  return srgb::fromLinear(bisectToLimit(start.y, tone, hue_.radians));
}

}  // namespace vessa
