/*
 * Checks the colours, weight and width of the layout chips, then paints four of them into one
 * golden image per brightness. A chip's width is measured from its label first, and the painter is
 * then given that width, so the two must agree on font, weight and icon. The tests pin the fonts
 * beforehand because both results depend on them.
 */
#include "state/frame/razu_layout_chip_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/frame/goldens";
const std::string kFont = "DejaVu Sans";

class RazuLayoutChipPainterTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no width or image is compared with
  // an unpinned font.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

TEST_F(RazuLayoutChipPainterTest, a_selected_chip_is_filled_in_the_primary_colour_and_bolder) {
  const auto scheme = AppTheme::light(0xFF4682B4).colorScheme;
  EXPECT_EQ(razuLayoutChipLook(true, scheme),
            (RazuLayoutChipLook{scheme.primary, 1, scheme.primary, 1, scheme.onPrimary, 700}));
  EXPECT_EQ(razuLayoutChipLook(false, scheme),
            (RazuLayoutChipLook{scheme.surface, 0.78, scheme.outline, 0.4, scheme.primary, 600}));
  // The icon and its gap add 24 to the label's 14 either side.
  const double plain = razuLayoutChipWidth("Both", false, false, kFont);
  // The padding alone takes 2 * 14 = 28, so a greater width proves that the label was measured
  // too.
  EXPECT_GT(plain, 28);
  EXPECT_EQ(razuLayoutChipWidth("Both", true, false, kFont), plain + 24);
}

TEST_F(RazuLayoutChipPainterTest, chips_selected_plain_with_an_icon_and_cut_in_light_and_dark) {
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    const auto& scheme = theme.colorScheme;
    const auto golden =
        goldens / (brightness == Brightness::dark ? "razu_layout_chips_dark.png" : "razu_layout_chips_light.png");
    EXPECT_TRUE(test::matchesGolden(golden, 200, [&](cairo_t* cr) {
      setSourceArgb(cr, scheme.surfaceContainerLow);
      cairo_paint(cr);
      struct Chip {
        std::string label;
        std::optional<KitIcon> icon;
        bool selected;
        double width;
      };
      // The width gets the same selected flag as the look: a selected label is drawn at weight 700
      // instead of 600 and may need more room.
      const Chip chips[] = {
          {"Both", std::nullopt, true, razuLayoutChipWidth("Both", false, true, kFont)},
          {"Detail focus", KitIcon::viewSidebar, false, razuLayoutChipWidth("Detail focus", true, false, kFont)},
          {"List focus", KitIcon::viewList, true, razuLayoutChipWidth("List focus", true, true, kFont)},
          // Too narrow for its label: cut with an ellipsis inside the pill.
          {"Detail focus", KitIcon::viewSidebar, false, 100},
      };
      double y = 8;
      for (const auto& chip : chips) {
        cairo_save(cr);
        cairo_translate(cr, 8, y);
        paintRazuLayoutChip(cr, chip.width, chip.label, chip.icon, razuLayoutChipLook(chip.selected, scheme), kFont);
        cairo_restore(cr);
        // The step is the chip height plus a gap of 10, so the chips stay apart if the height
        // constant changes.
        y += kRazuLayoutChipHeight + 10;
      }
    }));
  }
}

}  // namespace
}  // namespace vessa
