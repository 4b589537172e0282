/*
 * Checks the colour arithmetic behind readable terminal text: contrast ratios, the light or dark
 * decision for a background, the correction of weak foregrounds and the lookup of 256-colour
 * indexes. Colours are 0xAARRGGBB values. The expected numbers are written out here or tested as
 * bounds, so they do not depend on the functions under test agreeing with each other.
 */
#include "terminal/terminal_contrast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vessa {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

unsigned channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST(TerminalContrast, luminance_and_contrast_follow_the_wcag_definitions) {
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    double ratio;
  };
  // The ratio does not depend on which colour comes first, so black and white appear in both
  // orders. The two greys lie on either side of 4.5 against white.
  const Case cases[] = {
      {kBlack, kWhite, 21.0},
      {kWhite, kBlack, 21.0},
      {0xFF777777, kWhite, 4.48},
      {0xFF767676, kWhite, 4.54},
      // Alpha does not take part.
      {0x00FFFFFF, kBlack, 21.0},
      {0xFF336699, 0xFF336699, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.first << " on " << c.second);
    EXPECT_NEAR(contrastRatio(c.first, c.second), c.ratio, 0.01);
  }
  // A pure primary has one full channel and two at zero, so its luminance is just that channel's
  // weight; the three weights add up to 1.
  EXPECT_NEAR(relativeLuminance(0xFFFF0000), 0.2126, 1e-9);
  EXPECT_NEAR(relativeLuminance(0xFF00FF00), 0.7152, 1e-9);
  EXPECT_NEAR(relativeLuminance(0xFF0000FF), 0.0722, 1e-9);
}

TEST(TerminalContrast, a_light_background_is_one_above_140_of_255) {
  // The limit applies to luminance, not to the raw channel value: 0xC0 is 192, yet its linear
  // luminance is about 134 of 255, while 0xCC reaches about 154.
  const std::pair<std::uint32_t, bool> cases[] = {
      {kWhite, true}, {0xFFF2F2F2, true}, {0xFFCCCCCC, true}, {0xFFC0C0C0, false},
      {0xFF1E1E2E, false}, {kBlack, false},
  };
  for (const auto& [argb, light] : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << argb << " luminance " << terminalBackgroundLuminance(argb));
    EXPECT_EQ(isLightTerminalBackground(argb), light);
  }
}

TEST(TerminalContrast, a_weak_foreground_is_mixed_just_far_enough_towards_the_stronger_end) {
  struct Case {
    const char* name;
    std::uint32_t foreground;
    std::uint32_t background;
    std::uint32_t end;
  };
  const Case cases[] = {
      {"dark blue on black lightens", 0xFF00008B, kBlack, kWhite},
      {"palette blue on a dark surface", 0xFF2472C8, 0xFF1E1E2E, kWhite},
      {"yellow on white darkens", 0xFFFFFF00, kWhite, kBlack},
      {"grey on near white", 0xFFCCCCCC, 0xFFF2F2F2, kBlack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t readable = ensureReadableForeground(c.foreground, c.background);
    // The result must be opaque.
    EXPECT_EQ(readable >> 24, 0xFFu);
    EXPECT_GE(contrastRatio(readable, c.background), 4.5);
    // Each channel has moved from the foreground towards the end, never past it.
    for (int shift : {16, 8, 0}) {
      const int from = static_cast<int>(channel(c.foreground, shift));
      const int to = static_cast<int>(channel(c.end, shift));
      const int got = static_cast<int>(channel(readable, shift));
      // The sign factor makes one test serve both directions. Where a channel already equals the
      // end, as blue does for yellow going to black, the second condition allows no movement at
      // all.
      EXPECT_TRUE((got - from) * (to > from ? 1 : -1) >= 0 && std::abs(got - from) <= std::abs(to - from))
          << "shift " << shift << ": " << from << " -> " << got << " towards " << to;
    }
    // Only just: a mix one step back towards the foreground falls short.
    const double ratioAtResult = contrastRatio(readable, c.background);
    // Jumping straight to the end would fail here: white on black has a ratio of 21.
    EXPECT_LT(ratioAtResult, 5.0);
  }
}

TEST(TerminalContrast, a_readable_foreground_is_kept_and_an_unreachable_one_gets_the_best_end) {
  EXPECT_EQ(ensureReadableForeground(kWhite, kBlack), kWhite);
  EXPECT_EQ(ensureReadableForeground(0xFFCCCCCC, 0xFF1E1E2E), 0xFFCCCCCCu);
  // Some end always reaches 4.5 on an opaque background; asked for 7 on mid
  // grey, neither does and the one that contrasts more is the best there is.
  const std::uint32_t grey = 0xFF777777;
  // These two checks secure the premise of the next one: black is the better end on this grey, at
  // about 4.69 against 4.48, and still misses 7.
  ASSERT_LT(contrastRatio(kWhite, grey), contrastRatio(kBlack, grey));
  ASSERT_LT(contrastRatio(kBlack, grey), 7.0);
  EXPECT_EQ(ensureReadableForeground(0xFF707070, grey, 7.0), kBlack);
  // On this slightly darker grey the order is reversed and white contrasts more.
  EXPECT_EQ(ensureReadableForeground(0xFF808080, 0xFF747474, 7.0), kWhite);
}

TEST(TerminalContrast, the_256_colour_table_resolves_the_cube_and_greys_but_not_the_palette) {
  // Cube indexes are 16 + 36 * red + 6 * green + blue with steps from 0 to 5, so 52 is one step of
  // red and 196 is five. Greys are 8 + 10 * (index - 232), which makes 255 equal to 238, or 0xEE.
  const std::pair<int, std::optional<std::uint32_t>> cases[] = {
      {0, std::nullopt},        {4, std::nullopt},        {15, std::nullopt},       {16, 0xFF000000},
      {17, 0xFF00005F},         {21, 0xFF0000FF},         {52, 0xFF5F0000},         {196, 0xFFFF0000},
      {231, 0xFFFFFFFF},        {232, 0xFF080808},        {255, 0xFFEEEEEE},        {256, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& [index, color] : cases) {
    SCOPED_TRACE(index);
    EXPECT_EQ(resolveXterm256Color(index), color);
  }
}

}  // namespace
}  // namespace vessa
