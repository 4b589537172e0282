/*
 * Drives the model of the floating timeline controls with times passed in by hand and checks what
 * it shows at each of them. Separate animations run side by side: the chrome after a scroll
 * gesture, the entrance when unseen activity appears, and the dots on new activity. face() joins
 * them into one chip form, and tick() moves on from a cycle that has run out. Gestures and
 * activity come as growing epochs, so that a repeated number is not taken for a new event. The dot
 * layout and the painting are checked apart from the model, the latter against a stored picture.
 */
#include "state/timeline/floating_controls_model.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/golden_image.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/timeline/goldens";

// Time on a clock the test steps by hand, from 0.
class FloatingControlsModelTest : public ::testing::Test {
 protected:
  // The cast cuts the time down to whole ticks of Duration, so values in the middle of an
  // animation are compared within a tolerance.
  MonoTime at(double seconds) const {
    return MonoTime{} + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
  }
  // Not following, nothing unseen, no gesture yet.
  TimelineFloatingControlsModel scrolledAway(double now = 0) {
    // Starts out following and then leaves, so the model sees a change. Starting away is a case of
    // its own, tested further down.
    TimelineFloatingControlsModel model({.following = true}, at(now));
    model.onFollowing(false, at(now));
    return model;
  }
};

TEST_F(FloatingControlsModelTest, chrome_fades_in_over_150_ms_holds_and_fades_out_over_the_last_800_ms) {
  struct Case {
    double x, factor;
  };
  // The argument is the share of a 5 s cycle: 0.03 is 150 ms, 0.84 is 4.2 s, and 0.92 is halfway
  // through the last 800 ms, hence 0.5. Values outside 0 to 1 give 0.
  for (auto c : {Case{-0.1, 0}, Case{0, 0}, Case{0.015, 0.5}, Case{0.03, 1}, Case{0.5, 1}, Case{0.84, 1},
                 Case{0.92, 0.5}, Case{1, 0}, Case{1.2, 0}}) {
    EXPECT_NEAR(timelineChromeFactor(c.x), c.factor, 1e-9) << c.x;
  }
}

TEST_F(FloatingControlsModelTest, a_gesture_2_s_into_a_chrome_cycle_does_not_extend_it_and_a_later_one_starts_anew) {
  auto model = scrolledAway();
  struct Step {
    double time;
    // The epoch of a gesture that starts at this step, or empty for a step that only looks.
    std::optional<std::int64_t> gesture;
    FloatingChipForm form;
  };
  // A run starts at a factor of 0 and is up 0.15 s later.
  const Step steps[] = {
      {0, 1, FloatingChipForm::none},
      {0.1, std::nullopt, FloatingChipForm::arrow},
      {2, 2, FloatingChipForm::arrow},
      {4.9, std::nullopt, FloatingChipForm::arrow},
      {5.0, std::nullopt, FloatingChipForm::none},
      {6.9, std::nullopt, FloatingChipForm::none},
      {7, 3, FloatingChipForm::none},
      {7.1, std::nullopt, FloatingChipForm::arrow},
      {11.9, std::nullopt, FloatingChipForm::arrow},
      {12, std::nullopt, FloatingChipForm::none},
  };
  for (const auto& step : steps) {
    // Ticks before the gesture, so that a finished cycle is closed first. The gesture at 2 s falls
    // into the run begun at 0 and leaves its end at 5 s; the one at 7 s begins a run that lasts
    // until 12 s.
    model.tick(at(step.time));
    if (step.gesture) model.onScrollStart(*step.gesture, at(step.time));
    EXPECT_EQ(model.face(at(step.time)).form, step.form) << step.time << " s";
  }
}

