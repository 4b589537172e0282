#include "theme/hct.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>

#include "theme/bounded_power.h"

namespace vessa {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr Vec3 yFromLinear{0.2126, 0.7152, 0.0722};
constexpr double twoPi = 2.0 * std::numbers::pi;

[[gnu::always_inline]] inline Vec3 multiply(const Vec3& row, const Mat3& matrix) {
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
  // Of the viewing conditions, for Newton's steps.
  double aw;
  double nbb;
  double jExponent;
  double tInnerCoeff;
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
    t.aw = vc.aw;
    t.nbb = vc.nbb;
    t.jExponent = 1.0 / vc.c / vc.z;
    t.tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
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

// Inlined into Newton's rounds, so that a round's three components are
// worked out side by side instead of one call after another.
[[gnu::always_inline]] inline double inverseChromaticAdaptation(double adapted) {
  double magnitude = std::abs(adapted);
  double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// A hue as the direction of the opponent colour vector (a, b), each
// component known to within error of what exact powers give.
struct HueVector {
  double a;
  double b;
  double error;
};

HueVector hueVectorOf(double rA, double gA, double bA) {
  return {(11.0 * rA + -12.0 * gA + bA) / 11.0, (rA + gA - 2.0 * bA) / 9.0};
}

HueVector exactHueVector(const Vec3& linear) {
  Vec3 scaled = multiply(linear, tables().scaledDiscountFromLinear);
  return hueVectorOf(chromaticAdaptation(scaled[0]), chromaticAdaptation(scaled[1]), chromaticAdaptation(scaled[2]));
}

// With powers off by a relative powerError, the adapted components are off
// by as much at most: 400 f / (f + 27.13) bends less than f does. Inlined,
// as inverseChromaticAdaptation.
[[gnu::always_inline]] inline double boundedAdaptation(double component) {
  double factor = bounded::power(std::abs(component), 0.42);
  return signum(component) * 400.0 * factor / (factor + 27.13);
}

HueVector boundedHueVector(const Vec3& linear, const Mat3& scaledDiscountFromLinear) {
  Vec3 scaled = multiply(linear, scaledDiscountFromLinear);
  double rA = boundedAdaptation(scaled[0]);
  double gA = boundedAdaptation(scaled[1]);
  double bA = boundedAdaptation(scaled[2]);
  HueVector vector = hueVectorOf(rA, gA, bA);
  // A unit error in each adapted component moves a by 24/11 at most, b by
  // 4/9; 1e-15 covers the rounding of either computation.
  vector.error = (bounded::powerError + 1e-15) * std::max({std::abs(rA), std::abs(gA), std::abs(bA)}) * (24.0 / 11.0);
  return vector;
}

double hueOf(const HueVector& vector) { return std::atan2(vector.b, vector.a); }
double hueOf(const Vec3& linear) { return hueOf(exactHueVector(linear)); }

bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

double crossProduct(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// areInCyclicOrder(hue of left, target, hue of mid), told from the vectors
// by which side of one another they lie: for the bisection's steps, where
// working out the hues would take three exact powers and an arc tangent
// each. Nothing when a cross product is within its error of zero, as then
// the hues' rounding decides. The slack of 1e-13 of the lengths is far
// beyond the arc tangent's and the subtraction's rounding.
std::optional<bool> targetBeforeMid(const HueVector& left, double targetCos, double targetSin, const HueVector& mid) {
  constexpr double slack = 1e-13;
  const double leftLength = std::abs(left.a) + std::abs(left.b);
  const double midLength = std::abs(mid.a) + std::abs(mid.b);
  const double targetLength = std::abs(targetCos) + std::abs(targetSin);
  auto clear = [](double cross, double error) { return std::abs(cross) > error; };
  // Whether the target, and the mid point, lie less than half a turn on
  // from left.
  const double leftToTarget = crossProduct(left.a, left.b, targetCos, targetSin);
  const double leftToMid = crossProduct(left.a, left.b, mid.a, mid.b);
  if (!clear(leftToTarget, left.error * targetLength + slack * leftLength * targetLength)) return std::nullopt;
  if (!clear(leftToMid, left.error * midLength + mid.error * (leftLength + 2.0 * left.error) +
                            slack * leftLength * midLength)) {
    return std::nullopt;
  }
  if ((leftToTarget > 0) != (leftToMid > 0)) return leftToTarget > 0;
  // Both in the same half turn: the target comes first when the mid point
  // lies on from it.
  const double targetToMid = crossProduct(targetCos, targetSin, mid.a, mid.b);
  if (!clear(targetToMid, mid.error * targetLength + slack * midLength * targetLength)) return std::nullopt;
  return targetToMid > 0;
}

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
  std::array<HueVector, 12> vectors;
  std::array<double, 12> hues;
};

PlaneCuts planeCuts(double y) {
  PlaneCuts cuts{};
  for (int n = 0; n < 12; ++n) {
    cuts.points[n] = nthVertex(y, n);
    if (cuts.points[n][0] < 0) continue;
    cuts.vectors[n] = exactHueVector(cuts.points[n]);
    cuts.hues[n] = hueOf(cuts.vectors[n]);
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
  HueVector leftVector;
  double leftHue;
};

Segment bisectToSegment(const PlaneCuts& cuts, double targetHue) {
  Vec3 left{-1, -1, -1};
  Vec3 right = left;
  HueVector leftVector{};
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
      leftVector = cuts.vectors[n];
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
        leftVector = cuts.vectors[n];
        leftHue = midHue;
      }
    }
  }
  return {left, right, leftVector, leftHue};
}

// The nearest critical plane at or below a linear component, and at or
// above it: counted in the table, unless it lies too close to one.
int criticalPlaneBelow(double linear) {
  int below = linear >= 0 && linear <= 100 ? srgb::planesBelow(linear) : -1;
  return below >= 0 ? below - 1 : static_cast<int>(std::floor(trueDelinearized(linear) - 0.5));
}

int criticalPlaneAbove(double linear) {
  int below = linear >= 0 && linear <= 100 ? srgb::planesBelow(linear) : -1;
  return below >= 0 ? below : static_cast<int>(std::ceil(trueDelinearized(linear) - 0.5));
}

// The bisection along the segment's edges towards the critical planes,
// kept between steps so that several can run side by side.
class EdgeBisection {
 public:
  // Uninitialised, as NewtonRun.
  EdgeBisection() = default;
  EdgeBisection(const Segment& segment, const HueTerms& target)
      : left_(segment.left),
        right_(segment.right),
        leftVector_(segment.leftVector),
        leftHue_(segment.leftHue),
        target_(&target),
        axis_(0),
        round_(-1) {
    advance();
  }

