/*
 * Pins down the animated reaction shown while a reply takes long, from elapsed time to pixels.
 * Elapsed time picks a stage, and the stage with a cycle time gives a pose and the drifting Zs,
 * which the painter draws with a palette taken from the theme. The numeric tests sample the curves
 * at moments where the result can be worked out by hand. The last test compares whole strips of
 * frames with stored images, so a change to a curve can show up in both places.
 */
#include "state/chat_bubbles/vessa_reaction.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "support/golden_image.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/chat_bubbles/goldens";

// Minutes are rounded down, so 59999 ms is still no stage and 60 s is stage 1. Stage 5 holds from
// 5 min up to just under 10 min, and stage 6 has no end. A negative elapsed time gives no stage.
TEST(VessaReactionStage, grows_by_whole_minutes_and_rests_from_five_and_ten) {
  const std::pair<Duration, std::optional<int>> cases[] = {
      {-5s, std::nullopt}, {0s, std::nullopt}, {59s, std::nullopt}, {59999ms, std::nullopt},
      {60s, 1},            {119s, 1},          {120s, 2},           {3min, 3},
      {4min + 59s, 4},     {5min, 5},          {9min + 59s, 5},     {10min, 6},
      {3h, 6},
  };
  for (const auto& [elapsed, stage] : cases) {
    EXPECT_EQ(vessaReactionStage(elapsed), stage) << elapsed.count() << " µs";
  }
}

// Stage 7 lies past the last one and falls back to the last quip.
TEST(VessaReactionQuip, names_each_stage_and_calls_the_rest_still_cooking) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const std::pair<int, const char*> cases[] = {
      {1, "hmm…"},    {2, "hang tight"},    {3, "long one…"},     {4, "getting comfy"},
      {5, "napping"}, {6, "still cooking"}, {7, "still cooking"},
  };
  for (const auto& [stage, quip] : cases) EXPECT_EQ(vessaReactionQuip(*english, stage), quip) << stage;
}

// For smoothstep(0, 0.2, 0.05) the fraction is 0.25, and 3 x 0.0625 - 2 x 0.015625 = 0.15625. The
// triangle depends on the fractional part alone: 2.9 is 0.9 into its unit, on the way down, giving
// 0.2.
TEST(VessaEasing, smoothstep_clamps_and_tri_rises_and_falls_each_unit) {
  const std::tuple<double, double, double, double> steps[] = {
      {4, 5, 3, 0}, {4, 5, 4.5, 0.5}, {4, 5, 6, 1}, {0, 0.2, 0.05, 0.15625}, {5.4, 6.6, 6, 0.5},
  };
  for (const auto& [a, b, x, expected] : steps) EXPECT_NEAR(smoothstep(a, b, x), expected, 1e-12) << x;
  const std::pair<double, double> triangle[] = {{0, 0},   {0.25, 0.5}, {0.5, 1},     {0.75, 0.5},
                                                {1, 0},   {1.25, 0.5}, {-0.25, 0.5}, {2.9, 0.2}};
  for (const auto& [x, expected] : triangle) EXPECT_NEAR(tri(x), expected, 1e-12) << x;
}

struct PoseCase {
  const char* name;
  int stage;
  double t;
  double headTilt, headLowered, eyeOpen, yawn;
};