TEST_F(FloatingControlsModelTest, the_pill_shows_what_the_reader_needs_in_each_state) {
  struct Case {
    const char* name;
    bool following, unseen, gesture;
    double time;
    FloatingControlsFace face;
  };
  // The values follow from the chrome's times: 0.075 s is half of the 0.15 s fade-in, and at 4.9 s
  // there is 0.1 of the last 0.8 s left, or 0.125. At 4.99 s the factor is down to 0.0125, and the
  // chip is dropped altogether and no longer takes the pointer.
  const Case cases[] = {
      {"following", true, true, true, 1, {}},
      {"scrolled away, nothing going on", false, false, false, 1, {}},
      {"fading in the arrow", false, false, true, 0.075, {FloatingChipForm::arrow, 0.5, 1, 0.5, 0, true}},
      {"arrow held", false, false, true, 1, {FloatingChipForm::arrow, 1, 1, 1, 0, true}},
      {"arrow fading out", false, false, true, 4.9, {FloatingChipForm::arrow, 0.125, 1, 0.125, 0, true}},
      {"arrow all but gone", false, false, true, 4.99, {}},
      {"unseen while scrolling", false, true, true, 1, {FloatingChipForm::activityLabelled, 1, 1, 1, 1, true}},
      {"unseen, entrance begins", false, true, false, 0, {FloatingChipForm::activityIcon, 0, 0.85, 0, 0, false}},
      {"unseen, entrance grown", false, true, false, 0.2, {FloatingChipForm::activityIcon, 1, 1, 0, 0, true}},
      {"unseen, entrance swells", false, true, false, 1, {FloatingChipForm::activityIcon, 1, 1.08, 0, 0, true}},
  };
  for (const auto& c : cases) {
    TimelineFloatingControlsModel model({.following = true}, at(0));
    // The gesture and the unseen mark are sent in the following case too; its empty face shows
    // that following outweighs both.
    model.onFollowing(c.following, at(0));
    if (c.gesture) model.onScrollStart(1, at(0));
    // Seen after the chrome is up when there is a gesture.
    model.onUnseen(c.unseen, at(c.gesture ? 0.5 : 0));
    auto face = model.face(at(c.time));
    face.dotsProgress = 0;
    EXPECT_EQ(face.form, c.face.form) << c.name;
    EXPECT_NEAR(face.opacity, c.face.opacity, 1e-6) << c.name;
    EXPECT_NEAR(face.scale, c.face.scale, 1e-6) << c.name;
    EXPECT_NEAR(face.chromeFactor, c.face.chromeFactor, 1e-6) << c.name;
    EXPECT_EQ(face.takesPointer, c.face.takesPointer) << c.name;
  }
}

TEST_F(FloatingControlsModelTest, three_unseen_marks_during_one_dots_cycle_owe_exactly_one_more) {
  auto model = scrolledAway();
  model.onUnseen(true, at(0));
  model.onActivity(1, at(0));
  // Epochs 2, 3 and 4 arrive at 1, 1.5 and 2 s, all inside the 2.4 s cycle begun at 0. They leave
  // one pending replay between them, not a count of three.
  for (int epoch = 2; epoch <= 4; ++epoch) model.onActivity(epoch, at(0.5 * epoch));
  EXPECT_TRUE(model.dotsReplayPending());
  model.tick(at(2.4));
  EXPECT_FALSE(model.dotsReplayPending());
  // The owed cycle starts at 2.4 s, so 3.6 s is 1.2 of 2.4 s into it. It ends at 4.8 s, after
  // which the value rests at 1.
  EXPECT_NEAR(model.dotsValue(at(3.6)), 0.5, 1e-9) << "the owed cycle runs from the first one's end";
  model.tick(at(4.8));
  EXPECT_EQ(model.dotsValue(at(6)), 1) << "and no third";
  EXPECT_FALSE(model.dotsReplayPending());
}

TEST_F(FloatingControlsModelTest, following_resets_everything_and_unseen_turning_off_leaves_the_chrome) {
  auto model = scrolledAway();
  model.onScrollStart(1, at(0));
  model.onUnseen(true, at(1));
  model.onActivity(1, at(1));
  model.onActivity(2, at(1.5));
  // Ends the dots and the replay owed since 1.5 s, but not the chrome, whose run from 0 lasts
  // until 5 s.
  model.onUnseen(false, at(2));
  EXPECT_EQ(model.face(at(2)).form, FloatingChipForm::arrow) << "the chrome cycle runs on";
  EXPECT_EQ(model.dotsValue(at(2)), 0);
  EXPECT_FALSE(model.dotsReplayPending());

  model.onUnseen(true, at(3));
  model.onActivity(3, at(3));
  model.onFollowing(true, at(3.5));
  EXPECT_EQ(model.face(at(3.5)).form, FloatingChipForm::none);
  // Looks at the separate values half a second later, because the form alone would not tell a
  // stopped animation from a hidden one.
  EXPECT_EQ(model.chromeValue(at(4)), 0);
  EXPECT_EQ(model.introValue(at(4)), 0);
  EXPECT_EQ(model.dotsValue(at(4)), 0);
  model.onActivity(4, at(4));
  EXPECT_EQ(model.dotsValue(at(5)), 0) << "no dots while following";
}

