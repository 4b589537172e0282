/*
 * Turns a seed colour into a light or dark theme and supplies the colours and font lists that go
 * with it. light and dark both run themeFor, which copies the scheme out of a per-thread cache,
 * derives the frame colour from the scheme's primary, not from the seed, and adds the status
 * colours for the brightness. The frame colour is worked out in HSL, by hslOf and back through
 * fromHsl, while getColorAtTone works in HCT.
 */
#include "theme/app_theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace vessa {

std::optional<Argb> parseThemeSeedColor(std::string_view text) {
  // The cast matters: std::isspace is undefined for negative values, which a plain char can hold.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  Argb rgb = 0;
  for (char c : text.substr(1)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits, so "#4682B4" ends as 0x4682B4 and is
    // returned opaque, 0xFF4682B4.
    rgb = rgb << 4 | static_cast<Argb>(digit);
  }
  return 0xFF000000u | rgb;
}

bool themeSeedEquals(std::string_view a, std::string_view b) {
  if (a == "system" || b == "system") return a == b;
  // Letter case is ignored, so "#4682b4" equals "#4682B4". Passing both ends makes texts of
  // different length unequal instead of reading past the shorter.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

namespace {

AppTheme themeFor(Argb seed, Brightness brightness) {
  AppTheme theme;
  theme.colorScheme = AppTheme::schemeFromSeed(seed, brightness);
  theme.frameBackground = AppTheme::frameColor(theme.colorScheme.primary, brightness);
  theme.statusColors = brightness == Brightness::dark ? StatusColors::dark : StatusColors::light;
  return theme;
}

struct Hsl {
  double hue, saturation, lightness;
};

// Hue in degrees from 0 to 360, the others from 0 to 1; alpha is dropped. 0xFF4682B4 gives hue
// 207.3, saturation 0.44 and lightness 0.49.
Hsl hslOf(Argb color) {
  double r = (color >> 16 & 0xFF) / 255.0, g = (color >> 8 & 0xFF) / 255.0, b = (color & 0xFF) / 255.0;
  double high = std::max({r, g, b}), low = std::min({r, g, b});
  double delta = high - low;
  double hue = 0;
  // A grey has no spread between its channels; its hue stays 0 and the division by zero is
  // avoided.
  if (delta > 0) {
    if (high == r) hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (high == g) hue = 60.0 * ((b - r) / delta + 2.0);
    else hue = 60.0 * ((r - g) / delta + 4.0);
  }
  // std::fmod keeps the sign, so a red with more blue than green comes out negative and is wrapped
  // here.
  if (hue < 0) hue += 360.0;
  double lightness = (high + low) / 2.0;
  // At pure black or white the divisor would be zero.
  double saturation = lightness == 1.0 || lightness == 0.0 ? 0.0 : delta / (1.0 - std::abs(2.0 * lightness - 1.0));
  return {hue, saturation, lightness};
}

// The inverse of hslOf. Within each 60-degree sector one channel has the full chroma, one the
// secondary part and one nothing; match then lifts all three to the wanted lightness. Alpha must
// come already in the top byte.
Argb fromHsl(const Hsl& hsl, Argb alpha) {
  double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
  double secondary = chroma * (1.0 - std::abs(std::fmod(hsl.hue / 60.0, 2.0) - 1.0));
  double match = hsl.lightness - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  if (hsl.hue < 60) r = chroma, g = secondary;
  else if (hsl.hue < 120) r = secondary, g = chroma;
  else if (hsl.hue < 180) g = chroma, b = secondary;
  else if (hsl.hue < 240) g = secondary, b = chroma;
  else if (hsl.hue < 300) r = secondary, b = chroma;
  else r = chroma, b = secondary;
  auto channel = [&](double v) { return static_cast<Argb>(std::lround((v + match) * 255.0)); };
  return alpha | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

AppTheme AppTheme::light(Argb seed) { return themeFor(seed, Brightness::light); }
AppTheme AppTheme::dark(Argb seed) { return themeFor(seed, Brightness::dark); }

const ColorScheme& AppTheme::schemeFromSeed(Argb seed, Brightness brightness) {
  // Schemes are built on the main loop; a worker that asks gets its own.
  thread_local std::unordered_map<std::uint64_t, ColorScheme> schemes;
  // The brightness takes the lowest bit and the seed the 32 above it, so a light and a dark scheme
  // of one seed do not collide.
  std::uint64_t key = std::uint64_t{seed} << 1 | (brightness == Brightness::dark ? 1u : 0u);
  auto found = schemes.find(key);
  if (found != schemes.end()) return found->second;
  // Inserting into an unordered_map does not move its elements, so references handed out earlier
  // stay valid while the thread lives. Nothing is removed: each new seed adds an entry.
  return schemes.emplace(key, buildColorScheme(seed, brightness)).first->second;
}

// Keeps hue and alpha and replaces the rest, so frames differ in hue but not in strength. In the
// dark case the chroma is 0.3 * 0.55 = 0.165, which puts the channels between 17 and 59.
Argb AppTheme::frameColor(Argb color, Brightness brightness) {
  Hsl hsl = hslOf(color);
  hsl.saturation = 0.55;
  hsl.lightness = brightness == Brightness::dark ? 0.15 : 0.92;
  return fromHsl(hsl, color & 0xFF000000u);
}

Argb AppTheme::getColorAtTone(Argb color, int tone) {
  Hct hct = Hct::fromArgb(color);
  return Hct::solve(hct.hue, hct.chroma, tone);
}

Argb AppTheme::overlaySurfaceColor(const ColorScheme& scheme) {
  return scheme.isDark() ? scheme.surfaceContainerHighest : scheme.surface;
}

std::optional<BorderSide> AppTheme::overlayBorderSide(const ColorScheme& scheme) {
  if (!scheme.isDark()) return std::nullopt;
  // Outline variant at 60 % alpha.
  return BorderSide{1.0, (scheme.outlineVariant & 0x00FFFFFFu) | 0x99000000u};
}

std::optional<BorderSide> AppTheme::overlayBorder(const ColorScheme& scheme) { return overlayBorderSide(scheme); }

const std::vector<std::string>& AppTheme::fontFamilyFallback() {
  static const std::vector<std::string> families{"Noto Sans SC",       "Noto Sans CJK SC",   "Noto Sans CJK JP",
                                                 "Noto Sans CJK KR",   "Source Han Sans SC", "WenQuanYi Micro Hei"};
  return families;
}

std::vector<std::string> AppTheme::monoFallbackFor(const std::optional<std::string>& family) {
  std::vector<std::string> families{"JetBrains Mono", "Symbols Nerd Font Mono", "Noto Sans SC", "Menlo", "monospace"};
  // Drops the family already in use, by exact name, so it is not listed again as its own fallback.
  if (family) std::erase(families, *family);
  return families;
}

const std::string& AppTheme::monoFamilyList() {
  static const std::string list = [] {
    std::string families;
    // The comma goes before every name but the first.
    for (const auto& family : monoFallbackFor(std::nullopt)) families += (families.empty() ? "" : ",") + family;
    return families;
  }();
  return list;
}

const StatusColors& AppTheme::statusColorsFor(const ColorScheme& scheme) {
  return scheme.isDark() ? StatusColors::dark : StatusColors::light;
}

}  // namespace vessa
