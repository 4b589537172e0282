/*
 * Runs the pill's look through a table: three access states must yield a label, eye, tooltip and
 * tone, while `unavailable` must yield no look.
 */
#include "state/virtual_display/screen_access_pill_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

TEST(ScreenAccessPillModel, each_state_gives_its_eye_tooltip_and_colour) {
  const auto texts = lookupAppLocalizations(AppLocale{"en"});
  using S = HostScreenAccessState;
  using T = ScreenAccessPillTone;
  struct Case {
    S state;
    bool eyeOpen;
    const char* tooltip;
    T tone;
  };
  const Case cases[] = {
      {S::granted, true, "This session can see the screen. Select to change", T::muted},
      {S::available, false, "This session can't see the screen. Select to change", T::muted},
      {S::appPermissionMissing, false, "Vessa Link needs system permission. Select to change", T::warning},
  };
  for (const auto& c : cases) {
    // The tooltip differs in the three rows, so it tells which one failed.
    SCOPED_TRACE(c.tooltip);
    const auto look = screenAccessPillLook(c.state, *texts);
    // The checks below dereference the result, so an empty one has to end the test here.
    ASSERT_TRUE(look);
    EXPECT_EQ(look->label, "Screen");
    EXPECT_EQ(look->eyeOpen, c.eyeOpen);
    EXPECT_EQ(look->tooltip, c.tooltip);
    EXPECT_EQ(look->tone, c.tone);
  }
  EXPECT_FALSE(screenAccessPillLook(S::unavailable, *texts)) << "an unavailable host shows no pill";
}

}  // namespace
}  // namespace vessa
