/*
 * Checks which press and release pairs count as a tap that dismisses the composer: primary button
 * only, short, nearly still and not cancelled. Each case presses at (40, 40) and releases at an
 * offset after a set time.
 */
#include "state/composer/composer_dismiss_tap.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(ComposerDismissTapTest, only_a_short_still_primary_tap_dismisses) {
  struct Case {
    const char* name;
    bool primaryOnly;
    Duration held;
    double dx, dy;
    bool cancelled;
    bool dismisses;
  };
  // The straight-line distance counts, not each axis: (12, 12) is about 16.97 and passes, (12,
  // 13.5) is about 18.06 and fails. Exactly 18 already fails.
  const std::vector<Case> cases = {
      {"short tap", true, milliseconds(120), 0, 0, false, true},
      {"moved 17 pixels on a slant", true, milliseconds(120), 12, 12, false, true},
      {"dragged 18 pixels on a slant", true, milliseconds(120), 12, 13.5, false, false},
      {"dragged 18 pixels", true, milliseconds(120), 0, -18, false, false},
      {"long press", true, milliseconds(500), 0, 0, false, false},
      {"secondary button", false, milliseconds(120), 0, 0, false, false},
      {"cancelled pointer", true, milliseconds(120), 0, 0, true, false},
  };
  const MonoTime start{seconds(100)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComposerDismissTap tap;
    tap.press(c.primaryOnly, 40, 40, start);
    EXPECT_EQ(tap.release(40 + c.dx, 40 + c.dy, start + c.held, c.cancelled), c.dismisses);
    // The first release uses up the press whether or not it dismissed.
    EXPECT_FALSE(tap.release(40, 40, start + c.held, false)) << "a release without a press is nothing";
  }
}

}  // namespace
}  // namespace vessa
