/*
 * Typesets TeX strings and checks the resulting box tree by comparing positions and sizes, not by
 * fixed numbers, so that most tests state a rule of layout and not a font's measurements. The
 * tests reach into the tree by child index, and therefore also fix the order in which the layout
 * emits its parts. Offsets are relative to the parent box and y grows downwards, so a negative y
 * is above the baseline. One golden image at the end covers what the comparisons leave out.
 */
#include "state/markdown_math/tex_layout.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/markdown_math/goldens";

class TexLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

// Typesets at size 20 and always returns a formula. On an error it records a failure that does not
// stop the test and falls back to the empty string, which the parser accepts, so callers can use
// the result without a check.
TexFormula typeset(const char* tex, TexMathStyle style = TexMathStyle::text) {
  TexTypesetOptions options;
  options.style = style;
  options.size = 20;
  options.textFamily = "DejaVu Serif";
  TexTypesetResult result = TexFormula::typeset(tex, options);
  if (!result.formula) ADD_FAILURE() << tex << ": " << result.error.message;
  return result.formula ? std::move(*result.formula) : TexFormula::typeset("", options).formula.value();
}

// Every box of a tree with its offset from the formula's baseline origin.
void visit(const TexBox& box, double x, double y, const std::function<void(const TexBox&, double, double)>& f) {
  // The parent is reported before its children, in the order they are stored. Offsets add up on
  // the way down: a child at y -8 inside a list at y -2 is reported at -10.
  f(box, x, y);
  for (const TexPlacedBox& child : box.children) visit(child.box, x + child.x, y + child.y, f);
}

// The tallest glyph or glyph stack that stands first in a list, as a
// delimiter does.
double firstChildHeight(const TexFormula& formula) {
  const TexBox* box = &formula.box();
  // Lists that wrap a single child are stepped through until a box with several children, or none,
  // is reached. For a delimited formula that is the list whose first child is the opening
  // delimiter.
  while (box->kind == TexBox::Kind::list && !box->children.empty() && box->children.size() == 1) {
    box = &box->children.front().box;
  }
  return box->children.empty() ? box->height() : box->children.front().box.height();
}

TEST_F(TexLayoutTest, fractions_scripts_and_roots_take_their_room) {
  const TexFormula letter = typeset("x");
  const TexFormula fraction = typeset("\\frac{x}{y}");
  EXPECT_GT(fraction.ascent(), letter.ascent());
  EXPECT_GT(fraction.descent(), letter.descent());
  // Display style sets the parts larger and further apart.
  EXPECT_GT(typeset("\\frac{x}{y}", TexMathStyle::display).height(), fraction.height());

  const TexFormula power = typeset("x^2");
  EXPECT_GT(power.ascent(), letter.ascent());
  EXPECT_GT(power.width(), letter.width());
  EXPECT_GT(typeset("x_2").descent(), letter.descent());

  const TexFormula root = typeset("\\sqrt{x}");
  EXPECT_GT(root.ascent(), letter.ascent());
  EXPECT_GT(root.width(), letter.width());
}

TEST_F(TexLayoutTest, superscript_sits_above_the_baseline_and_subscript_below) {
  // The subscript is written first here, yet the glyphs are expected as nucleus, superscript,
  // subscript. The layout's own order counts, not that of the source.
  const TexFormula both = typeset("x_i^2");
  std::vector<double> glyphYs;
  visit(both.box(), 0, 0, [&](const TexBox& box, double, double y) {
    if (box.kind == TexBox::Kind::glyph) glyphYs.push_back(y);
  });
  ASSERT_EQ(glyphYs.size(), 3u);
  EXPECT_EQ(glyphYs[0], 0);
  EXPECT_LT(glyphYs[1], 0);  // the 2, raised
  EXPECT_GT(glyphYs[2], 0);  // the i, lowered
}

TEST_F(TexLayoutTest, left_and_right_delimiters_grow_with_their_content) {
  const double small = firstChildHeight(typeset("\\left( x \\right)"));
  const TexFormula tall = typeset("\\left( \\frac{\\frac{a}{b}}{\\frac{c}{d}} \\right)", TexMathStyle::display);
  const double grown = firstChildHeight(tall);
  EXPECT_GT(grown, 1.5 * small);
  // The delimiter covers nearly all of what it encloses.
  EXPECT_GT(grown, 0.85 * tall.height());
}

