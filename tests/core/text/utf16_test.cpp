#include "core/text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

// "a" is 1 byte, "é" 2, "€" 3 and "😀" 4 bytes; all but "😀" are one unit.
const std::string kMixed = "a😀b€é";

struct LengthCase {
  std::string text;
  std::size_t units;
};

TEST(Utf16Length, counts_utf16_units_with_each_bad_byte_as_one) {
  const LengthCase cases[] = {
      {"", 0},
      {"abc", 3},
      {"é€", 2},
      {"😀", 2},
      {kMixed, 6},
      {"\xFF", 1},
      {"\xE2\x82", 2},           // a sequence cut short
      {"\xE2\x82" "a", 3},       // ... followed by ASCII
      {"\xC0\xAF", 2},           // overlong "/"
      {"\xED\xA0\x80", 3},       // an encoded surrogate
      {"\xF4\x90\x80\x80", 4},   // above U+10FFFF
      {"\x80\x80", 2},           // stray continuation bytes
  };
  for (const LengthCase& c : cases) {
    EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
    EXPECT_EQ(toUtf16(c.text).size(), c.units) << c.text;
  }
}

struct TruncateCase {
  std::string text;
  std::size_t maxUnits;
  std::string expected;
};

TEST(Utf16Truncate, keeps_whole_characters_only) {
  const TruncateCase cases[] = {
      {"a😀b", 0, ""},
      {"a😀b", 1, "a"},
      {"a😀b", 2, "a"},  // half a pair does not fit
      {"a😀b", 3, "a😀"},
      {"a😀b", 4, "a😀b"},
      {"a😀b", 100, "a😀b"},
      {"€uro", 1, "€"},
      {"a\xFF" "b", 2, "a\xFF"},
      {"\xE2\x82" "ab", 1, "\xE2"},
      {"", 5, ""},
  };
  for (const TruncateCase& c : cases) {
    const std::string_view result = utf16Truncate(c.text, c.maxUnits);
    EXPECT_EQ(result, c.expected) << c.text << " to " << c.maxUnits;
    EXPECT_EQ(result.data(), c.text.data()) << "the result views the input";
  }
}

TEST(Utf16Truncate, every_limit_gives_the_longest_fitting_prefix) {
  // The second text has ASCII runs longer than a word, the third runs
  // longer than four words, before and after pairs, so limits fall inside,
  // at and just past such runs.
  const std::string ascii40(40, 'q');
  for (const std::string& text :
       {std::string("x😀😀é€\xFF🎉z"), std::string("abcdefghijk😀😀é€\xFF🎉z0123456789abcdefg😀") + "tail-of-ascii-text",
        ascii40 + "😀" + ascii40 + "é" + std::string(31, 'w') + "\xFF" + ascii40 + ascii40 + "🎉"}) {
    const std::size_t length = utf16Length(text);
    for (std::size_t limit = 0; limit <= length + 1; ++limit) {
      const std::string_view prefix = utf16Truncate(text, limit);
      const std::size_t units = utf16Length(prefix);
      EXPECT_LE(units, limit);
      // Only a pair can be the reason for stopping one unit short.
      EXPECT_GE(units + 1, std::min(limit, length)) << text << " to " << limit;
      EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    }
  }
}

struct SubstringCase {
  std::size_t start;
  std::size_t end;
  std::string expected;
};

TEST(Utf16Substring, leaves_out_characters_only_partly_in_range) {
  // Units of kMixed: a=0, 😀=1..2, b=3, €=4, é=5.
  const SubstringCase cases[] = {
      {0, 6, kMixed},
      {1, 3, "😀"},
      {2, 4, "b"},  // start inside the pair moves forward
      {0, 2, "a"},  // end inside the pair moves back
      {2, 2, ""},
      {4, 1, ""},
      {3, 100, "b€é"},
      {100, 200, ""},
      {5, 6, "é"},
  };
  for (const SubstringCase& c : cases) {
    EXPECT_EQ(utf16Substring(kMixed, c.start, c.end), c.expected) << c.start << ".." << c.end;
  }
}

TEST(Utf16Conversion, round_trips_valid_text) {
  for (const std::string& text :
       {std::string(""), kMixed, std::string("日本語 🇩🇪 \u00A0 \U0010FFFF")}) {
    EXPECT_EQ(fromUtf16(toUtf16(text)), text);
  }
  EXPECT_EQ(toUtf16("😀"), u"\xD83D\xDE00");
}

TEST(Utf16Conversion, replaces_what_cannot_be_encoded) {
  EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\xFFFD" "b");
  EXPECT_EQ(fromUtf16(std::u16string(u"\xD800" "a")), "\xEF\xBF\xBD" "a");   // lone high
  EXPECT_EQ(fromUtf16(std::u16string(u"a\xDC00")), "a\xEF\xBF\xBD");         // lone low
  EXPECT_EQ(fromUtf16(std::u16string(u"\xDC00\xD800")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed
  EXPECT_EQ(fromUtf16(std::u16string(u"\xD83D")), "\xEF\xBF\xBD");           // pair cut at the end
}

TEST(Utf16Offsets, convert_between_units_and_bytes_rounding_down_inside_a_character) {
  // Bytes of kMixed: a=0, 😀=1..4, b=5, €=6..8, é=9..10; 11 bytes, 6 units.
  const std::pair<std::size_t, std::size_t> unitsToBytes[] = {
      {0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {5, 9}, {6, 11}, {60, 11}};
  for (const auto& [units, bytes] : unitsToBytes) {
    EXPECT_EQ(utf16OffsetToByteOffset(kMixed, units), bytes) << units;
  }
  const std::pair<std::size_t, std::size_t> bytesToUnits[] = {
      {0, 0}, {1, 1}, {3, 1}, {5, 3}, {6, 4}, {7, 4}, {9, 5}, {10, 5}, {11, 6}, {99, 6}};
  for (const auto& [bytes, units] : bytesToUnits) {
    EXPECT_EQ(byteOffsetToUtf16Offset(kMixed, bytes), units) << bytes;
  }
}

}  // namespace
// GTK's buffers count code points: a pair is one, a lone half is one too.
TEST(Utf16Offsets, code_points_and_units_convert_with_pairs_counting_once) {
  const std::u16string text = u"a\U0001F600b\xD800" u"c\xDC00";
  const struct {
    std::size_t unit;
    std::size_t points;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {99, 6}};
  for (const auto& c : cases) EXPECT_EQ(codePointsBeforeUnit(text, c.unit), c.points) << c.unit;
  const std::size_t unitsOf[] = {0, 1, 3, 4, 5, 6, 7, 7};
  for (std::size_t points = 0; points < std::size(unitsOf); ++points) {
    EXPECT_EQ(unitAfterCodePoints(text, points), unitsOf[points]) << points;
  }
  EXPECT_TRUE(splitsSurrogatePair(text, 2));
  EXPECT_FALSE(splitsSurrogatePair(text, 5)) << "a lone high half";
  EXPECT_FALSE(splitsSurrogatePair(text, 7)) << "past a lone low half";
}

}  // namespace vessa
