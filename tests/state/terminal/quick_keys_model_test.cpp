/*
 * Drives a quick key row by press, release, cancel and long press, and compares what its callbacks
 * receive with what a terminal should get. The fixture's callbacks append to one list, stamped
 * with the loop's clock, so a test can check content, order and timing together. Caps are found by
 * label and then addressed by index. The ctrl latch carries over from one tap to the next, so the
 * order of taps inside a test is part of what it checks.
 */
#include "state/terminal/quick_keys_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

// What the row reported, as the panel under the terminal would write it.
struct Sent {
  std::string key;
  std::vector<std::string> modifiers;
  // True when the stroke came through onText; key then holds the literal text and modifiers stays
  // empty.
  bool text = false;
  MonoTime at;
  // The time is left out, so expected lists need no timestamps; the repeat test compares times on
  // its own.
  bool operator==(const Sent& other) const {
    return key == other.key && modifiers == other.modifiers && text == other.text;
  }
};

class QuickKeysModelTest : public test::LoopTest {
 protected:
  // The position in quickKeys() serves as the model's index, so both have to list the caps in the
  // same order.
  std::size_t capOf(const std::string& label) {
    const auto keys = quickKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const QuickKey& key) { return key.label == label; });
    EXPECT_NE(found, keys.end()) << label;
    return static_cast<std::size_t>(found - keys.begin());
  }
  void tap(const std::string& label) {
    model_.press(capOf(label));
    model_.release(capOf(label));
  }

  std::vector<Sent> sent_;
  int swaps_ = 0;
  // Declared after sent_ and swaps_, so it is destroyed before the members its callbacks write to.
  QuickKeysModel model_{{
      .onSwap = [this] { ++swaps_; },
      .onText = [this](const std::string& text) { sent_.push_back({text, {}, true, now()}); },
      .onKey = [this](const std::string& key,
                      const std::vector<std::string>& modifiers) { sent_.push_back({key, modifiers, false, now()}); },
  }};
};

TEST_F(QuickKeysModelTest, each_cap_in_its_place_writes_its_bytes) {
  // Label, what the panel writes for a tap, and whether holding repeats.
  struct Cap {
    std::string label;
    std::string bytes;
    bool repeat;
  };
  const std::vector<Cap> row = {
      {"/", "/", false},          {"tab", "\t", false},       {"\u21e7tab", "\x1b[Z", false},
      {"ctrl", "", false},        {"Enter", "\r", false},     {"\u2191", "\x1b[A", true},
      {"\u2193", "\x1b[B", true}, {"\u2190", "\x1b[D", true}, {"\u2192", "\x1b[C", true},
      {"^C", "\x03", false},      {"@", "@", false},          {"-", "-", false},
      {"|", "|", false},          {"~", "~", false},          {"home", "\x1b[H", false},
      {"end", "\x1b[F", false},   {"pgup", "\x1b[5~", true},  {"pgdn", "\x1b[6~", true},
  };
  ASSERT_EQ(model_.size(), row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    SCOPED_TRACE(row[i].label);
    EXPECT_EQ(model_.key(i).label, row[i].label);
    EXPECT_EQ(model_.key(i).repeat, row[i].repeat);
    EXPECT_EQ(model_.key(i).ctrlLatch, row[i].label == "ctrl");
    // Tapping ctrl here would arm the latch, and the next cap, Enter, would go out with a
    // modifier.
    if (model_.key(i).ctrlLatch) continue;
    sent_.clear();
    tap(row[i].label);
    ASSERT_EQ(sent_.size(), 1u);
    const auto& sent = sent_.front();
    // Text goes to the terminal as it is, while a named key must be encoded first: "up" without
    // modifiers becomes ESC [ A.
    EXPECT_EQ(sent.text ? sent.key : encodeVt(sent.key, sent.modifiers), row[i].bytes);
  }
}

TEST_F(QuickKeysModelTest, an_armed_latch_adds_one_ctrl_to_the_next_key_only) {
  tap("ctrl");
  EXPECT_EQ(model_.latch(), CtrlLatch::armed);
  tap("^C");
  EXPECT_EQ(model_.latch(), CtrlLatch::off);
  tap("^C");
  // The first stroke has ctrl from both the latch and the cap, merged into one; the second has it
  // from the cap alone.
  const std::vector<Sent> expected = {{"c", {"ctrl"}}, {"c", {"ctrl"}}};
  EXPECT_EQ(sent_, expected) << "a key that holds ctrl itself gets no second one";
}

