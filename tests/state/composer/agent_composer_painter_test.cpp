/*
 * Checks the composer's painting against stored images and its look transition against worked
 * numbers. The first test paints the bubble, then the send button, onto one cairo context for four
 * combinations of focus, send state, radius and brightness, and compares each with its golden. The
 * second feeds one ComposerBubbleTransition a series of targets and times. That object remembers
 * what it last showed, so its calls have to stay in time order.
 */
#include "state/composer/agent_composer_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/composer/goldens";

TEST(AgentComposerPainterTest, each_field_state_has_its_box_and_send_button) {
  ASSERT_TRUE(test::pinTestFonts());
  struct Case {
    std::string name;
    bool focused;
    bool sendActive;
    double radius;
    Brightness brightness;
  };
  const std::vector<Case> cases = {
      {"unfocused_empty_light", false, false, 20, Brightness::light},
      {"focused_with_text_light", true, true, 20, Brightness::light},
      {"focused_empty_wide_light", true, false, 12, Brightness::light},
      {"unfocused_with_text_dark", false, true, 12, Brightness::dark},
  };
  constexpr int kWidth = 320, kHeight = 72;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const AppTheme theme = test.brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    const auto& colors = theme.colorScheme;
    EXPECT_TRUE(test::matchesGolden(goldens / ("composer_field_" + test.name + ".png"), kWidth, kHeight,
                                    [&](cairo_t* cr) {
                                      // The box is inset by this room on all four sides, so the
                                      // shadow has space inside the image instead of being cut off
                                      // at its edge.
                                      const double room = kComposerShadowRoom;
                                      const KitRect box{room, room, kWidth - 2 * room, kHeight - 2 * room};
                                      paintComposerBubble(cr, box, {test.focused ? 1.0 : 0.0, test.radius}, colors);
                                      // The button is painted from the origin, so the origin moves
                                      // to the box's top right corner, one padding in from both
                                      // edges. The shift is not undone, which works because the
                                      // button is painted last.
                                      cairo_translate(cr, box.x + box.width - kComposerPadding - kComposerSendButtonSize,
                                                      box.y + kComposerPadding);
                                      paintComposerSendButton(cr, composerSendFill(test.sendActive, colors),
                                                              test.sendActive, colors);
                                    }));
  }
}

TEST(AgentComposerPainterTest, the_box_eases_into_a_new_look_over_150_ms_from_where_it_shows) {
  const MonoTime start{seconds(10)};
  ComposerBubbleTransition transition;
  const ComposerBubbleLook unfocused{0, 20}, focused{1, 12};
  EXPECT_EQ(transition.at(unfocused, start), unfocused) << "the first look shows at once";
  EXPECT_FALSE(transition.moving(start));

  // Asking for a new target starts the move at that moment with no progress made, so the old look
  // still comes back.
  EXPECT_EQ(transition.at(focused, start), unfocused);
  // Half of 150 ms gives 1 - 0.5^3 = 0.875. Focus goes from 0 to 0.875, and the radius from 20 to
  // 20 - 8 * 0.875 = 13.
  const ComposerBubbleLook halfway = transition.at(focused, start + milliseconds(75));
  EXPECT_NEAR(halfway.focus, 0.875, 1e-9) << "ease-out cubic: most of the way by half the time";
  EXPECT_NEAR(halfway.radius, 13, 1e-9);
  EXPECT_TRUE(transition.moving(start + milliseconds(75)));

  // The way back gets a full 150 ms of its own from here, so it ends at 75 + 150 = 225 ms.
  const ComposerBubbleLook back = transition.at(unfocused, start + milliseconds(75));
  EXPECT_EQ(back, halfway) << "a change midway starts from what shows";
  EXPECT_EQ(transition.at(unfocused, start + milliseconds(225)), unfocused);
  EXPECT_FALSE(transition.moving(start + milliseconds(225)));
}

}  // namespace
}  // namespace vessa