  bool done() const { return axis_ == 3; }
  // The point whose hue the next step needs.
  const Vec3& mid() const { return mid_; }

  void step(const HueVector& boundedMid) {
    HueVector midVector = boundedMid;
    double midHue = unknownHue;
    std::optional<bool> before = targetBeforeMid(leftVector_, target_->cos, target_->sin, midVector);
    if (!before) {
      if (std::isnan(leftHue_)) leftHue_ = hueOf(left_);
      midVector = exactHueVector(mid_);
      midHue = hueOf(midVector);
      before = areInCyclicOrder(leftHue_, target_->radians, midHue);
    }
    if (*before) {
      right_ = mid_;
      highPlane_ = midPlane_;
    } else {
      left_ = mid_;
      leftVector_ = midVector;
      leftHue_ = midHue;
      lowPlane_ = midPlane_;
    }
    ++round_;
    advance();
  }

  Vec3 result() const {
    return {(left_[0] + right_[0]) / 2.0, (left_[1] + right_[1]) / 2.0, (left_[2] + right_[2]) / 2.0};
  }

 private:
  static constexpr double unknownHue = std::numeric_limits<double>::quiet_NaN();

  // To the next mid point, past axes that need no more steps.
  void advance() {
    for (; axis_ < 3; ++axis_, round_ = -1) {
      if (round_ < 0) {
        if (left_[axis_] == right_[axis_]) continue;
        if (left_[axis_] < right_[axis_]) {
          lowPlane_ = criticalPlaneBelow(left_[axis_]);
          highPlane_ = criticalPlaneAbove(right_[axis_]);
        } else {
          lowPlane_ = criticalPlaneAbove(left_[axis_]);
          highPlane_ = criticalPlaneBelow(right_[axis_]);
        }
        round_ = 0;
      }
      if (round_ < 8 && std::abs(highPlane_ - lowPlane_) > 1) {
        // The floor of the halved sum (the shift floors negatives too),
        // without going through double.
        midPlane_ = (lowPlane_ + highPlane_) >> 1;
        mid_ = setCoordinate(left_, srgb::criticalPlanes()[static_cast<std::size_t>(midPlane_)], right_, axis_);
        return;
      }
    }
  }

