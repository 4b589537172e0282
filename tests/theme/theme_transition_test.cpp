/*
 * Drives a theme transition with instants passed in by hand, so no test waits or reads a clock.
 * Each test builds a transition on a resting theme, retargets it at a known instant and asks for
 * the painted theme at later ones. The tests cover a full run, a change of target halfway and a
 * retarget to the theme already shown.
 */
#include "theme/theme_transition.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr Argb greenSeed = 0xFF2E7D32;
const MonoTime start{std::chrono::seconds(100)};

TEST(ThemeTransition, painted_colours_move_to_the_new_theme_over_200_ms) {
  const auto light = AppTheme::light(greenSeed);
  const auto dark = AppTheme::dark(greenSeed);
  ThemeTransition transition(light);
  transition.retarget(dark, start);
  struct Case {
    int ms;
    double fraction;
    Brightness brightness;
    bool running;
  };
  // The fraction is ms / 200, so 199 gives 0.995. Brightness cannot be blended and switches at the
  // half, which already counts as the new theme; at 200 the transition has stopped running.
  const Case cases[] = {
      {0, 0.0, Brightness::light, true},   {50, 0.25, Brightness::light, true},
      {100, 0.5, Brightness::dark, true},  {150, 0.75, Brightness::dark, true},
      {199, 0.995, Brightness::dark, true}, {200, 1.0, Brightness::dark, false},
      {1000, 1.0, Brightness::dark, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    auto now = start + milliseconds(c.ms);
    auto painted = transition.at(now);
    EXPECT_EQ(painted.frameBackground, lerpColor(light.frameBackground, dark.frameBackground, c.fraction));
    EXPECT_EQ(painted.colorScheme.surface,
              lerpColor(light.colorScheme.surface, dark.colorScheme.surface, c.fraction));
    EXPECT_EQ(painted.statusColors.success,
              lerpColor(StatusColors::light.success, StatusColors::dark.success, c.fraction));
    EXPECT_EQ(painted.colorScheme.brightness, c.brightness);
    EXPECT_EQ(transition.running(now), c.running);
  }
  EXPECT_EQ(transition.at(start + milliseconds(200)), dark);
}

TEST(ThemeTransition, a_change_midway_starts_from_the_colours_shown) {
  const auto light = AppTheme::light(greenSeed);
  const auto dark = AppTheme::dark(greenSeed);
  ThemeTransition transition(light);
  transition.retarget(dark, start);
  auto midway = start + milliseconds(100);
  // Keeps a copy of the blend, as the retarget below changes what the transition returns.
  auto shown = transition.at(midway);
  transition.retarget(light, midway);
  EXPECT_EQ(transition.at(midway).frameBackground, shown.frameBackground);
  // The second change takes a full 200 ms of its own, so 100 ms after it the colour is halfway
  // from the shown one to light.
  EXPECT_EQ(transition.at(midway + milliseconds(100)).frameBackground,
            lerpColor(shown.frameBackground, light.frameBackground, 0.5));
  EXPECT_EQ(transition.at(midway + milliseconds(200)), light);
}

TEST(ThemeTransition, the_same_theme_again_starts_nothing) {
  const auto dark = AppTheme::dark(greenSeed);
  ThemeTransition transition(dark);
  transition.retarget(dark, start);
  EXPECT_FALSE(transition.running(start));
  EXPECT_EQ(transition.at(start), dark);
}

}  // namespace
}  // namespace vessa
