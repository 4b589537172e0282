#include "core/text/ascii_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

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

// GTK puts the desktop's locale into the process; a German one writes and
// reads a comma in printf and strtod. The texts for SQL, JSON and CSS keep
// their point. The locale is built beside the test, as the system may have
// none but C.
class AsciiDoubleInCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = dir_.path().string();
    const std::string build = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "the built locale does not load";
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
  test::TempDir dir_;
};

TEST_F(AsciiDoubleInCommaLocale, numbers_are_written_and_read_with_a_point) {
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5") << "the comma locale is not in effect";

  struct Case {
    double value;
    std::chars_format format;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {0.5, std::chars_format::general, 17, "0.5"},
      {0.1, std::chars_format::general, 17, "0.10000000000000001"},
      {14, std::chars_format::general, 17, "14"},
      {1e-7, std::chars_format::general, 17, "9.9999999999999995e-08"},
      {0.702, std::chars_format::fixed, 3, "0.702"},
      {5, std::chars_format::fixed, 1, "5.0"},
      {12.5, std::chars_format::general, 4, "12.5"},
  };
  for (const auto& [value, format, precision, text] : cases) {
    EXPECT_EQ(formatAsciiDouble(value, format, precision), text) << value;
    EXPECT_EQ(parseAsciiDouble(text), value) << text;
  }
  EXPECT_EQ(parseAsciiDouble("0,5"), std::nullopt);
  EXPECT_EQ(parseAsciiDouble("1.5px"), std::nullopt);
}

}  // namespace
}  // namespace vessa
