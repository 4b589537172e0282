/*
 * Drives ComposerFocus through a fake field with a hand-operated frame queue and a test clock.
 * Focus requests go from ComposerFocus to the field, and a change of focus comes back through
 * onChange to focusChanged. Retries tied to frames run only in paintFrame and timed ones only in
 * advance, so a test can let one kind run out while the other stands still.
 */
#include "state/composer/composer_focus.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

// A field whose focus something else can take, on a window whose frames the
// test paints one at a time.
class FieldOnFrames : public ComposerFocusField {
 public:
  bool hasFocus() const override { return focused; }
  // Disengaging also gives up the focus, while engaging leaves it to a later requestFocus.
  void setEngaged(bool on) override {
    engaged = on;
    if (!on) takeFocus(false);
  }
  void requestFocus() override {
    // Counted before the check, so refused tries count too; the limit of twenty-one is measured
    // with this.
    ++requests;
    if (engaged && !blocked) takeFocus(true);
  }
  void dropFocus() override {
    keyboardHidden = true;
    takeFocus(false);
  }
  void afterNextFrame(std::function<void()> step) override { frameSteps.push_back(std::move(step)); }

  void paintFrame() {
    // Taken out of the queue first, because a step may queue another one: that one belongs to the
    // next frame and would disturb the loop if added to the same vector.
    auto steps = std::move(frameSteps);
    frameSteps.clear();
    for (auto& step : steps) step();
  }
  // A pane animating in takes the focus, and keeps it from the field while
  // `blocked`.
  void steal() { takeFocus(false); }
  void takeFocus(bool on) {
    if (focused == on) return;
    // Set before the callback, which may ask hasFocus for the new state.
    focused = on;
    if (onChange) onChange();
  }

  bool focused = false;
  bool engaged = false;
  bool blocked = false;
  bool keyboardHidden = false;
  int requests = 0;
  std::vector<std::function<void()>> frameSteps;
  std::function<void()> onChange;
};

class ComposerFocusTest : public test::LoopTest {
 protected:
  ComposerFocusTest() {
    field_.onChange = [this] { focus_.focusChanged(); };
  }

  FieldOnFrames field_;
  ComposerFocus focus_{field_};
};

TEST_F(ComposerFocusTest, nothing_engages_the_field_until_asked_and_a_tap_focuses_it_at_once) {
  field_.requestFocus();
  advance(seconds(1));
  EXPECT_FALSE(field_.focused);
  EXPECT_FALSE(focus_.engaged());

  focus_.enableUserFocus();
  EXPECT_TRUE(field_.engaged);
  EXPECT_TRUE(field_.focused);
}

TEST_F(ComposerFocusTest, a_held_request_survives_a_theft_within_450_ms_and_not_after) {
  struct Case {
    const char* name;
    Duration theftAt;
    Duration blockedFor;
    bool focusedAtEnd;
  };
  // In the second case the field opens at the first frame at or past 350 ms, which is 22 * 16 =
  // 352, so 22 frames have been refused and about 362 ms of the hold are gone. In the third the
  // theft comes at 460 ms, after the 450 ms hold.
  const std::vector<Case> cases = {
      {"stolen at once, back on the next frame", milliseconds(0), milliseconds(0), true},
      {"held off past every frame retry, taken back by a nudge", milliseconds(10), milliseconds(350), true},
      {"stolen after the hold ended", milliseconds(460), milliseconds(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOnFrames field;
    ComposerFocus focus(field);
    field.onChange = [&] { focus.focusChanged(); };
    focus.enableUserFocus(/*hold=*/true);
    ASSERT_TRUE(field.focused);
    advance(c.theftAt);
    // Blocked before the theft, since the controller hears of it inside steal and could ask for
    // the focus back right there.
    field.blocked = c.blockedFor > Duration(0);
    field.steal();
    // Frames come every 16 ms; the frame retries run out while blocked.
    for (Duration passed{0}; passed < seconds(1); passed += milliseconds(16)) {
      if (passed >= c.blockedFor) field.blocked = false;
      field.paintFrame();
      advance(milliseconds(16));
    }
    EXPECT_EQ(field.focused, c.focusedAtEnd);
    EXPECT_EQ(focus.engaged(), c.focusedAtEnd);
  }
}

TEST_F(ComposerFocusTest, a_request_tries_on_at_most_twenty_one_frames_and_a_plain_theft_disengages) {
  focus_.enableUserFocus(/*hold=*/true);
  field_.blocked = true;
  field_.steal();
  const int before = field_.requests;
  // The clock stands still here, so no timed nudge adds to the count.
  for (int frame = 0; frame < 40; ++frame) field_.paintFrame();
  EXPECT_EQ(field_.requests - before, 21);

  field_.blocked = false;
  advance(seconds(1));
  focus_.enableUserFocus();
  ASSERT_TRUE(field_.focused);
  field_.steal();
  EXPECT_FALSE(focus_.engaged()) << "the user moved on: the field is read-only again";
}

TEST_F(ComposerFocusTest, a_file_picker_keeps_the_field_engaged_and_the_focus_comes_back_after_it) {
  focus_.enableUserFocus();
  focus_.setPickerOpen(true);
  field_.steal();
  EXPECT_TRUE(focus_.engaged());
  focus_.setPickerOpen(false);
  focus_.refocusAfterPicker();
  EXPECT_FALSE(field_.focused);
  field_.paintFrame();
  EXPECT_TRUE(field_.focused);
}

TEST_F(ComposerFocusTest, a_dismissal_or_another_sessions_text_leaves_it_read_only_until_the_next_tap) {
  for (const bool dismiss : {true, false}) {
    SCOPED_TRACE(dismiss ? "dismiss" : "reset");
    focus_.enableUserFocus(/*hold=*/true);
    ASSERT_TRUE(field_.focused);
    field_.keyboardHidden = false;
    if (dismiss) {
      focus_.dismiss();
      EXPECT_TRUE(field_.keyboardHidden);
    } else {
      focus_.reset();
    }
    // Runs both the clock and a frame after the hold begun above, so a nudge or retry still alive
    // would show.
    advance(seconds(1));
    field_.paintFrame();
    EXPECT_FALSE(field_.focused);
    EXPECT_FALSE(field_.engaged);
    field_.requestFocus();
    EXPECT_FALSE(field_.focused) << "read-only fields take no focus";
  }
}

TEST_F(ComposerFocusTest, nothing_runs_after_disposal) {
  focus_.enableUserFocus(/*hold=*/true);
  field_.steal();
  focus_.dispose();
  const int requests = field_.requests;
  // Steps queued before the disposal still run here and must ask for nothing.
  field_.paintFrame();
  advance(seconds(1));
  EXPECT_EQ(field_.requests, requests);
}

}  // namespace
}  // namespace vessa
