/*
 * Checks two timers that treat a repeated call in opposite ways: a second press restarts the
 * copied state's time, while setting the same label leaves the stall timer running.
 */
#include "state/kit/copy_feedback.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

class CopyFeedbackTest : public test::LoopTest {};

TEST_F(CopyFeedbackTest, a_second_press_keeps_the_copied_state_until_1400_ms_after_it) {
  int changes = 0;
  CopyFeedback feedback(milliseconds(1400), [&] { ++changes; });
  feedback.press();
  advance(milliseconds(1000));
  feedback.press();
  advance(milliseconds(1000));
  // This is 2000 ms after the first press but only 1000 ms after the second, so the first press's
  // timer must no longer count.
  EXPECT_TRUE(feedback.copied());
  advance(milliseconds(400));
  EXPECT_FALSE(feedback.copied());
  // Two presses and a single expiry make three.
  EXPECT_EQ(changes, 3);
}

TEST_F(CopyFeedbackTest, a_pending_label_stalls_after_20_s_and_a_new_text_starts_again) {
  StallWatch watch("Restoring session…");
  advance(seconds(15));
  watch.setLabel("Restoring session…");
  advance(seconds(5));
  EXPECT_TRUE(watch.stalled()) << "the same text keeps its timer";
  StallWatch changed("Restoring session…");
  advance(seconds(15));
  changed.setLabel("Connecting…");
  advance(seconds(19));
  EXPECT_FALSE(changed.stalled()) << "a new text waits another 20 s";
  advance(seconds(1));
  EXPECT_TRUE(changed.stalled());
}

}  // namespace
}  // namespace vessa
