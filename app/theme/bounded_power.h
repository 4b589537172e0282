#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vessa::bounded {

// How far power() may stray from the true x^e, relative to it, for
// exponents up to 2.4: the truncated series below stay under 2e-11.
inline constexpr double powerError = 1e-10;

namespace detail {

// log2 of x = 2^k * m, m in [1, 2), from the m's interval of 1/64: m times
// the interval's rounded reciprocal is within 1/128 of 1.
struct LogStep {
  double reciprocal;
  double log2OfCentre;
};

inline const std::array<LogStep, 64>& logSteps() {
  static const auto steps = [] {
    std::array<LogStep, 64> built{};
    for (int i = 0; i < 64; ++i) {
      double reciprocal = 1.0 / (1.0 + (i + 0.5) / 64.0);
      built[static_cast<std::size_t>(i)] = {reciprocal, -std::log2(reciprocal)};
    }
    return built;
  }();
  return steps;
}

inline const std::array<double, 64>& exp2Steps() {
  static const auto steps = [] {
    std::array<double, 64> built{};
    for (int i = 0; i < 64; ++i) built[static_cast<std::size_t>(i)] = std::exp2(i / 64.0);
    return built;
  }();
  return steps;
}

// For normal x > 0; off by under 1e-11 (the series' fifth term).
inline double log2(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int exponent = static_cast<int>(bits >> 52) - 1023;
  const auto& step = logSteps()[bits >> 46 & 63];
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const double r = m * step.reciprocal - 1.0;
  const double r2 = r * r;
  const double ln = r * (1.0 - 0.5 * r) + r2 * r * (1.0 / 3.0 - 0.25 * r);
  return exponent + step.log2OfCentre + ln * std::numbers::log2e;
}

// For |y| < 1000; off by a relative 1e-13 (the series' fifth term).
inline double exp2(double y) {
  // Adding 1.5 * 2^46 rounds y to a multiple of 1/64 and leaves that
  // multiple in the low bits.
  constexpr double shift = 0x1.8p52 / 64;
  const double shifted = y + shift;
  const auto sixtyFourths = std::bit_cast<std::uint64_t>(shifted);
  const double r = (y - (shifted - shift)) * std::numbers::ln2;
  const double r2 = r * r;
  const double series = 1.0 + r + r2 * (0.5 + r * (1.0 / 6.0) + r2 * (1.0 / 24.0));
  const auto whole = static_cast<std::int64_t>(sixtyFourths << 12) >> 18;
  const auto scale = std::bit_cast<std::uint64_t>(exp2Steps()[sixtyFourths & 63]) + (static_cast<std::uint64_t>(whole) << 52);
  return std::bit_cast<double>(scale) * series;
}

}  // namespace detail

// x^e for x >= 0 within powerError of it; several times cheaper than
// std::pow, for answers that are checked against that margin.
inline double power(double x, double e) {
  if (!(x > 0x1p-1000 && x < 0x1p1000)) return x == 0 ? 0.0 : std::pow(x, e);
  const double y = e * detail::log2(x);
  if (!(y > -1000 && y < 1000)) return std::pow(x, e);
  return detail::exp2(y);
}

}  // namespace vessa::bounded