  Vec3 left_, right_;
  HueVector leftVector_;
  // The exact hue of left_ where worked out, else NaN.
  double leftHue_;
  const HueTerms* target_;
  int axis_;
  // -1 before the axis' planes are found.
  int round_;
  int lowPlane_, highPlane_, midPlane_;
  Vec3 mid_;
};

// What a Newton step needs of J.
struct JTerms {
  double jRoot;
  double p2;
};

JTerms jTermsOf(double j, const SolverTables& constants) {
  double jNormalized = j / 100.0;
  return {std::sqrt(jNormalized), constants.aw * std::pow(jNormalized, constants.jExponent) / constants.nbb};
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
  return {y, j, jTermsOf(j, tables())};
}

const ToneStart& wholeToneStart(int tone) {
  static const std::array<ToneStart, 101> starts = [] {
    std::array<ToneStart, 101> built{};
    for (int i = 0; i <= 100; ++i) built[static_cast<std::size_t>(i)] = toneStart(i);
    return built;
  }();
  return starts[static_cast<std::size_t>(tone)];
}

// Newton's method on J along one request's hue and chroma, kept between
// rounds so that several can run side by side.
// Left uninitialised by default: a batch's array of them is filled only as
// far as it has requests.
struct NewtonRun {
  const HueTerms* hue;
  double chroma;
  double tone;
  double y;
  double j;
  JTerms terms;
  double t;
  bool running;
  // 0 while running; still 0 after when the answer falls outside the gamut
  // and the bisection has to find the edge.
  Argb result;
};

NewtonRun newtonRun(const HueTerms& hue, double chroma, double tone) {
  const bool whole = tone == std::floor(tone);
  const ToneStart start = whole ? wholeToneStart(static_cast<int>(tone)) : toneStart(tone);
  return NewtonRun{&hue, chroma, tone, start.y, start.j, start.terms, 0.0, true, 0};
}

void takeT(NewtonRun& run, const SolverTables& constants) {
  double alpha = run.chroma == 0.0 || run.j == 0.0 ? 0.0 : run.chroma / run.terms.jRoot;
  run.t = std::pow(alpha * constants.tInnerCoeff, 1.0 / 0.9);
}

void finishRound(NewtonRun& run, int round, const SolverTables& constants) {
  const auto& linearFromScaled = constants.linearFromScaledDiscount;
  const HueTerms& hue = *run.hue;
  const double j = run.j;
  const double t = run.t;
  const double p2 = run.terms.p2;
  double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * hue.p1 + 11.0 * t * hue.cos + 108.0 * t * hue.sin);
  double a = gamma * hue.cos;
  double b = gamma * hue.sin;
  double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
  double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
  double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
  Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)};
  Vec3 linear = multiply(scaled, linearFromScaled);
  run.running = false;
  if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0) return;
  double fnj = yFromLinear[0] * linear[0] + yFromLinear[1] * linear[1] + yFromLinear[2] * linear[2];
  if (fnj <= 0) return;
  if (round == 4 || std::abs(fnj - run.y) < 0.002) {
    if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01) return;
    run.result = srgb::fromLinear(linear);
    return;
  }
  // A step of Newton's method with the derivative 2 * fnj / j.
  run.j = j - (fnj - run.y) * j / (2.0 * fnj);
  run.running = true;
}

