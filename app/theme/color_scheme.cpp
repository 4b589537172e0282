/*
 * Turns a seed colour and a brightness into a full colour scheme by way of one table, which gives
 * every role a palette and a tone for light and for dark. The seed first becomes six palettes; the
 * table's rows then become tone requests against them, which go out as one batch before the
 * results are written into the scheme through member pointers. The list of role names comes from
 * the same table, so both follow its row order. Only the solved error palette is kept between
 * calls.
 */
#include "theme/color_scheme.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

enum class Palette { primary, secondary, tertiary, neutral, neutralVariant, error };

struct ToneRow {
  ColorRoleName role;
  Palette palette;
  int light;
  int dark;
};

// Takes the name and the member pointer from one token, so the two cannot drift apart.
#define ROLE(member) ColorRoleName{#member, &ColorScheme::member}

// The standard tones, except the light primary (30, not 40) and the dark
// on-primary and primary container (10 and 20, not 20 and 30): the brand
// colour reads deeper.
constexpr std::array<ToneRow, 46> toneTable{{
    {ROLE(primary), Palette::primary, 30, 80},
    {ROLE(onPrimary), Palette::primary, 100, 10},
    {ROLE(primaryContainer), Palette::primary, 90, 20},
    {ROLE(onPrimaryContainer), Palette::primary, 10, 90},
    {ROLE(primaryFixed), Palette::primary, 90, 90},
    {ROLE(primaryFixedDim), Palette::primary, 80, 80},
    {ROLE(onPrimaryFixed), Palette::primary, 10, 10},
    {ROLE(onPrimaryFixedVariant), Palette::primary, 30, 30},
    {ROLE(secondary), Palette::secondary, 40, 80},
    {ROLE(onSecondary), Palette::secondary, 100, 20},
    {ROLE(secondaryContainer), Palette::secondary, 90, 30},
    {ROLE(onSecondaryContainer), Palette::secondary, 10, 90},
    {ROLE(secondaryFixed), Palette::secondary, 90, 90},
    {ROLE(secondaryFixedDim), Palette::secondary, 80, 80},
    {ROLE(onSecondaryFixed), Palette::secondary, 10, 10},
    {ROLE(onSecondaryFixedVariant), Palette::secondary, 30, 30},
    {ROLE(tertiary), Palette::tertiary, 40, 80},
    {ROLE(onTertiary), Palette::tertiary, 100, 20},
    {ROLE(tertiaryContainer), Palette::tertiary, 90, 30},
    {ROLE(onTertiaryContainer), Palette::tertiary, 10, 90},
    {ROLE(tertiaryFixed), Palette::tertiary, 90, 90},
    {ROLE(tertiaryFixedDim), Palette::tertiary, 80, 80},
    {ROLE(onTertiaryFixed), Palette::tertiary, 10, 10},
    {ROLE(onTertiaryFixedVariant), Palette::tertiary, 30, 30},
    {ROLE(error), Palette::error, 40, 80},
    {ROLE(onError), Palette::error, 100, 20},
    {ROLE(errorContainer), Palette::error, 90, 30},
    {ROLE(onErrorContainer), Palette::error, 10, 90},
    {ROLE(surface), Palette::neutral, 98, 6},
    {ROLE(surfaceDim), Palette::neutral, 87, 6},
    {ROLE(surfaceBright), Palette::neutral, 98, 24},
    {ROLE(surfaceContainerLowest), Palette::neutral, 100, 4},
    {ROLE(surfaceContainerLow), Palette::neutral, 96, 10},
    {ROLE(surfaceContainer), Palette::neutral, 94, 12},
    {ROLE(surfaceContainerHigh), Palette::neutral, 92, 17},
    {ROLE(surfaceContainerHighest), Palette::neutral, 90, 22},
    {ROLE(onSurface), Palette::neutral, 10, 90},
    {ROLE(onSurfaceVariant), Palette::neutralVariant, 30, 80},
    {ROLE(outline), Palette::neutralVariant, 50, 60},
    {ROLE(outlineVariant), Palette::neutralVariant, 80, 30},
    {ROLE(shadow), Palette::neutral, 0, 0},
    {ROLE(scrim), Palette::neutral, 0, 0},
    {ROLE(inverseSurface), Palette::neutral, 20, 90},
    {ROLE(onInverseSurface), Palette::neutral, 95, 20},
    {ROLE(inversePrimary), Palette::primary, 80, 40},
    {ROLE(surfaceTint), Palette::primary, 30, 80},
}};

