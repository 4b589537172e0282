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

const std::filesystem::path goldens = VESSA_TESTS_DIR "/state/composer/goldens";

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
                                      const double room = kComposerShadowRoom;
                                      const KitRect box{room, room, kWidth - 2 * room, kHeight - 2 * room};
                                      paintComposerBubble(cr, box, test.radius, test.focused, colors);
                                      cairo_translate(cr, box.x + box.width - kComposerPadding - kComposerSendButtonSize,
                                                      box.y + kComposerPadding);
                                      paintComposerSendButton(cr, composerSendFill(test.sendActive, colors),
                                                              test.sendActive, colors);
                                    }));
  }
}

}  // namespace
}  // namespace vessa
