/*
 * Checks what is decided about a font from its names and two measured widths: the Nerd Font
 * variant its family name ends in, the warnings its metrics call for, whether a file name has a
 * font extension, and the order of family names. The variant matters to the metrics check as well,
 * since wide and propo names raise the icon warning here and mono names do not.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/terminal_fonts/nerd_font_variant.h"
#include "domain/terminal_fonts/terminal_font_import.h"

namespace vessa {
namespace {

TEST(NerdFontVariantOf, reads_the_suffix_letter_case_and_outer_space_aside) {
  const struct {
    const char* family;
    // Empty unless a suffix ends the name after a space and some other text: "NF" has nothing
    // before it, "HackNF" no space, and "Hack NF Mono" does not end in a known suffix.
    std::optional<NerdFontVariant> expected;
  } cases[] = {
      {"Hack Nerd Font Mono", NerdFontVariant::mono},
      {"Hack NFM", NerdFontVariant::mono},
      {"Hack Nerd Font Propo", NerdFontVariant::propo},
      {"Hack NFP", NerdFontVariant::propo},
      {"Hack Nerd Font", NerdFontVariant::wide},
      {"Hack NF", NerdFontVariant::wide},
      {"hack nerd font mono", NerdFontVariant::mono},
      {"JetBrainsMono nf", NerdFontVariant::wide},
      {"  Hack NFP\t", NerdFontVariant::propo},
      {"HackNF", std::nullopt},
      {"NF", std::nullopt},
      {"Hack Nerd Fonts", std::nullopt},
      {"Hack NF Mono", std::nullopt},
      {"Hack", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(nerdFontVariantOf(c.family), c.expected);
  }
}

TEST(TerminalFontMetricsCheckOf, warns_of_widths_over_five_percent_apart_and_of_wide_icons) {
  const struct {
    const char* family;
    // The difference is judged against m: 5 % of 20480 is 1024, so 19456 passes, while 19455 and
    // 21505, both 1025 away, warn. With m at 0 there is no share to take, and no warning.
    std::int64_t m;
    std::int64_t i;
    // The first flag is for widths too far apart, the second for wide icons.
    TerminalFontMetricsCheck expected;
  } cases[] = {
      {"Test Mono", 20480, 20480, {false, false}},
      {"Test Mono", 20480, 19456, {false, false}},  // exactly 5 %
      {"Test Mono", 20480, 19455, {true, false}},
      {"Test Mono", 20480, 18432, {true, false}},
      {"Test Mono", 20480, 21505, {true, false}},  // a wider "i" counts too
      {"Test Mono", 0, 700, {false, false}},         // nothing measured
      {"Hack Nerd Font", 600, 600, {false, true}},
      {"Hack NF", 600, 600, {false, true}},
      {"Hack Nerd Font Propo", 700, 300, {true, true}},
      {"Hack Nerd Font Mono", 600, 600, {false, false}},
      {"Hack NFM", 600, 600, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.m) + "/" + std::to_string(c.i));
    EXPECT_EQ(terminalFontMetricsCheckOf(c.family, c.m, c.i), c.expected);
  }
}

TEST(HasTerminalFontExtension, takes_ttf_and_otf_in_any_letter_case) {
  const struct {
    const char* name;
    // The dot counts and the extension must come last, so "ttf", "Monottf" and "Mono.ttf.zip" are
    // all turned down.
    bool accepted;
  } cases[] = {
      {"Mono.ttf", true},  {"Mono.TTF", true},  {"Mono.Otf", true},   {"Mono.woff", false},
      {"Mono.ttc", false}, {"Mono.woff2", false}, {"Mono.ttf.zip", false}, {"Monottf", false},
      {"ttf", false},      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasTerminalFontExtension(c.name), c.accepted);
  }
}

TEST(SortByUtf16, orders_by_code_units_not_by_utf8_bytes) {
  // U+FF21 is one unit above the surrogates that U+1D538 is written with;
  // in UTF-8 its bytes come first.
  std::vector<std::string> families = {"\uFF21 Mono", "b", "\U0001D538 Mono", "B", "a"};
  // U+1D538 begins with the unit D835, which is less than FF21. Capital "B" (0x42) likewise comes
  // before "a" (0x61), as letter case is not folded.
  sortByUtf16(families);
  EXPECT_EQ(families, (std::vector<std::string>{"B", "a", "b", "\U0001D538 Mono", "\uFF21 Mono"}));
}

}  // namespace
}  // namespace vessa