#undef ROLE

// Built at compile time. The 46 here, in toneTable and in the header must move together when a
// role is added: a table with fewer rows than its size ends in rows whose member pointer is null,
// and buildColorScheme writes through every row's pointer.
constexpr std::array<ColorRoleName, 46> allRoles = [] {
  std::array<ColorRoleName, 46> roles{};
  for (std::size_t i = 0; i < toneTable.size(); ++i) roles[i] = toneTable[i].role;
  return roles;
}();

// The reference points into the given palettes, so it is valid only as long as they are.
const TonalPalette& paletteFor(const CorePalettes& palettes, Palette which) {
  switch (which) {
    case Palette::primary: return palettes.primary;
    case Palette::secondary: return palettes.secondary;
    case Palette::tertiary: return palettes.tertiary;
    case Palette::neutral: return palettes.neutral;
    case Palette::neutralVariant: return palettes.neutralVariant;
    case Palette::error: return palettes.error;
  }
  // Reached only by a value outside the enumerators.
  return palettes.primary;
}

// The error palette is the same for every seed: its tones are solved once
// and each scheme starts from a copy.
const TonalPalette& errorPalette() {
  static const TonalPalette solved = [] {
    TonalPalette palette(25.0, 84.0);
    // Both columns are asked for, since the one copy serves light and dark schemes alike.
    for (const auto& row : toneTable) {
      if (row.palette != Palette::error) continue;
      palette.tone(row.light);
      palette.tone(row.dark);
    }
    return palette;
  }();
  return solved;
}

}  // namespace

CorePalettes CorePalettes::fromSeed(Argb seed) {
  Hct key = Hct::fromArgb(seed);
  // The secondary and tertiary keys: the seed's hue turned a quarter and a
  // half.
  HctSolver quarter(std::fmod(key.hue + 90.0, 360.0), key.chroma);
  // The remainder keeps the hue below a full turn: a seed hue of 300 gives 480, which becomes 120.
  HctSolver half(std::fmod(key.hue + 180.0, 360.0), key.chroma);
  // The requests point at the two solvers and receive their colours in place, so the solvers must
  // outlive the call and the colours may be read only after it.
  std::array<ToneRequest, 2> rotated{{{&quarter, key.tone}, {&half, key.tone}}};
  HctSolver::solveTogether(rotated);
  // The six values share a type and follow the declaration order, so a swap would still compile.
  // Primary chroma has a floor: 20 becomes 50, while 70 stays. Secondary and tertiary start from
  // the solved colours, where a chroma beyond the gamut has already been cut back.
  return CorePalettes{
      TonalPalette(key.hue, std::max(key.chroma, 50.0)),
      TonalPalette::fromArgb(rotated[0].color),
      TonalPalette::fromArgb(rotated[1].color),
      TonalPalette(key.hue, 6.0),
      TonalPalette(key.hue, 8.0),
      errorPalette(),
  };
}

const std::array<ColorRoleName, 46>& colorRoleNames() { return allRoles; }

ColorScheme buildColorScheme(Argb seed, Brightness brightness) {
  CorePalettes palettes = CorePalettes::fromSeed(seed);
  ColorScheme scheme;
  scheme.brightness = brightness;
  bool dark = brightness == Brightness::dark;
  // Entry i belongs to row i of the table and points into the local palettes, which must stay
  // alive and in place until the last loop ends.
  std::array<TonalPalette::Wanted, toneTable.size()> wanted;
  for (std::size_t i = 0; i < toneTable.size(); ++i) {
    wanted[i] = {&paletteFor(palettes, toneTable[i].palette), dark ? toneTable[i].dark : toneTable[i].light};
  }
  TonalPalette::solveTogether(wanted);
  for (std::size_t i = 0; i < toneTable.size(); ++i) {
    // Fixed roles have equal tones in both columns, so one seed gives them the same colour in
    // light and dark; onPrimary, by contrast, goes from tone 100 to 10.
    scheme.*(toneTable[i].role.member) = wanted[i].palette->tone(wanted[i].tone);
  }
  return scheme;
}

}  // namespace vessa