TEST_F(QuickKeysModelTest, an_armed_slash_is_a_key_that_encodes_as_the_slash) {
  tap("/");
  tap("ctrl");
  tap("/");
  // Armed, the slash moves from onText to onKey, because the text callback has no way to carry a
  // modifier.
  const std::vector<Sent> expected = {{"/", {}, true}, {"/", {"ctrl"}, false}};
  ASSERT_EQ(sent_, expected);
  EXPECT_EQ(encodeVt(sent_[1].key, sent_[1].modifiers), "/");
}

TEST_F(QuickKeysModelTest, a_locked_latch_holds_across_keys_until_tapped_again) {
  tap("ctrl");
  tap("ctrl");
  EXPECT_EQ(model_.latch(), CtrlLatch::locked);
  tap("@");
  tap("tab");
  // The third tap takes the latch from locked to off, so the hyphen after it is plain text again.
  tap("ctrl");
  EXPECT_EQ(model_.latch(), CtrlLatch::off);
  tap("-");
  const std::vector<Sent> expected = {{"@", {"ctrl"}}, {"tab", {"ctrl"}}, {"-", {}, true}};
  EXPECT_EQ(sent_, expected);
}

TEST_F(QuickKeysModelTest, a_cancelled_touch_only_releases_and_the_swap_cap_swaps) {
  const auto enter = capOf("Enter");
  model_.press(enter);
  EXPECT_TRUE(model_.isPressed(enter));
  model_.cancel(enter);
  EXPECT_FALSE(model_.isPressed(enter));
  model_.tapSwap();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(swaps_, 1);
}

TEST_F(QuickKeysModelTest, holding_an_arrow_repeats_after_a_pause_then_steadily_until_released) {
  const auto up = capOf("\u2191");
  const MonoTime start = now();
  model_.press(up);
  model_.startRepeat(up);
  EXPECT_TRUE(model_.isPressed(up));
  advance(milliseconds(349));
  ASSERT_EQ(sent_.size(), 1u) << "one at once, none before the pause ends";
  advance(milliseconds(1));
  // Three more periods of 90 ms end exactly on the last stroke: 350 + 270 = 620.
  advance(milliseconds(90 * 3));
  model_.stopRepeat();
  // The finger lifts after the long press: no extra firing.
  model_.release(up);
  // Long enough to expose a repeat timer that outlived stopRepeat.
  advance(seconds(2));

  std::vector<Duration> offsets;
  for (const auto& stroke : sent_) {
    EXPECT_EQ(stroke, (Sent{"up", {}, false}));
    offsets.push_back(stroke.at - start);
  }
  const std::vector<Duration> expected = {milliseconds(0), milliseconds(350), milliseconds(440), milliseconds(530),
                                          milliseconds(620)};
  EXPECT_EQ(offsets, expected);
  EXPECT_FALSE(model_.isPressed(up));
}

TEST_F(QuickKeysModelTest, caps_that_do_not_repeat_ignore_a_long_press_and_fire_once_on_release) {
  const auto home = capOf("home");
  model_.press(home);
  model_.startRepeat(home);
  advance(seconds(1));
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(model_.repeating());
  model_.release(home);
  advance(seconds(1));
  const std::vector<Sent> expected = {{"home", {}, false}};
  EXPECT_EQ(sent_, expected);
}

TEST_F(QuickKeysModelTest, a_cancelled_long_press_stops_at_once_and_its_release_sends_nothing) {
  const auto pageDown = capOf("pgdn");
  model_.press(pageDown);
  model_.startRepeat(pageDown);
  advance(milliseconds(400));
  // One stroke at 0 and one at 350 ms; the next would be due at 440, after the cancel at 400.
  ASSERT_EQ(sent_.size(), 2u);
  model_.cancel(pageDown);
  EXPECT_FALSE(model_.isPressed(pageDown));
  model_.release(pageDown);
  advance(seconds(2));
  EXPECT_EQ(sent_.size(), 2u);
  // The next touch is a plain tap again.
  tap("pgdn");
  EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(QuickKeysModelTest, an_armed_latch_is_spent_by_the_first_repeat_only) {
  tap("ctrl");
  const auto up = capOf("\u2191");
  model_.press(up);
  model_.startRepeat(up);
  advance(milliseconds(350));
  // Release ends the repeat here without a call to stopRepeat, and adds no third stroke.
  model_.release(up);
  const std::vector<Sent> expected = {{"up", {"ctrl"}}, {"up", {}}};
  EXPECT_EQ(sent_, expected);
  EXPECT_EQ(model_.latch(), CtrlLatch::off);
}

}  // namespace
}  // namespace vessa
