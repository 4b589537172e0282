/*
 * Checks the two ways TeX enters a chat message: as an inline box that sits in a line of text, and
 * as a block that is either typeset or shown as its source. Broken TeX decides the path in both,
 * since markdownInlineMathBox then returns nothing, while mathBlockContent fills fallback in place
 * of formula. The fixture pins the fonts before each test, because the sizes, the pixel counts and
 * the golden image depend on which glyphs are used.
 */
#include "state/markdown_math/markdown_math_box.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_link_style.h"
#include "state/markdown_math/math_block_content.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/markdown_math/goldens";

class MarkdownMathBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

MarkdownTextStyle textStyle(double size, Argb color) {
  MarkdownTextStyle style;
  style.family = "DejaVu Sans";
  style.size = size;
  style.color = color;
  return style;
}

TEST_F(MarkdownMathBoxTest, inline_math_is_a_box_of_its_tex_or_none_for_broken_tex) {
  const auto box = markdownInlineMathBox("\\frac{a}{b}", textStyle(16, 0xFF000000));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->plainText(), "\\frac{a}{b}");
  const MarkdownBoxSize size = box->measure(100);
  EXPECT_GT(size.width, 0);
  EXPECT_GT(size.height, 16);
  // The enclosing style's size sets the formula's.
  const MarkdownBoxSize larger = markdownInlineMathBox("\\frac{a}{b}", textStyle(32, 0xFF000000))->measure(100);
  // Going from size 16 to 32 doubles the width; half a pixel is left for rounding.
  EXPECT_NEAR(larger.width, 2 * size.width, 0.5);

  for (const char* broken : {"\\frac{a}", "\\unknown", "x^^", "{"}) {
    EXPECT_FALSE(markdownInlineMathBox(broken, textStyle(16, 0xFF000000))) << broken;
  }
}

TEST_F(MarkdownMathBoxTest, inline_math_paints_in_the_text_colour_inside_its_bounds) {
  const auto box = markdownInlineMathBox("\\blacksquare", textStyle(16, 0xFF000000));
  EXPECT_FALSE(box);  // outside the subset
  // An overline is a solid bar, which gives pixels in the full text colour. Blended glyph edges
  // would fail the exact colour comparison below.
  const auto bar = markdownInlineMathBox("\\overline{MM}", textStyle(24, 0xFFFF0000));
  ASSERT_TRUE(bar);
  const MarkdownBoxSize size = bar->measure(200);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 60);
  cairo_t* cr = cairo_create(surface);
  bar->paint(cr, {10, 10, size.width, size.height});
  cairo_destroy(cr);
  // Cairo may hold drawing back, so the surface is flushed before its bytes are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  int red = 0, outside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      // The stride counts bytes, so the row offset is added before the cast and the column after
      // it.
      const auto* pixel = reinterpret_cast<const uint32_t*>(data + y * stride) + x;
      if ((*pixel >> 24) == 0) continue;
      // The box is painted at 10, 10, and one pixel of slack on each side lets antialiased edges
      // spill over.
      const bool inside = x >= 9 && x <= 11 + size.width && y >= 9 && y <= 11 + size.height;
      if (!inside) ++outside;
      if ((*pixel & 0x00FFFFFF) == 0x00FF0000 && (*pixel >> 24) == 0xFF) ++red;
    }
  }
  cairo_surface_destroy(surface);
  EXPECT_GT(red, 20);
  EXPECT_EQ(outside, 0);
}

TEST_F(MarkdownMathBoxTest, a_math_block_falls_back_to_its_source_in_the_monospace_style) {
  const MarkdownTextStyle style = textStyle(16, 0xFF303030);
  const MathBlockContent typeset = mathBlockContent("e^{i\\pi} + 1 = 0", style);
  EXPECT_TRUE(typeset.formula);
  EXPECT_FALSE(typeset.fallback);

  const MathBlockContent broken = mathBlockContent("\\frac{1}{2 \\badcommand", style);
  EXPECT_FALSE(broken.formula);
  ASSERT_TRUE(broken.fallback);
  const MarkdownRichText& text = broken.fallback->blocks.at(0).text;
  EXPECT_EQ(text.text, "\\frac{1}{2 \\badcommand");
  EXPECT_EQ(text.base, markdownMathFallbackStyle(style));
  // The source must not be wrapped, so the golden below can be drawn at the body's natural width.
  EXPECT_FALSE(text.softWrap);

  const MarkdownStyleSheet sheet = chatMarkdownStyle(AppTheme::light(defaultThemeSeed), std::nullopt, MarkdownDensity::chat);
  MarkdownBodyLayout body(broken.fallback, sheet);
  const double width = body.naturalWidth();
  EXPECT_TRUE(test::matchesGolden(goldens / "tex_fallback.png", static_cast<int>(std::ceil(width)),
                                  static_cast<int>(std::ceil(body.height())), [&](cairo_t* cr) { body.paint(cr, {}); }));
}

}  // namespace
}  // namespace vessa
