/*
 * Fixes the TeX subset that parseTex accepts, the messages it gives for the rest, and the shape of
 * the tree it builds. A table of short inputs covers acceptance and errors, while separate tests
 * walk the nodes to see where scripts, arguments and table rows end up. The last test holds the
 * limits on length and nesting, which keep a recursive descent within the stack whatever text a
 * message contains.
 */
#include "state/markdown_math/tex_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

struct ParseCase {
  const char* tex;
  bool ok;
  // A part of the error message, for the refused ones.
  const char* error = "";
};

TEST(TexParser, accepts_the_subset_and_refuses_the_rest) {
  const ParseCase cases[] = {
      {"x", true},
      {"", true},
      {"\\frac{a}{b} + \\dfrac12 - \\tfrac{x}{y}", true},
      {"\\binom{n}{k}", true},
      {"x^2_i + x_i^2 + f'(x) + f''", true},
      {"\\sqrt{2} \\sqrt[3]{x+1}", true},
      {"\\alpha\\beta\\Gamma\\varepsilon\\infty\\partial\\nabla", true},
      {"\\sum_{i=1}^{n} i \\int_0^1 f \\prod_k \\lim_{x \\to 0}", true},
      {"a \\cdot b \\times c \\le d \\ge e \\ne f \\to g", true},
      {"\\text{if } x > 0, \\mathrm{d}x, \\mathbf{v}, \\mathbb{R}, \\operatorname{rank} A", true},
      {"\\left( \\frac{a}{b} \\right] \\left. x \\right|", true},
      {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true},
      {"\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}", true},
      {"\\begin{aligned} a &= b \\\\ &= c \\end{aligned}", true},
      {"\\hat{x} \\vec v \\overline{AB} \\bigl( x \\bigr)", true},
      {"x \\, y \\; z \\quad w \\! v", true},
      {"≤ α ∑", true},
      {"\\foo", false, "unknown command \\foo"},
      {"\\begin{tabular}x\\end{tabular}", false, "unknown environment"},
      {"{x", false, "missing }"},
      {"x}", false, "unbalanced }"},
      {"x^2^3", false, "double superscript"},
      {"x_1_2", false, "double subscript"},
      {"\\frac{a}", false, "missing argument"},
      {"\\left( x", false, ""},
      {"x \\right)", false, "\\right without \\left"},
      {"a & b", false, "& outside"},
      {"a \\\\ b", false, "outside an environment"},
      {"\\begin{matrix} a \\end{pmatrix}", false, "does not match"},
      {"\\text{\\textbf{x}}", false, "command in \\text"},
      {"\\left\\alpha x \\right)", false, "not a delimiter"},
      {"$x$", false, ""},
      {"\\", false, "lone backslash"},
      {"\xff", false, "invalid UTF-8"},
  };
  for (const ParseCase& c : cases) {
    const TexParseResult result = parseTex(c.tex);
    EXPECT_EQ(result.formula.has_value(), c.ok) << c.tex << ": " << result.error.message;
    if (!c.ok) {
      // The message is searched for a part of its text, so its wording may change around that
      // part. An empty expected text is found in any message, and such a case checks just the
      // refusal.
      EXPECT_NE(result.error.message.find(c.error), std::string::npos) << c.tex << ": " << result.error.message;
    }
  }
}

TEST(TexParser, scripts_and_arguments_attach_to_their_nucleus) {
  // The space between the two items makes no node of its own, so the list has two entries. Without
  // braces \frac takes one character for each argument: \frac12 is 1 over 2, not 12 over
  // something.
  const TexParseResult result = parseTex("x_i^2 \\frac12");
  ASSERT_TRUE(result.formula);
  const auto& list = result.formula->children;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].symbol, U'x');
  ASSERT_EQ(list[0].superscript.size(), 1u);
  ASSERT_EQ(list[0].subscript.size(), 1u);
  // A script is held as a group, and the symbol is that group's child.
  EXPECT_EQ(list[0].superscript[0].children.at(0).symbol, U'2');
  EXPECT_EQ(list[1].kind, TexNodeKind::fraction);
  EXPECT_EQ(list[1].children.at(0).children.at(0).symbol, U'1');
  EXPECT_EQ(list[1].children.at(1).children.at(0).symbol, U'2');
}

TEST(TexParser, an_environment_keeps_its_rows_and_drops_a_final_empty_one) {
  const TexParseResult result = parseTex("\\begin{bmatrix} a & b \\\\ c & d \\\\ \\end{bmatrix}");
  ASSERT_TRUE(result.formula);
  const TexNode& table = result.formula->children.at(0);
  EXPECT_EQ(table.kind, TexNodeKind::table);
  EXPECT_EQ(table.open, U'[');
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[1].size(), 2u);
  EXPECT_EQ(table.rows[1][1].children.at(0).symbol, U'd');
}

TEST(TexParser, refuses_input_past_the_length_and_nesting_bounds) {
  // The bound is inclusive: exactly texMaxLength characters still parse.
  EXPECT_TRUE(parseTex(std::string(texMaxLength, 'x')).formula);
  EXPECT_FALSE(parseTex(std::string(texMaxLength + 1, 'x')).formula);

  // Wraps one x in depth pairs, so a depth of 2 with braces gives {{x}}.
  const auto nested = [](const std::string& open, const std::string& close, int depth) {
    std::string tex;
    for (int i = 0; i < depth; ++i) tex += open;
    tex += "x";
    for (int i = 0; i < depth; ++i) tex += close;
    return tex;
  };
  EXPECT_TRUE(parseTex(nested("{", "}", 40)).formula);
  // Every way of nesting is bounded alike, well before the stack is at risk.
  for (const auto& [open, close] : {std::pair{"{", "}"}, {"\\frac{", "}{y}"}, {"\\sqrt{", "}"}, {"x^{", "}"},
                                    {"\\left(", "\\right)"}, {"\\begin{matrix}", "\\end{matrix}"}, {"\\hat", ""},
                                    {"\\sqrt", ""}, {"\\text{", "}"}}) {
    // The cut keeps each string within texMaxLength, so the length bound cannot be what refuses
    // it.
    const TexParseResult result = parseTex(nested(open, close, 600).substr(0, texMaxLength));
    EXPECT_FALSE(result.formula) << open;
  }
  // Forty levels pass above and a hundred do not. The message shows that the depth, and not some
  // other error, stopped the parse.
  const TexParseResult deep = parseTex(nested("{", "}", 100));
  ASSERT_FALSE(deep.formula);
  EXPECT_EQ(deep.error.message, "nested too deeply");
}

}  // namespace
}  // namespace vessa