TEST(VessaPose, eyes_head_and_yawn_follow_stage_and_cycle_time) {
  const PoseCase cases[] = {
      {"curious, head at its widest tilt", 1, 0.8, 0.05, 0, 1, 0},
      {"curious, mid blink", 1, 0.102, 0.05 * std::sin(2 * M_PI * 0.102 / 3.2), 0, 0, 0},
      {"waiting, tilting further", 2, 1, 0.14, 0, 0.9, 0},
      {"blink comes back every 3.4 s", 2, 3.502, 0.14 * std::sin(2 * M_PI * 3.502 / 4), 0, 0, 0},
      {"blink over", 2, 3.604, 0.14 * std::sin(2 * M_PI * 3.604 / 4), 0, 0.9, 0},
      {"yawn opening", 3, 4.5, 0, 0, 0.9 * 0.65, 0.5},
      {"yawn wide", 3, 5.2, 0, 0, 0.9 * 0.3, 1},
      {"yawn closing", 3, 6, 0, 0, 0.9 * 0.65, 0.5},
      {"face at rest after the yawn", 3, 8, 0, 0, 0.9, 0},
      {"drowsy eyes never blink", 4, 0.102, 0.08 + 0.015 * std::sin(2 * M_PI * 0.102 / 2.8), 0.025, 0.42, 0},
      {"drowsy, still", 4, 0, 0.08, 0.025, 0.42, 0},
      {"napping, still", 5, 0, 0.128, 0.04, 0, 0},
      {"asleep, still", 6, 0, 0.16, 0.05, 0, 0},
      {"asleep at full breath", 6, 1.15, 0.175, 0.05, 0, 0},
  };
  for (const PoseCase& c : cases) {
    const VessaPose pose = vessaPose(c.stage, c.t);
    EXPECT_NEAR(pose.headTilt, c.headTilt, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(pose.headLowered, c.headLowered) << c.name;
    EXPECT_NEAR(pose.eyeOpen, c.eyeOpen, 1e-9) << c.name;
    EXPECT_NEAR(pose.yawn, c.yawn, 1e-9) << c.name;
  }
}

// Both breaths are sampled at their peak, 0.7 s awake and 1.15 s asleep, a quarter of periods of
// 2.8 s and 4.6 s. At time 0 the body is at rest.
TEST(VessaPose, breathes_deeper_and_slower_asleep) {
  const VessaPose awake = vessaPose(1, 0.7), asleep = vessaPose(5, 1.15), still = vessaPose(2, 0);
  EXPECT_NEAR(awake.scale, 1.018, 1e-9);
  EXPECT_NEAR(awake.bob, 0.012, 1e-9);
  EXPECT_NEAR(asleep.scale, 1.03, 1e-9);
  EXPECT_NEAR(asleep.bob, 0.02, 1e-9);
  EXPECT_DOUBLE_EQ(still.scale, 1);
  EXPECT_DOUBLE_EQ(still.bob, 0);
}

// A Z lives for 4 s and each later one runs 0.36 of a cycle ahead. Opacity is one minus the phase,
// scaled up from zero over the first fifth: at 0.4 s the phase is 0.1, giving 0.9 x 0.5 = 0.45. At
// 3.98 s only 0.005 would be left, and that Z is dropped from the list.
TEST(VessaSleepZs, rise_fade_in_and_out_and_skip_the_invisible_ones) {
  struct Case {
    int stage;
    double t;
    std::vector<std::pair<int, double>> shown;
  };
  const Case cases[] = {
      {4, 2, {}},
      {5, 0, {}},
      {5, 0.4, {{0, 0.45}}},
      {5, 2, {{0, 0.5}}},
      {5, 3.98, {}},
      {6, 0, {{1, 0.64}, {2, 0.28}}},
      {6, 2, {{0, 0.5}, {1, 0.14}, {2, 0.78}}},
  };
  for (const Case& c : cases) {
    const auto zs = vessaSleepZs(c.stage, c.t, 42);
    ASSERT_EQ(zs.size(), c.shown.size()) << c.stage << " at " << c.t;
    for (std::size_t i = 0; i < zs.size(); ++i) {
      EXPECT_EQ(zs[i].index, c.shown[i].first) << c.stage << " at " << c.t;
      EXPECT_NEAR(zs[i].opacity, c.shown[i].second, 1e-9) << c.stage << " at " << c.t;
    }
  }
  const double u = 34;
  const VessaSleepZ half = vessaSleepZs(5, 2, 42).at(0);
  EXPECT_NEAR(half.x, 0.74 * 42 + 0.06 * u * std::sin(0.7 * M_PI), 1e-9);
  EXPECT_NEAR(half.y, 0.4 * u - 0.17 * u, 1e-9);
  EXPECT_NEAR(half.halfSize, 0.135 * u, 1e-9);
  // The second entry here is the Z with index 2, as index 0 is invisible at time 0 and left out.
  // Its phase is 2 x 0.36 = 0.72.
  const VessaSleepZ third = vessaSleepZs(6, 0, 42).at(1);
  EXPECT_NEAR(third.halfSize, (0.11 + 0.05 * 0.72) * u * 1.36, 1e-9) << "later Zs are larger";
  EXPECT_NEAR(third.x, 0.74 * 42 + 0.09 * u + 0.06 * u * std::sin(1.4 * M_PI * 0.72), 1e-9);
}

// Equality is what tells whether a repaint is needed, so it must cover stage, time and palette.
// Stages outside 1 to 6 are clamped to the nearest end.
TEST(VessaPainter, repaints_only_when_stage_time_or_palette_change) {
  const VessaPalette light = VessaPalette::of(AppTheme::light(defaultThemeSeed));
  const VessaPalette dark = VessaPalette::of(AppTheme::dark(defaultThemeSeed));
  EXPECT_TRUE(dark.dark);
  EXPECT_FALSE(light.dark);
  EXPECT_EQ(light.line, withOpacity(AppTheme::light(defaultThemeSeed).colorScheme.onSurface, 0.18));
  const VessaPainter painter(3, 4.5, light);
  EXPECT_EQ(painter, VessaPainter(3, 4.5, light));
  EXPECT_NE(painter, VessaPainter(4, 4.5, light));
  EXPECT_NE(painter, VessaPainter(3, 4.6, light));
  EXPECT_NE(painter, VessaPainter(3, 4.5, dark));
  EXPECT_EQ(VessaPainter(9, 0, light).stage(), 6);
  EXPECT_EQ(VessaPainter(0, 0, light).stage(), 1);
}

// Each stage at a telling moment, 42 by 46 as the presence row shows it, on
// the theme's surface.
void paintStages(cairo_t* cr, const AppTheme& theme) {
  // Ten frames of 42 make the 420 width given to the golden comparison; adding a frame means
  // widening that and renewing both images.
  const std::pair<int, double> frames[] = {{1, 0.8}, {1, 0.102}, {2, 1}, {3, 4.5}, {3, 5.2},
                                           {3, 8},   {4, 2},     {5, 2}, {6, 0},   {6, 2}};
  setSourceArgb(cr, theme.colorScheme.surface);
  cairo_paint(cr);
  const VessaPalette palette = VessaPalette::of(theme);
  double x = 0;
  for (const auto& [stage, t] : frames) {
    // Since x is the absolute offset of a frame, the translation has to be undone after painting,
    // or the offsets would add up.
    cairo_save(cr);
    cairo_translate(cr, x, 0);
    VessaPainter(stage, t, palette).paint(cr, 42, 46);
    cairo_restore(cr);
    x += 42;
  }
}

TEST(VessaPainter, draws_each_stage_in_light_and_dark) {
  EXPECT_TRUE(test::matchesGolden(goldens / "vessa_reaction_light.png", 420, 46,
                                  [](cairo_t* cr) { paintStages(cr, AppTheme::light(defaultThemeSeed)); }));
  EXPECT_TRUE(test::matchesGolden(goldens / "vessa_reaction_dark.png", 420, 46,
                                  [](cairo_t* cr) { paintStages(cr, AppTheme::dark(defaultThemeSeed)); }));
}

}  // namespace
}  // namespace vessa
