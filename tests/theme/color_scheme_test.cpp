/*
 * Compares generated schemes and tones with a fixture file, then checks chosen roles against the
 * palettes of the same seed. Fixture colours are compared as text, so a mismatch prints in the
 * form the file uses. The last test relies on object identity, because schemes are handed out by
 * reference and kept between lookups.
 */
#include "theme/color_scheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

// Skips the leading # and sets full alpha, so "#2E7D32" gives 0xFF2E7D32; stoul throws if no hex
// digit follows.
Argb hexColor(const std::string& text) { return 0xFF000000u | static_cast<Argb>(std::stoul(text.substr(1), nullptr, 16)); }

std::string hexText(Argb color) {
  // Room for #, six digits and the terminating zero; masking off the alpha keeps the number to six
  // digits.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06X", color & 0xFFFFFFu);
  return buffer;
}

// Lines "seed light|dark role colour" and "seed tone N colour", written by
// the reference implementation (fixtures/generate_scheme_fixture.mjs).
TEST(ColorScheme, every_role_and_tone_matches_the_reference_implementation) {
  std::ifstream file(VESSA_TESTS_DIR + "/theme/fixtures/scheme_fixture.txt");
  ASSERT_TRUE(file);
  // The keys are views, so the text of the role names has to outlive this map.
  std::map<std::string_view, Argb ColorScheme::*> roles;
  for (const auto& role : colorRoleNames()) roles[role.name] = role.member;
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string seedText, kind, name, expected;
    fields >> seedText >> kind >> name >> expected;
    Argb seed = hexColor(seedText);
    SCOPED_TRACE(line);
    if (kind == "tone") {
      EXPECT_EQ(hexText(AppTheme::getColorAtTone(seed, std::stoi(name))), expected);
    } else {
      // Must stop the test here: operator[] below would insert a null member pointer for an
      // unknown role, and reading through it is undefined.
      ASSERT_TRUE(roles.contains(name));
      const auto& scheme = AppTheme::schemeFromSeed(seed, kind == "dark" ? Brightness::dark : Brightness::light);
      EXPECT_EQ(hexText(scheme.*roles[name]), expected);
    }
    ++checked;
  }
  // Without this an empty fixture would pass with nothing compared.
  EXPECT_GT(checked, 0);
}

TEST(ColorScheme, roles_sit_at_their_tones_of_the_seed_palettes) {
  const Argb seed = defaultThemeSeed;
  auto palettes = CorePalettes::fromSeed(seed);
  const auto& light = AppTheme::schemeFromSeed(seed, Brightness::light);
  const auto& dark = AppTheme::schemeFromSeed(seed, Brightness::dark);
  // The tone is measured back from a colour rounded to eight bits a channel, hence the tolerance
  // of half a tone.
  EXPECT_NEAR(Hct::fromArgb(light.primary).tone, 30, 0.5);
  EXPECT_EQ(light.surface, palettes.neutral.tone(98));
  EXPECT_EQ(palettes.neutral.chroma(), 6);
  EXPECT_NEAR(Hct::fromArgb(dark.primary).tone, 80, 0.5);
  EXPECT_NEAR(Hct::fromArgb(dark.surface).tone, 6, 0.5);
  EXPECT_NEAR(Hct::fromArgb(dark.surfaceContainerHighest).tone, 22, 0.5);
  EXPECT_EQ(dark.onPrimary, palettes.primary.tone(10));
  EXPECT_EQ(dark.primaryContainer, palettes.primary.tone(20));
  EXPECT_EQ(light.surfaceTint, light.primary);
  EXPECT_EQ(dark.shadow, 0xFF000000u);
  EXPECT_EQ(dark.brightness, Brightness::dark);
}

TEST(ColorScheme, a_grey_seed_keeps_a_colourful_primary_and_grey_accents) {
  auto palettes = CorePalettes::fromSeed(0xFF808080);
  EXPECT_EQ(palettes.primary.chroma(), 50);
  // Grey at the derived hues rounds to a trace of colour, still below the
  // neutral palette's.
  EXPECT_LT(palettes.secondary.chroma(), 4);
  EXPECT_LT(palettes.tertiary.chroma(), 4);
}

TEST(ColorScheme, a_repeated_lookup_returns_the_kept_scheme) {
  const auto& first = AppTheme::schemeFromSeed(0xFF2E7D32, Brightness::dark);
  const auto& again = AppTheme::schemeFromSeed(0xFF2E7D32, Brightness::dark);
  // Compares addresses, since an equal scheme built anew would also pass a comparison by value.
  EXPECT_EQ(&first, &again);
  EXPECT_NE(&first, &AppTheme::schemeFromSeed(0xFF2E7D32, Brightness::light));
}

}  // namespace
}  // namespace vessa
