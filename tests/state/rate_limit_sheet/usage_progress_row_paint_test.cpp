/*
 * Checks how a usage row looks, first through the small functions that choose its colour, text,
 * fill and tick, then through its layout, and last as painted images. The functions take plain
 * values and need no fonts. Layout and painting measure text, so those tests pin the fonts first
 * and stop if that fails. `paintRows` ties the two together by stacking rows at the heights that
 * the layout reports.
 */
#include "state/rate_limit_sheet/usage_progress_row_paint.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "state/kit/kit_paint.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/rate_limit_sheet/goldens";

// A fixed seed colour and font family, so that colours and text sizes do not depend on the desktop
// the test runs on.
AppTheme themeOf(Brightness brightness) {
  auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

UsagePace pace(UsagePaceState state, std::optional<double> elapsed) { return {state, elapsed}; }

// Without a pace the used share decides, and 95 itself already counts as an error while 94.9 does
// not. With a pace its state decides: being ahead is amber, in a darker or lighter shade to suit
// the theme.
TEST(UsageProgressRowPaint, the_colour_follows_the_pace_and_without_one_the_used_share) {
  const auto light = themeOf(Brightness::light).colorScheme;
  const auto dark = themeOf(Brightness::dark).colorScheme;
  struct Case {
    std::optional<UsagePace> pace;
    double used;
    // A reference to one of the two schemes above, which must outlive the cases.
    const ColorScheme& scheme;
    Argb expected;
  };
  const Case cases[] = {
      {std::nullopt, 95, light, light.error},
      {std::nullopt, 94.9, light, light.onSurfaceVariant},
      {pace(UsagePaceState::exhausted, 50), 95, light, light.error},
      {pace(UsagePaceState::ahead, 50), 70, light, amber700},
      {pace(UsagePaceState::ahead, 50), 70, dark, amber400},
      {pace(UsagePaceState::onPace, 50), 69, dark, dark.onSurfaceVariant},
      // The pace decides once there is one, even where the share alone would not.
      {pace(UsagePaceState::onPace, std::nullopt), 99, light, light.onSurfaceVariant},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usageStateColor(c.pace, c.used, c.scheme), c.expected) << c.used;
  }
}

// The text is rounded but not limited, the fill is limited but not rounded: 99.5 reads "100%" and
// fills 0.995, 130 reads "130%" and fills 1, and -5 reads "-5%" and fills nothing.
TEST(UsageProgressRowPaint, the_share_reads_unclamped_while_the_bar_fills_at_most_once) {
  const std::tuple<double, std::string, double> cases[] = {
      {0, "0%", 0}, {42.4, "42%", 0.424}, {99.5, "100%", 0.995}, {130, "130%", 1}, {-5, "-5%", 0},
  };
  for (const auto& [used, text, fill] : cases) {
    EXPECT_EQ(usagePercentText(used, "en"), text);
    EXPECT_DOUBLE_EQ(usageFillFraction(used), fill) << used;
  }
}

// German and French put a no-break space before the sign. An ordinary space there would not
// compare equal.
TEST(UsageProgressRowPaint, the_share_follows_the_locale_s_percent_format) {
  const std::pair<std::string, std::string> cases[] = {
      {"en", "130%"}, {"de", "130\u00a0%"}, {"fr", "130\u00a0%"}, {"ja", "130%"},
  };
  for (const auto& [locale, text] : cases) EXPECT_EQ(usagePercentText(130, locale), text) << locale;
}

// By the sum noted at the first case, 0 would give -2 and 100 would give 198. The expected -1 and
// 197 show that the tick is held inside the bar before the last step to the left. Without an
// elapsed share there is no tick.
TEST(UsageProgressRowPaint, the_tick_sits_at_the_elapsed_share_and_stays_on_the_bar) {
  const std::tuple<std::optional<UsagePace>, std::optional<double>> cases[] = {
      {pace(UsagePaceState::ahead, 50), 98},  // 200 wide: 100 - 1, then 1 left
      {pace(UsagePaceState::onPace, 0), -1},
      {pace(UsagePaceState::onPace, 100), 197},
      {pace(UsagePaceState::onPace, std::nullopt), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, left] : cases) EXPECT_EQ(usageTickLeft(given, 200), left);
}

