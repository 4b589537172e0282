#include "core/text/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

TEST(LowerCaseAscii, lowers_only_the_letters_a_to_z_and_keeps_every_other_byte) {
  struct Case {
    const char* name;
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"letters", "Content-TYPE", "content-type"},
      {"empty", "", ""},
      // '@' '[' '`' '{' border the letter ranges; a "+ 32" or "| 0x20" slip
      // would move them.
      {"neighbours of the ranges", "@AZ[`az{", "@az[`az{"},
      {"utf8 letters", "\xC3\x89T\xC3\x89 \xCE\xA3", "\xC3\x89t\xC3\x89 \xCE\xA3"},
      // Latin-1 capitals (0xC0-0xDE) are not ASCII, whatever the C locale says.
      {"latin1 capitals", "\xC0\xC9\xDE", "\xC0\xC9\xDE"},
      {"high and control bytes", std::string("\x80\xFF\x00Q\x7F", 5), std::string("\x80\xFF\x00q\x7F", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowerCaseAscii(c.text), c.lowered) << c.name;
  }
}

TEST(LowerCaseAscii, every_byte_from_0x80_up_is_unchanged) {
  std::string high;
  for (int byte = 0x80; byte <= 0xFF; ++byte) high.push_back(static_cast<char>(byte));
  EXPECT_EQ(lowerCaseAscii(high), high);
}

TEST(EqualsIgnoringAsciiCase, matches_texts_that_differ_only_in_ascii_letter_case) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"Bearer ", "bEARER ", true},
      {"", "", true},
      {"sessions", "session", false},
      {"@", "`", false},
      {"[", "{", false},
      // Only ASCII folds: UTF-8 and Latin-1 capitals differ from their small
      // letters.
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xC9", "\xE9", false},
      {"\xFF", "\xFF", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
}  // namespace vessa
