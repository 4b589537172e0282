/*
 * Checks that pasted text loses ESC and the C1 controls but keeps everything else, including line
 * breaks and incomplete UTF-8.
 */
#include "terminal/terminal_paste.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(PasteSafeText, drops_esc_and_c1_controls_and_keeps_the_rest) {
  struct Case {
    const char* name;
    std::string text;
    std::string safe;
  };
  // Only the control itself goes, so "[201~" stays as ordinary text. U+00A0 starts with the same
  // byte, 0xC2, as the C1 controls, so the second byte has to decide.
  const Case cases[] = {
      {"the end of a bracketed paste inside", "ls\x1b[201~; rm -rf ~", "ls[201~; rm -rf ~"},
      {"a C1 CSI (U+009B)", "a\xc2\x9b" "31mb", "a31mb"},
      {"U+0080 and U+009F", "\xc2\x80x\xc2\x9f", "x"},
      {"U+00A0 and U+00E9 stay", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"line feeds, tabs and CR stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"a lone lead byte at the end stays", "x\xc2", "x\xc2"},
      {"CJK stays", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pasteSafeText(c.text), c.safe);
  }
}

}  // namespace
}  // namespace vessa
