/*
 * Paints the voice input button in each phase and compares the result with stored images, one per
 * combination of phase, pulse and brightness. Fonts are pinned before each test, and the colours
 * come from a theme built from one fixed seed.
 */
#include "state/voice_input/voice_input_button_painter.h"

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

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/voice_input/goldens";

class VoiceInputButtonPainterTest : public ::testing::Test {
 protected:
  // Without pinned fonts the images could differ between machines; a failure here ends the test
  // before it draws.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

TEST_F(VoiceInputButtonPainterTest, each_state_has_its_face) {
  struct Case {
    std::string name;
    VoiceInputPhase phase;
    double pulse;
    Brightness brightness;
  };
  // Recording appears at two pulse values because its face changes with the pulse.
  const std::vector<Case> cases = {
      {"idle_light", VoiceInputPhase::idle, 0, Brightness::light},
      {"idle_dark", VoiceInputPhase::idle, 0, Brightness::dark},
      {"starting_light", VoiceInputPhase::starting, 0, Brightness::light},
      {"recording_light_phase_0", VoiceInputPhase::recording, 0, Brightness::light},
      {"recording_light_phase_0_25", VoiceInputPhase::recording, 0.25, Brightness::light},
      {"cancel_armed_light", VoiceInputPhase::cancelArmed, 0, Brightness::light},
      {"stopping_dark", VoiceInputPhase::stopping, 0.5, Brightness::dark},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const AppTheme theme = test.brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    // Twice the logical size, as on a 2x screen.
    EXPECT_TRUE(test::matchesGolden(goldens / ("voice_button_" + test.name + ".png"), 80, [&](cairo_t* cr) {
      // The image is 80 pixels wide, so at this scale the button has 40 logical units to draw in.
      cairo_scale(cr, 2, 2);
      paintVoiceInputButton(cr, test.phase, test.pulse, theme.colorScheme);
    }));
  }
}

}  // namespace
}  // namespace vessa
