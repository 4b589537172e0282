/*
 * Checks trimming of Unicode white space and the byte-order mark from UTF-8 text. Each table row
 * gives one input and its expected result for trimming both ends, only the front and only the
 * back, and the same row also drives isBlank. Malformed or cut-off sequences count as content and
 * stay. A separate test checks that the result points into the input rather than at a copy.
 */
#include "core/text/text_trim.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

struct TrimCase {
  const char* name;
  std::string text;
  std::string both;
  std::string leading;
  std::string trailing;
};

TEST(TextTrim, removes_unicode_white_space_and_the_byte_order_mark_from_the_ends) {
  const TrimCase cases[] = {
      {"empty", "", "", "", ""},
      {"ascii", " \t\n\v\f\rhi \r\n", "hi", "hi \r\n", " \t\n\v\f\rhi"},
      {"inner space stays", "  a \u00A0 b  ", "a \u00A0 b", "a \u00A0 b  ", "  a \u00A0 b"},
      {"no-break and ideographic spaces", "\u00A0\u3000x\u3000\u00A0", "x", "x\u3000\u00A0", "\u00A0\u3000x"},
      {"general punctuation spaces", "\u2000\u200A\u2028\u2029\u202F\u205Fx\u1680\u0085", "x",
       "x\u1680\u0085", "\u2000\u200A\u2028\u2029\u202F\u205Fx"},
      {"byte-order mark", "\uFEFFtitle\uFEFF", "title", "title\uFEFF", "\uFEFFtitle"},
      // Zero-width space and next-line's neighbours are not white space.
      {"look-alikes stay", "\u200Bx\u0084", "\u200Bx\u0084", "\u200Bx\u0084", "\u200Bx\u0084"},
      {"only space", " \u00A0\n", "", "", ""},
      {"malformed bytes are kept", " \xFF" "a\xC3 ", "\xFF" "a\xC3", "\xFF" "a\xC3 ", " \xFF" "a\xC3"},
      // A truncated three-byte space is not a space.
      {"cut sequence at the end", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80"},
      {"stray continuation byte", "\x80 ", "\x80", "\x80 ", "\x80"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trimWhiteSpace(c.text), c.both) << c.name;
    EXPECT_EQ(trimLeadingWhiteSpace(c.text), c.leading) << c.name;
    EXPECT_EQ(trimTrailingWhiteSpace(c.text), c.trailing) << c.name;
    // Blank means that trimming both ends leaves nothing, so the empty text counts as blank too.
    EXPECT_EQ(isBlank(c.text), c.both.empty()) << c.name;
  }
}

TEST(TextTrim, results_view_the_input) {
  const std::string text = "\u3000 body \n";
  const std::string_view trimmed = trimWhiteSpace(text);
  EXPECT_EQ(trimmed, "body");
  // The ideographic space takes three bytes and the plain space one, so "body" starts at byte 4 of
  // the original buffer.
  EXPECT_EQ(trimmed.data(), text.data() + 4);
}

}  // namespace
}  // namespace vessa
