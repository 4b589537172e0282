/*
 * Checks the colour specs derived from the published terminal surface colours, which do not exist
 * before the first publish. A later publish replaces the earlier seed, and a light background is
 * seeded darker than it was published.
 */
#include "terminal/terminal_surface_colors.h"

#include <gtest/gtest.h>

#include "domain/host_sessions/tmux_launch.h"
#include "terminal/terminal_themes.h"

namespace vessa {
namespace {

TEST(TerminalColorSeed, is_none_until_the_colours_are_published_then_follows_them) {
  TerminalSurfaceColors colors;
  EXPECT_EQ(colors.colorSeed(), std::nullopt);
  EXPECT_EQ(colors.background(), std::nullopt);
  colors.publish(AppTerminalThemes::dark.foreground, 0xFF1E1E2E);
  EXPECT_EQ(colors.colorSeed(), (ColorSeed{"rgb:cccc/cccc/cccc", "rgb:1e1e/1e1e/2e2e"}));
  // A light surface is seeded as a query about it is answered: 5 % darker.
  colors.publish(AppTerminalThemes::light.foreground, 0xFFFFFFFF);
  // 255 * 0.95 is 242.25, which gives 0xF2; the foreground is not darkened.
  EXPECT_EQ(colors.colorSeed(), (ColorSeed{"rgb:1f1f/1f1f/1f1f", "rgb:f2f2/f2f2/f2f2"}));
  EXPECT_EQ(colors.foreground(), AppTerminalThemes::light.foreground);
}

TEST(TerminalColorSeed, writes_each_channel_as_sixteen_bits_and_drops_alpha) {
  // Each byte is written twice, so 0x0A becomes 0a0a with its leading zero kept.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0xFF000000, "rgb:0000/0000/0000"},
      {0x00FFFFFF, "rgb:ffff/ffff/ffff"},
      {0xFF0A80F0, "rgb:0a0a/8080/f0f0"},
      {0x80123456, "rgb:1212/3434/5656"},
  };
  for (const auto& [argb, spec] : cases) EXPECT_EQ(xtermRgbSpec(argb), spec) << std::hex << argb;
}

}  // namespace
}  // namespace vessa
