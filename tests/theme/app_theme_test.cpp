/*
 * Pins how seed text is parsed and compared, then the colours, overlay parts and font lists that a
 * theme derives from a seed. Results are compared with literals where the number can be worked
 * out, and with the scheme's own roles where only the relation matters. The status colour cases
 * blend between the two fixed sets, then pass in an extension of another kind and a null pointer.
 */
#include "theme/app_theme.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ThemeSeed, only_hash_and_six_hex_digits_parse_blanks_around_allowed) {
  struct Case {
    const char* text;
    std::optional<Argb> expected;
  };
  // Eight digits are refused just as three are, so a seed cannot bring its own alpha; accepted
  // ones come out with alpha 0xFF.
  const Case cases[] = {
      {"#4682B4", 0xFF4682B4},  {"#a0b1c2", 0xFFA0B1C2},  {"  #2e7d32 \t", 0xFF2E7D32},
      {"#2e7d3", std::nullopt}, {"#2e7d32 x", std::nullopt}, {"system", std::nullopt},
      {"", std::nullopt},       {"#abc", std::nullopt},     {"#4682B4FF", std::nullopt},
      {"4682B4", std::nullopt}, {"#GG82B4", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseThemeSeedColor(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ThemeSeed, spellings_of_one_colour_are_equal_system_only_to_itself) {
  EXPECT_TRUE(themeSeedEquals("#c2185b", "#C2185B"));
  EXPECT_TRUE(themeSeedEquals("system", "system"));
  // Letter case is ignored in the hex digits but not in the word system.
  EXPECT_FALSE(themeSeedEquals("system", "SYSTEM"));
  EXPECT_FALSE(themeSeedEquals("#c2185b", "#c2185c"));
}

TEST(AppTheme, themes_carry_the_frame_colour_of_their_primary_and_their_status_set) {
  auto light = AppTheme::light(defaultThemeSeed);
  auto dark = AppTheme::dark(defaultThemeSeed);
  EXPECT_EQ(light.frameBackground, AppTheme::frameColor(light.colorScheme.primary, Brightness::light));
  EXPECT_EQ(dark.frameBackground, AppTheme::frameColor(dark.colorScheme.primary, Brightness::dark));
  EXPECT_EQ(light.statusColors, StatusColors::light);
  EXPECT_EQ(dark.statusColors, StatusColors::dark);
  EXPECT_EQ(AppTheme::statusColorsFor(dark.colorScheme), StatusColors::dark);
}

TEST(AppTheme, frame_colour_keeps_hue_and_alpha_at_fixed_saturation_and_lightness) {
  // Pure red: hue 0, so the result is HSL(0, 0.55, L) exactly.
  EXPECT_EQ(AppTheme::frameColor(0xFFFF0000, Brightness::dark), 0xFF3B1111u);
  // At L = 0.92 the channels lie 0.55 * (1 - 0.92) = 0.044 either side of L: 0.964 * 255 rounds to
  // 246 (F6) and 0.876 * 255 to 223 (DF).
  EXPECT_EQ(AppTheme::frameColor(0xFFFF0000, Brightness::light), 0xFFF6DFDFu);
  EXPECT_EQ(AppTheme::frameColor(0x80FF0000, Brightness::dark) >> 24, 0x80u);
}

TEST(AppTheme, overlays_have_a_border_only_in_dark_schemes) {
  const auto& light = AppTheme::schemeFromSeed(defaultThemeSeed, Brightness::light);
  // The light reference is still read after this second lookup, so a lookup must leave schemes
  // handed out earlier in place.
  const auto& dark = AppTheme::schemeFromSeed(defaultThemeSeed, Brightness::dark);
  EXPECT_EQ(AppTheme::overlayBorder(light), std::nullopt);
  EXPECT_EQ(AppTheme::overlayBorderSide(light), std::nullopt);
  auto side = AppTheme::overlayBorderSide(dark);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->width, 1);
  // Alpha 0x99 is 153 of 255, or 0.6, over the role's own red, green and blue.
  EXPECT_EQ(side->color, (dark.outlineVariant & 0xFFFFFFu) | 0x99000000u);
  EXPECT_EQ(AppTheme::overlayBorder(dark), side);
  EXPECT_EQ(AppTheme::overlaySurfaceColor(light), light.surface);
  EXPECT_EQ(AppTheme::overlaySurfaceColor(dark), dark.surfaceContainerHighest);
  EXPECT_EQ(AppTheme::overlayBarrierColor, 0x8C000000u);
}

TEST(AppTheme, fallback_fonts_drop_the_chosen_family_and_keep_their_order) {
  using List = std::vector<std::string>;
  EXPECT_EQ(AppTheme::monoFallbackFor("Menlo"), (List{"JetBrains Mono", "Symbols Nerd Font Mono", "Noto Sans SC", "monospace"}));
  EXPECT_EQ(AppTheme::monoFallbackFor(std::nullopt),
            (List{"JetBrains Mono", "Symbols Nerd Font Mono", "Noto Sans SC", "Menlo", "monospace"}));
  EXPECT_EQ(AppTheme::fontFamilyFallback().front(), "Noto Sans SC");
  EXPECT_EQ(AppTheme::fontFamilyFallback().back(), "WenQuanYi Micro Hei");
}

// Gives lerp a valid pointer that is not a StatusColors, which a null pointer alone would not
// test.
struct OtherExtension : ThemeExtension {};

TEST(StatusColors, lerp_runs_from_this_set_to_the_other_and_ignores_other_kinds) {
  const auto& light = StatusColors::light;
  const auto& dark = StatusColors::dark;
  EXPECT_EQ(light.lerp(&dark, 0), light);
  EXPECT_EQ(light.lerp(&dark, 1), dark);
  EXPECT_EQ(light.lerp(&dark, 0.5).success, 0xFF35A857u);
  OtherExtension other;
  EXPECT_EQ(light.lerp(&other, 0.5), light);
  EXPECT_EQ(light.lerp(nullptr, 0.5), light);
}

}  // namespace
}  // namespace vessa
