#include "core/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

const std::string bad = "\xEF\xBF\xBD";

TEST(Utf8Lenient, replaces_each_maximal_ill_formed_subpart_once) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + bad + "b"},
      // A truncated sequence is one replacement, not one per byte.
      {"\xE2\x82" "x", bad + "x"},
      {"\xF0\x9F\x98", bad},
      // A stray continuation byte stands alone.
      {"\x80\x80", bad + bad},
      // Overlong forms, surrogates and values past U+10FFFF never start a sequence.
      {"\xC0\xAF", bad + bad},
      {"\xE0\x80\xAF", bad + bad + bad},
      {"\xED\xA0\x80", bad + bad + bad},
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},
      // A lead cut short by another lead: the second sequence still decodes.
      {"\xE2\xC3\xA9", bad + "\xC3\xA9"},
      // Runs of ASCII are taken a word at a time: a broken byte or a
      // sequence inside or just after a word is still found.
      {"0123456789abcde\xFF" "0123456789abcdef\xC3\xA9.", "0123456789abcde" + bad + "0123456789abcdef\xC3\xA9."},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decodeUtf8Lenient(input), expected) << testing::PrintToString(input);
  }
}

TEST(Utf8Lenient, streaming_gives_the_same_text_at_every_split) {
  const std::string input = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82" "b\xF0\x9F";
  const std::string whole = decodeUtf8Lenient(input);
  for (std::size_t first = 0; first <= input.size(); ++first) {
    for (std::size_t second = first; second <= input.size(); ++second) {
      Utf8StreamDecoder decoder;
      std::string text = decoder.decode(input.substr(0, first));
      text += decoder.decode(input.substr(first, second - first));
      text += decoder.decode(input.substr(second));
      text += decoder.finish();
      EXPECT_EQ(text, whole) << first << "/" << second;
    }
  }
}

TEST(Utf8Lenient, streaming_holds_back_only_an_incomplete_tail) {
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.decode("ok\xE2\x82"), "ok");
  EXPECT_EQ(decoder.decode("\xAC!"), "\xE2\x82\xAC!");
  EXPECT_EQ(decoder.decode("\xF0\x9F"), "");
  EXPECT_EQ(decoder.finish(), bad);
  EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

TEST(LowerCaseText, lowers_unicode_and_only_ascii_in_text_that_is_not_utf8) {
  EXPECT_EQ(lowerCaseText("ÄBÇ Straße ΣΑΣ"), "äbç straße σας");
  EXPECT_EQ(lowerCaseText(std::string("AB\xff" "C\xc3")), std::string("ab\xff" "c\xc3"));
  EXPECT_EQ(lowerCaseText(""), "");
}

TEST(Utf8CodePointCount, counts_characters_not_bytes) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {{"", 0}, {"abc", 3}, {"straße", 6}, {"日本", 2}, {"\xF0\x9F\x98\x80", 1}, {"a\xff" "b", 3}};
  for (const auto& c : cases) EXPECT_EQ(utf8CodePointCount(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace vessa
