/*
 * Feeds terminal output to a sanitizer in two pieces and checks that escape sequences vanish while
 * the readable text stays. Joining both results must give the same text for every cut, so the
 * sanitizer has to remember a half-read sequence or character between calls.
 */
#include "terminal/ansi_text_sanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

// Every case holds whether the bytes come whole or cut in two anywhere.
TEST(AnsiTextSanitizer, removes_sequences_whole_and_keeps_the_text_between_wherever_the_bytes_are_cut) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Literals such as "\x1b" "b" are split because a hex escape would otherwise take the following
  // hex digit as its own.
  const Case cases[] = {
      {"window title ended by BEL", "\x1b]0;login \xe2\x80\x94 claude\x07Open this link", "Open this link"},
      {"hyperlink ended by ST", "Visit \x1b]8;;https://example.com/a?b=1\x1b\\https://example.com\x1b]8;;\x1b\\ now",
       "Visit https://example.com now"},
      {"colours and cursor moves", "\x1b[1;38;2;10;20;30mcode:\x1b[0m \x1b[2K\x1b[?25lABCD", "code: ABCD"},
      {"ESC inside an OSC that is not ST", "\x1b]2;a\x1b" "b\x07" "c", "c"},
      {"two-character escape drops its character", "\x1b" "7saved\x1b" "8", "saved"},
      {"wide text kept", "\xe8\xa8\xad\xe5\xae\x9a \xf0\x9f\x98\x80", "\xe8\xa8\xad\xe5\xae\x9a \xf0\x9f\x98\x80"},
      {"escape before a wide character drops all of it", "\x1b\xc3\xa9x", "x"},
      {"malformed UTF-8", "a\xff" "b\xc3(", "a\xef\xbf\xbd" "b\xef\xbf\xbd("},
  };
  for (const auto& c : cases) {
    // Cuts at 0 and at the full size are included, so an empty piece is fed first or last.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << c.name << ", cut at " << cut);
      AnsiTextSanitizer sanitizer;
      std::string text = sanitizer.feed(std::string_view(c.bytes).substr(0, cut));
      text += sanitizer.feed(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(text, c.text);
    }
  }
}

}  // namespace
}  // namespace vessa
