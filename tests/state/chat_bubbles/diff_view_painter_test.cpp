/*
 * Checks how a diff is drawn and which rows a scrolled view needs. A golden image covers the
 * painting, while plain comparisons cover the tints, the row range for a band of heights and the
 * measured width. All tests run with the pinned test fonts.
 */
#include "state/chat_bubbles/diff_view_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/chat_bubbles/goldens";

class DiffViewPainterTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is measured or painted in
  // other fonts.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

TEST_F(DiffViewPainterTest, a_small_diff_in_both_themes) {
  // Nine rows covering each line kind, an empty row, a tab and a carriage return. The tag and the
  // entity must appear literally, which they would not if the text were parsed as markup.
  const DiffViewModel model(
      "--- a/src/config.cpp\n+++ b/src/config.cpp\n@@ -10,4 +10,5 @@ void load()\n   read(path);\n"
      "-  apply(defaults);\n+  apply(merged);\n+  log(\"<b>loaded</b> &amp;\");\n\n \ttabbed\r\n");
  const double width = 360;
  const double height = static_cast<double>(model.lineCount()) * diffRowHeight;
  EXPECT_TRUE(test::matchesGolden(goldens / "diff_view.png", static_cast<int>(width),
                                  static_cast<int>(std::ceil(2 * height)), [&](cairo_t* cr) {
                                    const DiffRowRange all{0, model.lineCount()};
                                    paintDiffRows(cr, model, all, width, diffColors(AppTheme::light(0xFF4682B4)));
                                    // Moves the origin down one diff height, so the dark copy
                                    // lands below the light one in an image twice as tall.
                                    cairo_translate(cr, 0, height);
                                    paintDiffRows(cr, model, all, width, diffColors(AppTheme::dark(0xFF4682B4)));
                                  }));
}

TEST_F(DiffViewPainterTest, added_and_removed_tints_differ_from_each_other_and_the_box) {
  for (const auto& theme : {AppTheme::light(0xFF4682B4), AppTheme::dark(0xFF4682B4)}) {
    const auto colors = diffColors(theme);
    EXPECT_NE(colors.addedTint, colors.removedTint);
    // The top byte of the colour is its alpha; below 0xFF the background shows through.
    EXPECT_LT(colors.addedTint >> 24, 0xFFu) << "translucent";
    EXPECT_LT(colors.removedTint >> 24, 0xFFu) << "translucent";
    EXPECT_NE(colors.muted, colors.text);
  }
}

TEST_F(DiffViewPainterTest, rows_between_two_heights_cover_the_band_and_stay_in_range) {
  const DiffViewModel model(std::string(100, '\n'));
  ASSERT_EQ(model.lineCount(), 100u);
  struct Case {
    double top, bottom;
    std::size_t first, last;
  };
  // The range is half open: the first row rounds down and the last rounds up, both clamped to 0
  // and 100. The 320 px cases need 19 rows, so they hold only while diffRowHeight is at least
  // 320/19 (about 16.8) and below 320/18 (about 17.8).
  const Case cases[] = {
      {0, 320, 0, 19},
      {diffRowHeight * 10, diffRowHeight * 10 + 320, 10, 29},
      {diffRowHeight * 10 + 1, diffRowHeight * 11 - 1, 10, 11},
      {-50, 5, 0, 1},
      {diffRowHeight * 95, diffRowHeight * 200, 95, 100},
      {diffRowHeight * 200, diffRowHeight * 300, 100, 100},
  };
  for (const auto& c : cases) {
    const auto rows = diffRowsBetween(model, c.top, c.bottom);
    EXPECT_EQ(rows.first, c.first) << c.top;
    EXPECT_EQ(rows.last, c.last) << c.top;
  }
}

TEST_F(DiffViewPainterTest, width_follows_the_widest_line_however_many_lines_there_are) {
  const std::string longLine = "+" + std::string(120, 'x');
  const double alone = measureDiffWidth(DiffViewModel(longLine));
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += "+short line " + std::to_string(i) + "\n";
  // The long line sits between 20,000 short ones, so measuring just the first or last lines would
  // miss it.
  EXPECT_DOUBLE_EQ(measureDiffWidth(DiffViewModel(many + longLine + "\n" + many)), alone);
  EXPECT_GT(alone, measureDiffWidth(DiffViewModel(many)));
}

}  // namespace
}  // namespace vessa
