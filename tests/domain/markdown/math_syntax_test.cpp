/*
 * Checks the scanner that recognises TeX math in UTF-16 text through tables of cases. Inline math
 * is tried at one given offset, the parity rule for backslashes is tested on its own, and display
 * blocks are scanned from a line start. Successful results carry half-open offsets in UTF-16 units
 * that cover the delimiters, plus the body without them. Text that only resembles math has to give
 * an empty optional.
 */
#include "domain/markdown/math_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The dollar form has to pass checks on its neighbours and its content, because a dollar is also
// common in prices and shell text. The parenthesis form skips the content checks, so "costs 5!" is
// accepted there, but it still needs an unescaped opener and a closer.
TEST(InlineMath, tells_tex_from_prices_and_shell_variables) {
  struct Case {
    const char* name;
    std::u16string text;
    // Index of the expected opener, not a place to search from: "see $x$" at 0 gives nothing
    // although math follows later.
    std::size_t offset;
    // Start, end past the closing delimiter, and body. In "😀 $x$ ok" the emoji takes two units and
    // the space one, so the dollar sits at 3 and the span is 3 to 6.
    std::optional<InlineMathSpan> span;
  };
  // The first unescaped dollar after the opener decides. In "$x $y$" the dollar at 3 follows a
  // space and cannot close, and the one at 5 is not tried instead, so there is no span. Order
  // inside the body counts too: "x = abc" passes because the long word comes after an operator,
  // while "abc = x" fails.
  const std::vector<Case> cases = {
      {"price: the second dollar follows a space", u"costs $5 and $10", 6, std::nullopt},
      {"price: the last dollar has no closer", u"costs $5 and $10", 13, std::nullopt},
      {"letters with an operator", u"$x+y$", 0, InlineMathSpan{0, 5, u"x+y"}},
      {"two-letter word", u"$ab$", 0, std::nullopt},
      {"shell variables", u"$HOME/$USER", 0, std::nullopt},
      {"empty parenthesis form", u"\\(\\)", 0, InlineMathSpan{0, 4, u""}},
      {"parenthesis form is not lexed", u"\\(costs 5!\\)", 0, InlineMathSpan{0, 12, u"costs 5!"}},
      {"parenthesis form without a closer", u"\\(x", 0, std::nullopt},
      {"escaped parenthesis form", u"\\\\(x\\)", 1, std::nullopt},
      {"single letter", u"$x$", 0, InlineMathSpan{0, 3, u"x"}},
      {"two letters apart without an operator", u"$a b$", 0, std::nullopt},
      {"function name", u"$sin x$", 0, InlineMathSpan{0, 7, u"sin x"}},
      {"digits only", u"$42$", 0, std::nullopt},
      {"number and letter", u"$2.5e-3x$", 0, InlineMathSpan{0, 9, u"2.5e-3x"}},
      {"control word", u"$\\alpha$", 0, InlineMathSpan{0, 8, u"\\alpha"}},
      {"environment name after begin", u"$\\begin{matrix}a\\end{matrix}$", 0,
       InlineMathSpan{0, 29, u"\\begin{matrix}a\\end{matrix}"}},
      {"word after an operator", u"$x = abc$", 0, InlineMathSpan{0, 9, u"x = abc"}},
      {"word before any operator", u"$abc = x$", 0, std::nullopt},
      {"line break and escaped percent", u"$50\\%\\\\$", 0, InlineMathSpan{0, 8, u"50\\%\\\\"}},
      {"punctuation is not tex", u"$a.b$", 0, std::nullopt},
      {"backslash before punctuation", u"$\\!x$", 0, std::nullopt},
      {"command substitution never opens", u"$(pwd)$", 0, std::nullopt},
      {"opening right after a letter", u"a$x$", 1, std::nullopt},
      {"opening right after a non-ASCII letter", u"é$x$", 1, std::nullopt},
      {"closing right before a digit", u"$x$2", 0, std::nullopt},
      {"doubled dollar: first", u"$$x$$", 0, std::nullopt},
      {"doubled dollar: second", u"$$x$$", 1, std::nullopt},
      {"escaped opener", u"\\$x$", 1, std::nullopt},
      {"doubly escaped opener is unescaped", u"\\\\$x$", 2, InlineMathSpan{2, 5, u"x"}},
      {"escaped closer", u"$x\\$", 0, std::nullopt},
      {"only the first dollar may close", u"$x $y$", 0, std::nullopt},
      {"non-ASCII letter", u"$é$", 0, InlineMathSpan{0, 3, u"é"}},
      {"offsets count UTF-16 units", u"😀 $x$ ok", 3, InlineMathSpan{3, 6, u"x"}},
      {"no dollar at the offset", u"see $x$", 0, std::nullopt},
      {"offset past the end", u"$x$", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inlineMathAt(c.text, c.offset), c.span) << c.name;
  }
}

