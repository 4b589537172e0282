/*
 * Steps the morph's spring frame by frame towards a target. One test follows a new morph to 1 and
 * measures its overshoot and time; the other turns the target back midway, which works because
 * value and velocity are kept between steps.
 */
#include "domain/terminal_controls/terminal_control_morph.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vessa {
namespace {

// Frames of 1/60 s, as a display steps the spring.
constexpr double kFrame = 1.0 / 60;

TEST(TerminalControlMorphTest, turning_active_overshoots_a_little_and_settles_within_half_a_second) {
  TerminalControlMorph morph;
  double peak = 0;
  int frames = 0;
  // The limit of 600 frames, ten seconds, ends the loop if the spring never settles, and the time
  // check below then fails.
  while (!morph.settled(1) && frames < 600) {
    morph.step(1, kFrame);
    peak = std::max(peak, morph.value());
    EXPECT_GE(morph.shown(), 0);
    EXPECT_LE(morph.shown(), 1) << "what is drawn stays within the two shapes";
    ++frames;
  }
  // A damping ratio of 0.6 overshoots by about 9.5%.
  EXPECT_GT(peak, 1.08);
  // The overshoot is exp(-0.6 * pi / sqrt(1 - 0.36)) = exp(-2.356), about 0.095, so the peak lies
  // near 1.095.
  EXPECT_LT(peak, 1.11);
  EXPECT_LT(frames * kFrame, 0.5);
}

TEST(TerminalControlMorphTest, a_change_of_mind_starts_from_the_current_value_and_velocity) {
  TerminalControlMorph morph;
  for (int i = 0; i < 3; ++i) morph.step(1, kFrame);
  const double value = morph.value();
  const double velocity = morph.velocity();
  ASSERT_GT(velocity, 0);
  morph.step(0, kFrame);
  EXPECT_GT(morph.value(), value) << "still moving up for a moment: no jump back";
  for (int i = 0; i < 60; ++i) morph.step(0, kFrame);
  EXPECT_TRUE(morph.settled(0));
  morph.settle(1);
  EXPECT_EQ(morph.value(), 1);
  EXPECT_TRUE(morph.settled(1));
}

}  // namespace
}  // namespace vessa
