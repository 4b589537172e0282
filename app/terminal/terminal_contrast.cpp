/*
 * Measures luminance and contrast of ARGB colours and finds the smallest shift towards white or
 * black that makes a foreground readable. The contrast functions all rest on relativeLuminance,
 * which reads a table of linearised channels. Indexed colours are computed from their number.
 */
#include "terminal/terminal_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vessa {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;

// Every SGR colour of the output is checked, so the linearised channels are
// looked up rather than raised to a power each time.
const std::array<double, 256>& linearChannels() {
  // Filled on the first call and only read after that.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> values{};
    for (int i = 0; i < 256; ++i) {
      const double c = static_cast<double>(i) / 255.0;
      values[static_cast<std::size_t>(i)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return values;
  }();
  return table;
}

unsigned channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

std::uint32_t mix(std::uint32_t from, std::uint32_t to, double amount) {
  std::uint32_t result = kOpaque;
  for (int shift : {16, 8, 0}) {
    const double start = channel(from, shift);
    // An amount of 0 gives `from` and 1 gives `to`; halfway from black to white is 127.5, rounded
    // to 128.
    const double mixed = std::round(start + (static_cast<double>(channel(to, shift)) - start) * amount);
    result |= static_cast<std::uint32_t>(std::clamp(mixed, 0.0, 255.0)) << shift;
  }
  return result;
}

}  // namespace

double relativeLuminance(std::uint32_t argb) {
  const auto& linear = linearChannels();
  return 0.2126 * linear[channel(argb, 16)] + 0.7152 * linear[channel(argb, 8)] + 0.0722 * linear[channel(argb, 0)];
}

double contrastRatio(std::uint32_t first, std::uint32_t second) {
  const double a = relativeLuminance(first);
  const double b = relativeLuminance(second);
  // The 0.05 keeps the divisor above zero when the darker colour is black: 1.05 / 0.05 = 21 for
  // white on black.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::uint32_t ensureReadableForeground(std::uint32_t foreground, std::uint32_t background, double minimumContrast) {
  if (contrastRatio(foreground, background) >= minimumContrast) return foreground;
  const std::uint32_t target = contrastRatio(kWhite, background) > contrastRatio(kBlack, background) ? kWhite : kBlack;
  // Past this line the far end is known to pass, which the search below needs of `high`.
  if (contrastRatio(target, background) < minimumContrast) return target;
  double low = 0;
  double high = 1;
  // At each step `low` falls short and `high` passes, so `high` is the one to return. Twelve
  // halvings leave an interval of 1/4096, finer than one channel step.
  for (int round = 0; round < 12; ++round) {
    const double middle = (low + high) / 2;
    if (contrastRatio(mix(foreground, target, middle), background) < minimumContrast) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return mix(foreground, target, high);
}

double terminalBackgroundLuminance(std::uint32_t argb) { return relativeLuminance(argb) * 255.0; }

// A grey of 128 has a luminance of about 0.216, or 55 on this scale, and counts as dark.
bool isLightTerminalBackground(std::uint32_t argb) { return terminalBackgroundLuminance(argb) > 140.0; }

std::optional<std::uint32_t> resolveXterm256Color(int index) {
  static constexpr std::uint32_t levels[] = {0, 95, 135, 175, 215, 255};
  if (index >= 16 && index <= 231) {
    // Index 196 gives cube 180: 180 / 36 = 5, 30 % 6 = 0 and 180 % 6 = 0, which is FFFF0000.
    const int cube = index - 16;
    return kOpaque | levels[cube / 36] << 16 | levels[(cube / 6) % 6] << 8 | levels[cube % 6];
  }
  if (index >= 232 && index <= 255) {
    // The ramp runs from 8 at index 232 to 238 at index 255, without pure black or white.
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return kOpaque | grey << 16 | grey << 8 | grey;
  }
  return std::nullopt;
}

}  // namespace vessa
