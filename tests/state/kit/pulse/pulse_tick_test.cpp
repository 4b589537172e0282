/*
 * Checks that the tick's timer runs only with a listener and in the foreground, and that its
 * values follow elapsed time and not the number of ticks delivered. The phase functions then turn
 * such a value into animation positions.
 */
#include "state/kit/pulse/pulse_tick.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

class PulseTickTest : public test::LoopTest {};

TEST_F(PulseTickTest, runs_only_while_something_listens) {
  PulseTick tick;
  EXPECT_FALSE(tick.running());
  auto first = tick.listen([](std::int64_t) {});
  EXPECT_TRUE(tick.running());
  auto second = tick.listen([](std::int64_t) {});
  first.cancel();
  EXPECT_TRUE(tick.running());
  second.cancel();
  EXPECT_FALSE(tick.running());
}

TEST_F(PulseTickTest, listeners_that_joined_at_different_moments_hear_the_same_tick) {
  PulseTick tick;
  std::int64_t early = -1, late = -1;
  auto a = tick.listen([&](std::int64_t value) { early = value; });
  // 750 lies between two ticks, so a timer started for the second listener would be 50 ms out of
  // step with the first.
  advance(milliseconds(750));
  auto b = tick.listen([&](std::int64_t value) { late = value; });
  advance(milliseconds(500));
  EXPECT_EQ(early, late);
  EXPECT_EQ(early % 100, 0);
  EXPECT_EQ(pulsePhase(early, 1200), pulsePhase(late, 1200));
}

TEST_F(PulseTickTest, the_background_stops_the_timer_and_time_keeps_counting) {
  PulseTick tick;
  std::int64_t heard = 0;
  auto listening = tick.listen([&](std::int64_t value) { heard = value; });
  advance(milliseconds(300));
  tick.setForeground(false);
  EXPECT_FALSE(tick.running());
  advance(seconds(10));
  EXPECT_EQ(heard, 300);
  tick.setForeground(true);
  EXPECT_TRUE(tick.running());
  advance(milliseconds(100));
  // 300 before the pause, 10 000 in the background and 100 after it: the missed time is counted
  // although nothing was heard.
  EXPECT_EQ(heard, 10'400);
  listening.cancel();
  tick.setForeground(false);
  tick.setForeground(true);
  EXPECT_FALSE(tick.running()) << "resuming with nobody listening starts nothing";
}

TEST(PulsePhase, phases_of_the_shared_tick) {
  struct Case {
    std::int64_t tick, period;
    double phase;
  };
  // The tick wraps at the period: 1300 leaves 100 of 1200, and -300 wraps up to 900, which is
  // 0.75.
  for (auto c : {Case{0, 1200, 0}, Case{600, 1200, 0.5}, Case{1300, 1200, 100.0 / 1200}, Case{-300, 1200, 0.75}}) {
    EXPECT_DOUBLE_EQ(pulsePhase(c.tick, c.period), c.phase) << c.tick;
  }
  EXPECT_DOUBLE_EQ(breathingWeight(0), 0);
  EXPECT_DOUBLE_EQ(breathingWeight(0.5), 1);
  EXPECT_DOUBLE_EQ(rotatingTurn(0), 0);
  // The whole turn takes the first 70 % of the phase, so 0.35 is half a turn.
  EXPECT_NEAR(rotatingTurn(0.35), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(rotatingTurn(0.8), 0) << "rests for the last 30 %";
}

}  // namespace
}  // namespace vessa