TEST_F(TexLayoutTest, matrix_columns_share_their_centres_and_aligned_rows_their_relation) {
  const TexFormula matrix = typeset("\\begin{matrix} a & bbb \\\\ cccc & d \\end{matrix}");
  // The cells lie in one flat list, row after row: a, bbb, cccc, d. Indices 0 and 2 are thus the
  // first column, 1 and 3 the second.
  const auto& cells = matrix.box().children.at(0).box.children;
  ASSERT_EQ(cells.size(), 4u);
  const auto centre = [](const TexPlacedBox& cell) { return cell.x + cell.box.width / 2; };
  EXPECT_NEAR(centre(cells[0]), centre(cells[2]), 0.01);
  EXPECT_NEAR(centre(cells[1]), centre(cells[3]), 0.01);
  // The second column starts past the widest cell of the first, which is cccc in the other row.
  EXPECT_GT(cells[1].x, cells[2].x + cells[2].box.width);
  EXPECT_GT(cells[2].y, cells[0].y);

  const TexFormula aligned = typeset("\\begin{aligned} f(x) &= ab \\\\ g &= c \\end{aligned}", TexMathStyle::display);
  const auto& rows = aligned.box().children.at(0).box.children;
  ASSERT_EQ(rows.size(), 4u);
  // The cells after the & start at the same x, and those before it end at the same x, so the
  // relation signs line up although f(x) is wider than g.
  EXPECT_NEAR(rows[1].x, rows[3].x, 0.01);
  EXPECT_NEAR(rows[0].x + rows[0].box.width, rows[2].x + rows[2].box.width, 0.01);
}

TEST_F(TexLayoutTest, display_style_puts_limits_above_and_below_large_operators) {
  const TexFormula display = typeset("\\sum_{i=1}^{n}", TexMathStyle::display);
  const TexFormula inline_ = typeset("\\sum_{i=1}^{n}", TexMathStyle::text);
  EXPECT_GT(display.height(), inline_.height());
  // Limits stacked over and under the sign add height but hardly any width; in text style they
  // stand beside it. The factor leaves a tenth of slack for a limit wider than the sign.
  EXPECT_LT(display.width(), inline_.width() * 1.1);
  const auto& parts = display.box().children.at(0).box.children;
  // The operator comes first, then the upper limit, then the lower one.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_LT(parts[1].y, 0);
  EXPECT_GT(parts[2].y, 0);
}

TEST_F(TexLayoutTest, characters_the_math_font_lacks_are_errors) {
  const TexTypesetResult result = TexFormula::typeset("x + 中", {});
  ASSERT_FALSE(result.formula);
  EXPECT_NE(result.error.message.find("U+4E2D"), std::string::npos);
  EXPECT_FALSE(TexFormula::typeset("\\frac{1}{", {}).formula);
}

TEST_F(TexLayoutTest, typeset_formulas_match_their_golden) {
  const char* formulas[] = {
      "\\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}",
      "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}",
      "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}",
      "\\left( \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix} \\right) \\vec{v} \\le \\lim_{x \\to 0} \\hat{x}",
      "f(x) = \\begin{cases} x^2 & \\text{if } x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}",
      "\\begin{aligned} \\nabla \\cdot \\mathbf{E} &= \\frac{\\rho}{\\varepsilon_0} \\\\ \\partial_t B &= -\\nabla "
      "\\times E \\end{aligned}",
      "\\sqrt[3]{\\binom{n}{k}} \\ne \\mathbb{R}^n \\times \\operatorname{rank} A",
  };
  std::vector<TexFormula> typeset_;
  // The canvas height is summed by the same steps the paint callback takes: 8 above the first
  // formula, then each height rounded up plus 8. A formula 30.2 high moves y on by 39. Changing
  // one loop without the other cuts off the last formula or leaves a blank strip.
  double height = 8;
  for (const char* tex : formulas) {
    typeset_.push_back(typeset(tex, TexMathStyle::display));
    height += std::ceil(typeset_.back().height()) + 8;
  }
  EXPECT_TRUE(test::matchesGolden(goldens / "tex_display_400.png", 400, static_cast<int>(height), [&](cairo_t* cr) {
    double y = 8;
    for (const TexFormula& formula : typeset_) {
      // The y passed to paint is the baseline, so the ascent is added to the formula's top.
      formula.paint(cr, 8, y + formula.ascent(), 0xFF202020);
      y += std::ceil(formula.height()) + 8;
    }
  }));
}

}  // namespace
}  // namespace vessa