// An odd run of backslashes directly before the offset escapes the character, an even run is made
// of escaped backslashes. Three before the dollar at 3 give true, two before the dollar at 2 give
// false.
TEST(InlineMath, escapes_count_the_backslashes_before_the_offset) {
  struct Case {
    std::u16string text;
    std::size_t offset;
    bool escaped;
  };
  const std::vector<Case> cases = {
      {u"$", 0, false}, {u"\\$", 1, true}, {u"\\\\$", 2, false}, {u"\\\\\\$", 3, true}, {u"a\\$", 2, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(math_syntax::isEscaped(c.text, c.offset), c.escaped) << c.offset;
  }
}

// A multi-line block needs its marker alone on the opening line and the matching marker alone on
// the closing one; even a trailing space disqualifies either. A missing closer still gives a span,
// which then runs to the end of the text.
TEST(MathBlock, scans_display_blocks_from_a_line_start) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t start;
    // End offset, content, and whether a closer was found. For "$$\nx^2\n$$\nafter" the closing
    // dollars are at 7 and 8, so the end is 9 and the line feed after them stays outside.
    std::optional<MathBlockSpan> span;
  };
  // Carriage returns belong to the line end, not to the content: "$$\r\na\r\n$$\r\nb" yields "a"
  // and ends at 9, before the final carriage return. The start must be the first unit of a line
  // that has text, so 1 in "a$$" and the position after the last line feed both give nothing.
  const std::vector<Case> cases = {
      {"dollar lines", u"$$\nx^2\n$$\nafter", 0, MathBlockSpan{9, u"x^2", true}},
      {"bracket lines", u"\\[\na\nb\n\\]", 0, MathBlockSpan{9, u"a\nb", true}},
      {"bracket block is not closed by dollars", u"\\[\na\n$$", 0, MathBlockSpan{7, u"a\n$$", false}},
      {"closing line with a trailing space", u"$$\na\n$$ ", 0, MathBlockSpan{8, u"a\n$$ ", false}},
      {"opening line with a trailing space", u"$$ \na\n$$", 0, std::nullopt},
      {"indented opening line", u" $$\na\n$$", 0, std::nullopt},
      {"content after the opener", u"$$x\na\n$$", 0, std::nullopt},
      {"one line", u"$$x+y$$\nnext", 0, MathBlockSpan{7, u"x+y", true}},
      {"one line keeps its spaces", u"$$ a $$", 0, MathBlockSpan{7, u" a ", true}},
      {"four dollars are no one-line block", u"$$$$", 0, std::nullopt},
      {"windows line ends", u"$$\r\na\r\n$$\r\nb", 0, MathBlockSpan{9, u"a", true}},
      {"empty content", u"$$\n$$", 0, MathBlockSpan{5, u"", true}},
      {"opener on the last line", u"x\n$$", 2, MathBlockSpan{4, u"", false}},
      {"opener and a line feed only", u"$$\n", 0, MathBlockSpan{3, u"", false}},
      {"block on a later line", u"text\n$$\na\n$$", 5, MathBlockSpan{12, u"a", true}},
      {"offsets count UTF-16 units", u"😀\n$$\né\n$$", 3, MathBlockSpan{10, u"é", true}},
      {"start inside a line", u"a$$\nb\n$$", 1, std::nullopt},
      {"start at the end", u"$$\n", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanMathBlock(c.text, c.start), c.span) << c.name;
  }
}

}  // namespace
}  // namespace vessa
