/*
 * Runs two markdown image edits over tables of cases: one writes image bytes into the source as a
 * data URI, the other rewrites the alt text of an existing image as a size ratio. Each test
 * compares both the new text and the selection that comes back with it. The table cases pass their
 * texts through fromUtf16 and stream the case name, so a failing row can be told apart from its
 * neighbours.
 */
#include "domain/markdown_editor/markdown_image_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/text/utf16.h"

namespace vessa {
namespace {

// Takes a start and an end, not a start and a length, so the end has to be turned into a count for
// substr. A start past the end of the text makes substr throw instead of returning an empty
// string.
std::u16string selected(const SourceEditOutcome& outcome) {
  return outcome.text.substr(outcome.selectionStart, outcome.selectionEnd - outcome.selectionStart);
}

TEST(MarkdownImageEdits, inserts_the_bytes_as_data_with_the_caption_as_an_escaped_title) {
  struct Case {
    const char* name;
    std::u16string source;
    std::size_t selectionStart;
    std::size_t selectionEnd;
    std::u16string caption;
    std::u16string text;
    // What follows the caret.
    std::u16string after;
  };
  // The bytes are "abc" throughout, which encode to YWJj with no padding, so differences come from
  // the offsets and the caption. Offsets 90 and 1 on "abcd" are clamped to 4, put in order as
  // 1..4, and "bcd" is replaced. Offset 2 in the pair case lies between the two surrogates and
  // moves back to 1.
  const Case cases[] = {
      {"an empty text and caption", u"", 0, 0, u"", u"![1.00](data:image/png;base64,YWJj \"\")", u""},
      {"quotes and backslashes in the caption", u"", 0, 0, u"say \"hi\" \\o/",
       u"![1.00](data:image/png;base64,YWJj \"say \\\"hi\\\" \\\\o/\")", u""},
      {"the selection is replaced", u"abXYcd", 2, 4, u"", u"ab![1.00](data:image/png;base64,YWJj \"\")cd", u"cd"},
      {"reversed and clamped offsets", u"abcd", 90, 1, u"", u"a![1.00](data:image/png;base64,YWJj \"\")", u""},
      {"an offset inside a pair goes before it", u"a\U0001F600b", 2, 2, u"",
       u"a![1.00](data:image/png;base64,YWJj \"\")\U0001F600b", u"\U0001F600b"},
  };
  for (const Case& c : cases) {
    const SourceEditOutcome outcome =
        insertMarkdownImageBytes(c.source, c.selectionStart, c.selectionEnd, "abc", c.caption, u"image/png");
    EXPECT_EQ(fromUtf16(outcome.text), fromUtf16(c.text)) << c.name;
    // The expected caret is counted from the end: everything but the text in after must stand
    // before it, which puts it right behind the inserted markup.
    EXPECT_EQ(outcome.selectionStart, c.text.size() - c.after.size()) << c.name;
    EXPECT_EQ(outcome.selectionEnd, outcome.selectionStart) << c.name;
  }
  // Two bytes leave the last base64 group one character short, so "ab" becomes YWI= with its
  // padding sign.
  EXPECT_EQ(insertMarkdownImageBytes(u"", 0, 0, "ab", u"", u"image/gif").text,
            u"![1.00](data:image/gif;base64,YWI= \"\")")
      << "the padding is written";
}

TEST(MarkdownImageEdits, a_ratio_is_written_with_two_decimals_only_for_markup_standing_once) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::u16string source;
    std::u16string markup;
    double ratio;
    std::u16string text;
    std::u16string selected;
    std::size_t selectionStart;
  };
  // Where the text is left alone, the caret tells which check refused it. Markup that is absent or
  // stands twice gives 0, while a bad ratio on markup standing once gives the markup's start, here
  // 2. NaN on doubled markup gives 0, so the count is decided first. In the overlapping case the
  // markup matches at 0 and again at 7, inside the first match, and both have to be counted.
  const Case cases[] = {
      {"a half", u"![1.00](x)", u"![1.00](x)", 0.5, u"![0.50](x)", u"0.50", 2},
      {"old alt text", u"a ![cat](c.png \"t\") b", u"![cat](c.png \"t\")", 0.25, u"a ![0.25](c.png \"t\") b", u"0.25", 4},
      {"an empty alt", u"![](x)", u"![](x)", 1, u"![1.00](x)", u"1.00", 2},
      {"rounded", u"![1.00](x)", u"![1.00](x)", 0.333, u"![0.33](x)", u"0.33", 2},
      {"twice", u"![a](x) ![a](x)", u"![a](x)", 0.5, u"![a](x) ![a](x)", u"", 0},
      {"twice, overlapping", u"![a](x)![a](x)![a](x)", u"![a](x)![a](x)", 0.5, u"![a](x)![a](x)![a](x)", u"", 0},
      {"absent", u"text ![a](x)", u"![b](y)", 0.5, u"text ![a](x)", u"", 0},
      {"a ratio of 0", u"t ![a](x)", u"![a](x)", 0, u"t ![a](x)", u"", 2},
      {"a negative ratio", u"t ![a](x)", u"![a](x)", -1, u"t ![a](x)", u"", 2},
      {"NaN", u"t ![a](x)", u"![a](x)", nan, u"t ![a](x)", u"", 2},
      {"NaN on markup standing twice", u"![a](x) ![a](x)", u"![a](x)", nan, u"![a](x) ![a](x)", u"", 0},
      {"infinite", u"t ![a](x)", u"![a](x)", infinity, u"t ![a](x)", u"", 2},
      {"not an image", u"t [a](x)", u"[a](x)", 0.5, u"t [a](x)", u"", 2},
  };
  for (const Case& c : cases) {
    const SourceEditOutcome outcome = setImageRatio(c.source, c.markup, c.ratio);
    EXPECT_EQ(fromUtf16(outcome.text), fromUtf16(c.text)) << c.name;
    EXPECT_EQ(selected(outcome), c.selected) << c.name;
    EXPECT_EQ(outcome.selectionStart, c.selectionStart) << c.name;
  }
}

}  // namespace
}  // namespace vessa
