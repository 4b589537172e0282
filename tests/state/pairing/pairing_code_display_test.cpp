/*
 * Runs a table of display states through the view function at one fixed moment and compares the
 * whole view, so a field that a case leaves out must keep its default.
 */
#include "state/pairing/pairing_code_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/english_texts.h"

namespace vessa {
namespace {

constexpr char kCaption[] = "On that computer: open Vessa Link and enter this code. No email code needed.";

TEST(PairingCodeDisplayTest, the_view_shows_progress_an_error_or_the_code_with_its_countdown) {
  const Instant now = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  // Places the expiry relative to the fixed moment; a negative duration gives a code that has
  // already run out.
  const auto code = [&](Duration left) { return PairingCode{"482913", now + left}; };
  struct Case {
    const char* name;
    PairingCodeDisplayState state;
    PairingCodeDisplayView view;
  };
  // Precedence shows in the pairs: busy gives progress only without a code, and a failure wins
  // over a code still held. Time is cut to whole seconds, so 59,999 ms reads 0:59, and 23 h 59 min
  // 59 s reads 23 * 60 + 59 = 1439 minutes. Zero time left still counts as valid; one microsecond
  // less is expired.
  const Case cases[] = {
      {"the first code on its way", {.busy = true}, {.progress = true}},
      {"nothing issued yet", {}, {}},
      {"a failure hides the code held from before",
       {.code = code(seconds(90)), .failed = true},
       {.error = "Couldn't create a pairing code. Try again."}},
      {"a new code on its way keeps the old one shown",
       {.code = code(seconds(90)), .busy = true},
       {.code = "482913", .expiry = "Expires in 1:30"}},
      {"seconds below ten get a leading zero", {.code = code(seconds(65))}, {.code = "482913", .expiry = "Expires in 1:05"}},
      {"a part of a second does not count", {.code = code(milliseconds(59'999))},
       {.code = "482913", .expiry = "Expires in 0:59"}},
      {"minutes are not folded into hours", {.code = code(hours(23) + minutes(59) + seconds(59))},
       {.code = "482913", .expiry = "Expires in 1439:59"}},
      {"at the expiry itself the code still counts", {.code = code(Duration::zero())},
       {.code = "482913", .expiry = "Expires in 0:00"}},
      {"past it, the code is dimmed", {.code = code(-microseconds(1))},
       {.code = "482913", .expired = true, .expiry = "This code expired."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The caption is expected in each state, even beside an error, so it is added here and not in
    // the table.
    auto expected = c.view;
    expected.caption = kCaption;
    EXPECT_EQ(pairingCodeDisplayView(c.state, now, *test::english), expected);
  }
}

}  // namespace
}  // namespace vessa