// A round is three passes over the runs, each a string of powers that do
// not wait on one another; within one run every power waits on the last.
void newtonTogether(std::span<NewtonRun> runs) {
  const SolverTables& constants = tables();
  for (int round = 0; round < 5; ++round) {
    if (round > 0)
      for (auto& run : runs)
        if (run.running) run.terms = jTermsOf(run.j, constants);
    for (auto& run : runs)
      if (run.running) takeT(run, constants);
    for (auto& run : runs)
      if (run.running) finishRound(run, round, constants);
  }
}

// The edge for every run that Newton's method left without a result.
void bisectTogether(std::span<NewtonRun> runs) {
  constexpr std::size_t most = 64;
  std::array<EdgeBisection, most> bisections;
  std::array<NewtonRun*, most> owners;
  std::array<HueVector, most> mids;
  std::size_t count = 0;
  // The secondary and tertiary keys ask the seed's tone, seldom a whole one,
  // at two hues: its cuts are worked out once for both.
  std::optional<PlaneCuts> sharedCuts;
  double sharedTone = 0.0;
  for (auto& run : runs) {
    if (run.result != 0) continue;
    const PlaneCuts* cuts = wholeToneCuts(run.tone);
    if (cuts == nullptr) {
      if (!sharedCuts || sharedTone != run.tone) {
        sharedCuts = planeCuts(run.y);
        sharedTone = run.tone;
      }
      cuts = &*sharedCuts;
    }
    bisections[count] = EdgeBisection(bisectToSegment(*cuts, run.hue->radians), *run.hue);
    owners[count++] = &run;
  }
  const Mat3& scaledDiscountFromLinear = tables().scaledDiscountFromLinear;
  for (bool stepping = true; stepping;) {
    stepping = false;
    for (std::size_t i = 0; i < count; ++i)
      if (!bisections[i].done()) mids[i] = boundedHueVector(bisections[i].mid(), scaledDiscountFromLinear);
    for (std::size_t i = 0; i < count; ++i) {
      if (bisections[i].done()) continue;
      bisections[i].step(mids[i]);
      stepping = stepping || !bisections[i].done();
    }
  }
  for (std::size_t i = 0; i < count; ++i) owners[i]->result = srgb::fromLinear(bisections[i].result());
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
  ToneRequest request{this, tone};
  solveTogether({&request, 1});
  return request.color;
}

void HctSolver::solveTogether(std::span<ToneRequest> requests) {
  // A scheme's tones in one go, and little enough for the stack.
  constexpr std::size_t batch = 64;
  std::array<NewtonRun, batch> runs;
  std::array<ToneRequest*, batch> owners;
  for (std::size_t from = 0; from < requests.size(); from += batch) {
    std::size_t count = 0;
    for (auto& request : requests.subspan(from, std::min(batch, requests.size() - from))) {
      const HctSolver& solver = *request.solver;
      if (solver.chroma_ < 0.0001 || request.tone < 0.0001 || request.tone > 99.9999) {
        request.color = srgb::greyFromLstar(request.tone);
        continue;
      }
      runs[count] = newtonRun(solver.hue_, solver.chroma_, request.tone);
      owners[count++] = &request;
    }
    std::span<NewtonRun> solving(runs.data(), count);
    newtonTogether(solving);
    bisectTogether(solving);
    for (std::size_t i = 0; i < count; ++i) owners[i]->color = runs[i].result;
  }
}

}  // namespace vessa
