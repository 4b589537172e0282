/*
 * Checks the texts, switch and button states of the sessions detail pane, which are computed in
 * one call from plain inputs. Each test sets just the inputs it is about and leaves the others at
 * their defaults. Every call goes through modelOf, which fixes the current time so that the ages
 * in the texts are repeatable.
 */
#include "state/settings_pane/sessions_detail_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Cleanup times in the tests are written as offsets back from this instant, never from the real
// clock.
const Instant kNow = Instant::fromSecondsSinceEpoch(1767225600, true);

// Takes the inputs by value and overwrites now, so a time set by a caller would have no effect.
SessionsDetailModel modelOf(SessionsDetailInputs inputs) {
  inputs.now = kNow;
  return sessionsDetailModel(*test::english, inputs);
}

TEST(SessionsDetailModel, the_hidden_count_and_unhide_all_show_only_while_hidden_sessions_are_revealed) {
  struct Case {
    bool revealed;
    std::int64_t count;
    std::string text;
    bool unhideEnabled;
  };
  // With the switch off, the count of 3 is ignored: no text and no unhide. With it on, 0 gets a
  // sentence of its own and leaves the button disabled, and 1 takes the singular.
  const std::vector<Case> cases{
      {false, 3, "", false},
      {true, 0, "Nothing is hidden right now", false},
      {true, 1, "1 hidden session", true},
      {true, 12, "12 hidden sessions", true},
  };
  for (const auto& c : cases) {
    const auto model = modelOf({.hiddenRevealed = c.revealed, .hiddenCount = c.count});
    SCOPED_TRACE(testing::Message() << "revealed " << c.revealed << ", " << c.count << " hidden");
    EXPECT_EQ(model.revealSwitchOn, c.revealed);
    EXPECT_EQ(model.hiddenCountShown, c.revealed);
    EXPECT_EQ(model.hiddenCountText, c.text);
    EXPECT_EQ(model.unhideAllEnabled, c.unhideEnabled);
  }
}

TEST(SessionsDetailModel, the_last_cleanup_line_names_its_count_and_age) {
  struct Case {
    SessionReapStatus status;
    std::string text;
  };
  // The line depends on lastReapAt: without it, even a running reap reads as no cleanup yet. Ages
  // are rounded down to whole units but start at one minute, so 20 seconds reads "1m ago" and 50
  // hours, two days and two hours, reads "2d ago".
  const std::vector<Case> cases{
      {{}, "No sessions cleaned up yet."},
      {{.running = true}, "No sessions cleaned up yet."},
      {{.lastReapAt = kNow - std::chrono::seconds(20), .lastReapedCount = 1}, "Last cleanup: 1 session · 1m ago"},
      {{.lastReapAt = kNow - std::chrono::minutes(5), .lastReapedCount = 0}, "Last cleanup: 0 sessions · 5m ago"},
      {{.lastReapAt = kNow - std::chrono::hours(3), .lastReapedCount = 4}, "Last cleanup: 4 sessions · 3h ago"},
      // A run that some host answered but whose count was never recorded.
      {{.lastReapAt = kNow - std::chrono::hours(50)}, "Last cleanup: 0 sessions · 2d ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modelOf({.reap = c.status}).lastCleanupText, c.text);
  }
}

TEST(SessionsDetailModel, clean_up_now_waits_for_the_check_and_for_a_running_reap) {
  struct Case {
    bool checking;
    bool running;
    std::string label;
    bool enabled;
  };
  // Either flag disables the button, but only checking changes the label. With both set, the
  // checking label wins.
  const std::vector<Case> cases{
      {false, false, "Clean up now", true},
      {true, false, "Checking…", false},
      {false, true, "Clean up now", false},
      {true, true, "Checking…", false},
  };
  for (const auto& c : cases) {
    const auto model = modelOf({.reap = {.running = c.running}, .checking = c.checking});
    SCOPED_TRACE(testing::Message() << "checking " << c.checking << ", running " << c.running);
    EXPECT_EQ(model.cleanUpLabel, c.label);
    EXPECT_EQ(model.cleanUpEnabled, c.enabled);
  }
}

}  // namespace
}  // namespace vessa
