/*
 * Walks one transition through explicit times and checks that fill and border blend evenly over
 * 200 ms while the foreground takes the target's value at once. The steps all feed the same
 * transition object, so each row builds on the ones before it and their order matters.
 */
#include <gtest/gtest.h>

#include "state/kit/action_button_painter.h"
#include "theme/status_colors.h"

namespace vessa {
namespace {

TEST(ActionButtonColorTransition, fill_and_border_move_over_200_ms_from_what_shows_and_the_foreground_jumps) {
  const ActionButtonColors enabled{0xFF112233, 0xFF445566, 0xFFFFFFFF};
  const ActionButtonColors disabled{0x1F112233, 0x00000000, 0x61000000};
  const ActionButtonColors active{0xFF00FF00, 0xFF00FF00, 0xFF000000};
  const MonoTime start{};
  ActionButtonColorTransition transition;
  EXPECT_EQ(transition.at(enabled, start), enabled) << "the first colours show at once";
  EXPECT_FALSE(transition.moving(start));

  struct Step {
    int atMs;
    const ActionButtonColors* target;
    ActionButtonColors shown;
  };
  const auto halfway = ActionButtonColors{lerpColor(enabled.fill, disabled.fill, 0.5),
                                          lerpColor(enabled.border, disabled.border, 0.5), disabled.foreground};
  // At 2100 ms the way back to enabled is half done, so halfway shows again and the move to active
  // starts from there. At 2200 ms it is midway between halfway and active, and at 2300 ms it has
  // arrived.
  const Step steps[] = {
      {1000, &disabled, {enabled.fill, enabled.border, disabled.foreground}},
      {1100, &disabled, halfway},
      {1200, &disabled, disabled},
      {1300, &disabled, disabled},
      // A new target half-way through a move starts from what shows.
      {2000, &enabled, {disabled.fill, disabled.border, enabled.foreground}},
      {2100, &active, {halfway.fill, halfway.border, active.foreground}},
      {2200,
       &active,
       {lerpColor(halfway.fill, active.fill, 0.5), lerpColor(halfway.border, active.border, 0.5), active.foreground}},
      {2300, &active, active},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(transition.at(*step.target, start + milliseconds(step.atMs)), step.shown) << step.atMs << " ms";
  }
  EXPECT_FALSE(transition.moving(start + milliseconds(2300)));
}

}  // namespace
}  // namespace vessa