TEST(UsageProgressRowPaint, a_detail_line_adds_to_the_height) {
  ASSERT_TRUE(test::pinTestFonts());
  const auto theme = themeOf(Brightness::light);
  UsageProgressRowData row{.label = "Weekly", .usedPercent = 10};
  const auto plain = layoutUsageProgressRow(row, 240, theme);
  row.detail = "Plan: Max";
  const auto detailed = layoutUsageProgressRow(row, 240, theme);
  // The bar stays where it was, so the extra height lies below it.
  EXPECT_EQ(plain.height, plain.barAreaTop + 10);
  EXPECT_GT(detailed.height, plain.height + 5);
  EXPECT_EQ(detailed.barAreaTop, plain.barAreaTop);
}

// Leaves a margin of 8 on both sides, hence the width less 16. Painting and layout must get the
// same width, or a label could wrap differently and the next row would start at the wrong height.
void paintRows(cairo_t* cr, const std::vector<UsageProgressRowData>& rows, const AppTheme& theme, double width) {
  const Argb background = AppTheme::overlaySurfaceColor(theme.colorScheme);
  setSourceArgb(cr, background);
  cairo_paint(cr);
  double y = 8;
  for (const auto& row : rows) {
    // `y` counts from the top of the image, so the shift has to be undone before the next row or
    // the shifts would add up.
    cairo_save(cr);
    cairo_translate(cr, 8, y);
    paintUsageProgressRow(cr, row, width - 16, theme, background);
    cairo_restore(cr);
    y += layoutUsageProgressRow(row, width - 16, theme).height + 10;
  }
}

TEST(UsageProgressRowPaint, rows_on_pace_ahead_with_tick_exhausted_and_over_the_allowance) {
  ASSERT_TRUE(test::pinTestFonts());
  // One row for each look. The last has no elapsed share and is over the allowance, so it shows a
  // full bar without a tick, and a detail line.
  const std::vector<UsageProgressRowData> rows{
      {"Weekly", 30, std::nullopt, "resets in 3h 20m", pace(UsagePaceState::onPace, 40)},
      {"5-hour", 70, std::nullopt, "resets in 2m", pace(UsagePaceState::ahead, 50)},
      {"Weekly · Opus", 97, std::nullopt, "resets Dec 24 09:05", pace(UsagePaceState::exhausted, 80)},
      {"Weekly (model)", 130, "Plan: Max", std::nullopt, pace(UsagePaceState::exhausted, std::nullopt)},
  };
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = themeOf(brightness);
    const auto golden = goldens / (brightness == Brightness::dark ? "usage_rows_dark.png" : "usage_rows_light.png");
    EXPECT_TRUE(test::matchesGolden(golden, 320, 200, [&](cairo_t* cr) { paintRows(cr, rows, theme, 320); }, 8));
  }
}

// The 200 letters have no space between them, so the label must break inside a word and still end
// after two lines. The height is compared with that of a one-line row, from 1.5 to 2.5 times, so
// that the test does not rest on exact font sizes.
TEST(UsageProgressRowPaint, a_long_label_wraps_to_two_lines_and_is_cut) {
  ASSERT_TRUE(test::pinTestFonts());
  const auto theme = themeOf(Brightness::light);
  UsageProgressRowData row{.label = std::string(200, 'W') + " weekly limit for one model", .usedPercent = 12,
                           .trailing = "resets in 5h 0m"};
  const UsageProgressRowData shortRow{.label = "Weekly", .usedPercent = 12};
  const auto two = layoutUsageProgressRow(row, 200, theme).lineHeight;
  const auto one = layoutUsageProgressRow(shortRow, 200, theme).lineHeight;
  EXPECT_GT(two, one * 1.5);
  EXPECT_LT(two, one * 2.5);
}

}  // namespace
}  // namespace vessa
