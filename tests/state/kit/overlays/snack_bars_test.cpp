/*
 * Checks the snack bar slot, which holds at most one current bar, and the helpers that post to it,
 * style it, shorten its text, judge drags and place it. Posting replaces the current bar and tells
 * the hosts at once, while changes in the host stack are reported only when the loop runs. The
 * slot tests therefore move a test clock or drain the loop between steps. The style, preview, drag
 * and placement checks need neither.
 */
#include "state/kit/overlays/snack_bars.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

// A host that records what it was told.
struct RecordingHost final : SnackBarHost {
  // Counted apart from the stack changes because the two arrive at different moments: this one
  // during the post, the other on a later turn of the loop.
  int slotChanges = 0;
  int stackChanges = 0;
  void onSlotChanged() override { ++slotChanges; }
  void onHostStackChanged() override { ++stackChanges; }
};

class SnackBarSlotTest : public test::LoopTest {
 protected:
  // As a member of the derived fixture it is built after the loop test base and destroyed before
  // it.
  SnackBarSlot slot;
};

TEST_F(SnackBarSlotTest, a_new_bar_replaces_the_shown_one_and_the_old_one_counts_as_dismissed) {
  std::vector<std::string> dismissed;
  AppSnackBars::showInfo(slot, "first", {.onDismissed = [&] { dismissed.push_back("first"); }});
  advance(seconds(5));
  AppSnackBars::showInfo(slot, "second", {.onDismissed = [&] { dismissed.push_back("second"); }});
  // The first callback has already run inside the second post, with no time passing in between.
  EXPECT_EQ(dismissed, std::vector<std::string>{"first"});
  ASSERT_NE(slot.current(), nullptr);
  EXPECT_EQ(slot.current()->message, "second");
  // 6 s after the latest post, not after the first.
  advance(seconds(5));
  EXPECT_NE(slot.current(), nullptr);
  // Now 11 s after the first post and 6 s after the second. The check just before stood at 10 s,
  // when a timer left over from the first bar would already have fired.
  advance(seconds(1));
  EXPECT_EQ(slot.current(), nullptr);
  EXPECT_EQ(dismissed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SnackBarSlotTest, a_persistent_bar_stays_until_dismissed) {
  AppSnackBars::showWarning(slot, "offline", {.actionLabel = "Retry", .onAction = [] {}, .persistent = true});
  // Far beyond the 6 s after which an ordinary bar goes away.
  advance(minutes(10));
  ASSERT_NE(slot.current(), nullptr);
  slot.dismiss();
  EXPECT_EQ(slot.current(), nullptr);
}

TEST_F(SnackBarSlotTest, a_dismissed_callback_that_posts_again_is_not_fired_twice) {
  int fired = 0;
  AppSnackBars::showInfo(slot, "a", {.onDismissed = [&] {
                                       ++fired;
                                       AppSnackBars::showSuccess(slot, "b");
                                     }});
  // The callback posts "b" while "a" is still being dismissed. The slot must let go of "a" before
  // calling back, otherwise the new bar would be cleared or the same callback would run again.
  slot.dismiss();
  EXPECT_EQ(fired, 1);
  ASSERT_NE(slot.current(), nullptr);
  EXPECT_EQ(slot.current()->message, "b");
  slot.dismiss();
  EXPECT_EQ(fired, 1);
}

TEST_F(SnackBarSlotTest, only_the_host_registered_last_is_topmost_and_hosts_hear_of_the_stack_after_the_frame) {
  RecordingHost window, sheet;
  slot.registerHost(window);
  slot.registerHost(sheet);
  EXPECT_TRUE(slot.isTopmost(sheet));
  EXPECT_FALSE(slot.isTopmost(window));
  EXPECT_EQ(window.stackChanges, 0) << "not inside the registration";
  // Stack notifications are held back until the loop runs, which is why the two registrations
  // above end in one call per host.
  runUntilIdle();
  EXPECT_EQ(window.stackChanges, 1) << "two registrations, one notification";
  EXPECT_EQ(sheet.stackChanges, 1);
  AppSnackBars::showError(slot, "failed");
  EXPECT_EQ(window.slotChanges, 1);
  EXPECT_EQ(sheet.slotChanges, 1);
  slot.unregisterHost(sheet);
  EXPECT_TRUE(slot.isTopmost(window));
  runUntilIdle();
  EXPECT_EQ(window.stackChanges, 2);
  // The sheet left before the loop ran, so its count stays at 1 while the window hears of the
  // change.
  EXPECT_EQ(sheet.stackChanges, 1);
  // The hosts are locals and the slot is a fixture member that outlives them, so both must be
  // unregistered before this scope ends.
  slot.unregisterHost(window);
}

TEST(SnackBarStyle, each_kind_has_its_icon_colours_and_pulse) {
  const auto theme = AppTheme::light(0xFF4682B4);
  const auto& scheme = theme.colorScheme;
  const auto& status = theme.statusColors;
  struct Case {
    SnackBarKind kind;
    SnackBarStyle style;
  };
  // Info uses the inverse surface pair, success and warning the status colours, and error the
  // scheme's own error pair. The pulse grows with severity, from none to heavy.
  for (const auto& c : {Case{SnackBarKind::info, {KitIcon::info, scheme.inverseSurface, scheme.onInverseSurface,
                                                  HapticLevel::none}},
                        Case{SnackBarKind::success,
                             {KitIcon::checkCircle, status.success, status.onSuccess, HapticLevel::light}},
                        Case{SnackBarKind::warning,
                             {KitIcon::warning, status.warning, status.onWarning, HapticLevel::medium}},
                        Case{SnackBarKind::error, {KitIcon::error, scheme.error, scheme.onError, HapticLevel::heavy}}}) {
    EXPECT_EQ(snackBarStyle(c.kind, theme), c.style) << static_cast<int>(c.kind);
  }
}

TEST(QuotedPreview, collapses_white_space_and_shortens_to_twenty_graphemes_each_side) {
  struct Case {
    std::string text, preview;
  };
  const std::string fortyFive = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  // 45 characters become the first 20, an ellipsis and the last 20, while 44 are still shown
  // whole. The last case has 48 code points but only 44 graphemes, so counting anything smaller
  // than graphemes would shorten it.
  for (const auto& c : {Case{"  \n\t ", "\"\""}, Case{" a \n\n b ", "\"a b\""},
                        Case{fortyFive, "\"abcdefghijklmnopqrst…z0123456789ABCDEFGHI\""},
                        Case{fortyFive.substr(0, 44), "\"" + fortyFive.substr(0, 44) + "\""},
                        // e and a combining acute accent are one character.
                        Case{std::string(40, 'x') + "e\u0301e\u0301e\u0301e\u0301",
                             "\"" + std::string(40, 'x') + "e\u0301e\u0301e\u0301e\u0301\""}}) {
    EXPECT_EQ(quotedPreview(c.text), c.preview) << c.text;
  }
}

TEST_F(SnackBarSlotTest, a_copied_secret_shows_only_its_label) {
  // The final argument marks the text as secret and keeps it out of the message. Without it the
  // quoted preview is appended, as the second call shows.
  AppSnackBars::showCopied(slot, "Copied token", "sk-abcdef", true);
  EXPECT_EQ(slot.current()->message, "Copied token");
  AppSnackBars::showCopied(slot, "Copied", "path/to/file");
  EXPECT_EQ(slot.current()->message, "Copied \"path/to/file\"");
}

TEST(SnackBarDrag, a_drag_of_28_or_a_fling_of_500_dismisses_towards_it) {
  SnackBarDrag drag;
  EXPECT_EQ(drag.update(20), std::nullopt);
  // Updates add up: 20 + 8 reaches the limit of 28 exactly, and that is enough.
  EXPECT_EQ(drag.update(8), DismissDirection::down);
  SnackBarDrag flick;
  flick.update(-5);
  // A drag of 5 is far too short by itself, so the speed alone decides. Negative values point up.
  EXPECT_EQ(flick.end(-500), DismissDirection::up);
  SnackBarDrag slow;
  slow.update(-20);
  EXPECT_EQ(slow.end(-100), std::nullopt);
  EXPECT_EQ(slow.offset, 0) << "the bar returns to its place";
}

TEST(SnackBarPlacement, hangs_below_the_window_safe_top_or_the_hosts_padding_and_follows_moves_of_half_a_pixel) {
  struct Case {
    double padding, safeTop;
    std::optional<double> hostTop;
    double line;
  };
  // The line is the window's safe top less the host's own top, but never less than the padding: 40
  // - 30 = 10, while 40 - 100 falls back to 0 or 12. Without a measured host top the padding is
  // used alone.
  for (auto c : {Case{0, 40, 0.0, 40}, Case{0, 40, 30.0, 10}, Case{0, 40, 100.0, 0}, Case{12, 40, 100.0, 12},
                 Case{12, 40, std::nullopt, 12}}) {
    EXPECT_EQ(snackBarTopLine(c.padding, c.safeTop, c.hostTop), c.line) << c.padding << " " << c.safeTop;
  }
  EXPECT_FALSE(snackBarHostMoved(10.0, 10.4));
  EXPECT_TRUE(snackBarHostMoved(10.0, 10.5));
  EXPECT_TRUE(snackBarHostMoved(10.0, 9.5));
  EXPECT_FALSE(snackBarHostMoved(std::nullopt, 10.0)) << "nothing measured yet";
  EXPECT_FALSE(snackBarHostMoved(10.0, std::nullopt));
}

}  // namespace
}  // namespace vessa
