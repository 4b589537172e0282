/*
 * Exercises an unwrapped code block: row count and height, laying out rows as they are painted,
 * block width, and the mapping from points to byte offsets, words and selections. SetUp() pins the
 * fonts before a test measures anything, and codeOf() builds the text the layouts take. Painting
 * goes through paintBand(), which draws one horizontal slice on a throwaway surface.
 */
#include "state/markdown_code/code_block_layout.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "state/markdown/chat_markdown_style.h"
#include "support/pinned_fonts.h"

namespace vessa {
namespace {

MarkdownRichText codeOf(std::string text) {
  MarkdownRichText code;
  code.text = std::move(text);
  code.base = markdownCodeFont();
  code.base.size = 13;
  // Without wrapping a source line stays one row, which the row counts and height sums below rely
  // on.
  code.softWrap = false;
  return code;
}

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : "\n") + std::string("line ") + std::to_string(i);
  return text;
}

class CodeBlockLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }

  static void paintBand(CodeBlockLayout& layout, double top, double bottom) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
    cairo_t* cr = cairo_create(surface);
    // Moves the top of the band to the surface's origin, so rows far down the block land on a
    // surface only 200 pixels high.
    cairo_translate(cr, 0, -top);
    CodeBlockLayout::PaintOptions options;
    options.top = top;
    options.bottom = bottom;
    layout.paint(cr, options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

TEST_F(CodeBlockLayoutTest, every_line_is_one_row_of_the_same_height) {
  CodeBlockLayout layout(codeOf("first\n\nthird line"));
  EXPECT_EQ(layout.lineCount(), 3u);
  EXPECT_GT(layout.lineHeight(), 10);
  EXPECT_DOUBLE_EQ(layout.height(), 3 * layout.lineHeight());
  CodeBlockLayout empty(codeOf(""));
  EXPECT_EQ(empty.lineCount(), 1u);
}

TEST_F(CodeBlockLayoutTest, a_long_block_lays_out_only_the_rows_it_paints) {
  CodeBlockLayout layout(codeOf(numberedLines(100000)));
  EXPECT_EQ(layout.lineCount(), 100000u);
  EXPECT_EQ(layout.laidOutLines(), 0u);
  const double row = layout.lineHeight();
  paintBand(layout, 0, 10 * row);
  EXPECT_EQ(layout.laidOutLines(), 10u);
  // Scrolling through keeps a bounded number of rows, wherever it goes.
  for (double top = 0; top < 3000 * row; top += 10 * row) paintBand(layout, top, top + 10 * row);
  paintBand(layout, 90000 * row, 90010 * row);
  // Keeping whatever was painted would leave about 3010 rows by now: 300 bands of 10 and the jump
  // to row 90000.
  EXPECT_LE(layout.laidOutLines(), 420u);
  // The last row was never painted, yet its caret position is exact.
  EXPECT_EQ(layout.caretRect(layout.code().text.size()).y, 99999 * row);
}

TEST_F(CodeBlockLayoutTest, the_width_is_the_widest_row_measured_or_estimated) {
  std::string text = numberedLines(1000);
  const std::string longLine(300, 'w');
  CodeBlockLayout measured(codeOf("short\n" + longLine + "\nshort"));
  CodeBlockLayout estimated(codeOf(text + "\n" + longLine));
  CodeBlockLayout narrow(codeOf("short\nshort"));
  EXPECT_GT(measured.width(), 10 * narrow.width());
  // The line of 300 'w' is the widest row in both blocks, so the widths should agree; 5 percent
  // leaves room for an estimate in the block of 1001 rows.
  EXPECT_NEAR(estimated.width(), measured.width(), measured.width() * 0.05);
}

TEST_F(CodeBlockLayoutTest, points_map_to_offsets_of_their_row) {
  CodeBlockLayout layout(codeOf("alpha beta\ngamma\ndelta"));
  const double row = layout.lineHeight();
  struct Case {
    double x, y;
    std::size_t offset;
  };
  // "alpha beta" covers offsets 0 to 10, "gamma" 11 to 16 and "delta" 17 to 22, each end being the
  // offset after its last character.
  const Case cases[] = {
      {0, 0.5 * row, 0},           // start of the first row
      {0, 1.5 * row, 11},          // start of "gamma"
      {1000, 1.5 * row, 16},       // past the end of "gamma": its end, not the next row
      {-5, -20, 0},                // above the code
      {5, 10 * row, 22},           // below it: the end
  };
  for (const auto& c : cases) EXPECT_EQ(layout.offsetAt(c.x, c.y), c.offset) << c.x << "," << c.y;
  EXPECT_EQ(layout.selectedText(CodeSelection{layout.offsetAt(1000, 0.5 * row), 11}), "\n");
  // A selection may run backwards; the text still comes out in source order.
  EXPECT_EQ(layout.selectedText(CodeSelection{22, 6}), "beta\ngamma\ndelta");
}

TEST_F(CodeBlockLayoutTest, a_word_is_letters_digits_and_underscores) {
  CodeBlockLayout layout(codeOf("let my_var2 = f(x);\n\xC3\xA9t\xC3\xA9"));
  struct Case {
    std::size_t offset;
    std::string word;
  };
  // Offsets count bytes: the accented word starts at 20 and is five bytes long. A punctuation
  // character such as "=" is a word by itself.
  const Case cases[] = {{6, "my_var2"}, {4, "my_var2"}, {12, "="}, {15, "("}, {20, "\xC3\xA9t\xC3\xA9"}};
  for (const auto& c : cases) EXPECT_EQ(layout.selectedText(layout.wordAt(c.offset)), c.word) << c.offset;
}

}  // namespace
}  // namespace vessa