TEST_F(FloatingControlsModelTest, replaced_observables_with_higher_epochs_do_not_animate) {
  auto model = scrolledAway();
  // The replace calls take over the new numbers as the starting point without treating them as
  // events. The same numbers reported afterwards are then nothing new, while gesture 41 is.
  model.replaceUserScrollEpoch(40);
  model.replaceUnseen(true);
  model.replaceUnseenEpoch(12);
  model.onScrollStart(40, at(1));
  model.onActivity(12, at(1));
  model.onUnseen(true, at(1));
  EXPECT_EQ(model.chromeValue(at(2)), 0);
  EXPECT_EQ(model.dotsValue(at(2)), 0);
  EXPECT_EQ(model.introValue(at(2)), 0);
  model.onScrollStart(41, at(3));
  EXPECT_GT(model.chromeValue(at(4)), 0) << "a newer gesture after the replacement still counts";
}

TEST_F(FloatingControlsModelTest, controls_started_away_with_unseen_activity_run_the_entrance_and_dots) {
  // Unseen activity present at the start counts as new and runs the entrance, halfway at 1.25 s,
  // and the dots, halfway at 1.2 s. The scroll epoch of 2 is only a starting point, so the chrome
  // stays down.
  TimelineFloatingControlsModel model({.following = false, .unseen = true, .unseenEpoch = 3, .userScrollEpoch = 2},
                                      at(0));
  EXPECT_NEAR(model.introValue(at(1.25)), 0.5, 1e-9);
  EXPECT_NEAR(model.dotsValue(at(1.2)), 0.5, 1e-9);
  EXPECT_EQ(model.chromeValue(at(1)), 0);
}

TEST_F(FloatingControlsModelTest, dots_rest_at_five_twelfths_in_full_colour_at_either_end_and_bounce_between) {
  for (double progress : {0.0, 1.0}) {
    for (int index = 0; index < 3; ++index) {
      auto dot = timelineActivityDot(index, 30, 15, progress);
      // The result is optional and is dereferenced below, so a missing dot has to stop the test
      // here.
      ASSERT_TRUE(dot);
      EXPECT_NEAR(dot->y, 15 * 5.0 / 12, 1e-9) << progress << " dot " << index;
      EXPECT_EQ(dot->alphaShare, 1) << progress << " dot " << index;
      EXPECT_NEAR(dot->radius, 15.0 / 24, 1e-9);
    }
  }
  // The centred square of a 30 x 15 canvas starts 7.5 in.
  EXPECT_NEAR(timelineActivityDot(0, 30, 15, 0)->x, 7.5 + 5, 1e-9);
  // The dots are laid out in the centred 15 x 15 square, at a third, a half and two thirds of its
  // width by index, so the last one is at 7.5 + 10 = 17.5.
  EXPECT_NEAR(timelineActivityDot(2, 30, 15, 0)->x, 7.5 + 10, 1e-9);
  // A third into the first bounce, dot 0 is lifted, dot 2 still rests dimmed.
  const auto lifted = timelineActivityDot(0, 15, 15, 0.07);
  const auto resting = timelineActivityDot(2, 15, 15, 0.07);
  EXPECT_LT(lifted->y, 15 * 5.0 / 12);
  EXPECT_NEAR(resting->alphaShare, 0.55, 1e-9);
  EXPECT_NEAR(resting->y, 15 * 5.0 / 12, 1e-9);
  // A width or height of zero or less leaves no square to lay the dots out in, so there is no dot
  // at all.
  for (auto [width, height] : {std::pair{0.0, 15.0}, std::pair{15.0, 0.0}, std::pair{-1.0, 4.0}}) {
    EXPECT_FALSE(timelineActivityDot(0, width, height, 0.5)) << width << " x " << height;
  }
}

TEST_F(FloatingControlsModelTest, the_glass_stadium_with_bouncing_dots_matches_its_golden) {
  EXPECT_TRUE(test::matchesGolden(goldens / "floating_controls_pill.png", 120, 44, [](cairo_t* cr) {
    paintGlassStadium(cr, KitRect{10, 8, 100, 28}, 0xFFF5F5FA, 0xFF000000, false);
    // Moves the 15 x 15 dots to the middle of the pill: their centre is at (59.5, 21.5), half a
    // pixel from the pill's own at (60, 22). The progress of 0.07 is the one checked above, with
    // dot 0 lifted and dot 2 at rest.
    cairo_translate(cr, 52, 14);
    paintTimelineActivityDots(cr, 15, 15, 0xFF3A5A8C, 0.07);
  }));
}

}  // namespace
}  // namespace vessa
