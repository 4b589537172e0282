#include "core/text/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

// The search looks at sixteen places at a time and only compares where the
// needle's first and last bytes both match: these texts put matches, false
// candidates and block edges where a slip would show, and every answer must
// be string_view::find's.
TEST(TextSearch, finds_what_string_view_find_finds) {
  struct Case {
    const char* name;
    std::string haystack;
    std::string needle;
  };
  const std::string filler(40, '.');
  const std::vector<Case> cases = {
      {"one byte", "abcabc", "c"},
      {"two bytes", "xxaxbxab", "ab"},
      {"at the start", "Exit code: 1", "Exit code: "},
      {"at the very end", filler + "tokens truncated", "tokens truncated"},
      {"ends on the last byte of a block", std::string(14, '-') + "ab" + filler, "ab"},
      {"crosses a block edge", std::string(15, '-') + "ab" + filler, "ab"},
      {"starts in the tail after the blocks", std::string(35, '-') + "xyz", "xyz"},
      {"first and last bytes match but not the middle", "<system-rexinder>" + filler + "<system-reminder>",
       "<system-reminder>"},
      {"only the byte before the last differs", "<system-remindeX>" + filler, "<system-reminder>"},
      {"candidates on every place", std::string(100, 'a'), std::string(7, 'a') + "b" + "a"},
      {"overlapping repeats", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aaab"},
      {"needle longer than the text", "short", "much longer needle"},
      {"needle the whole text", "Output:\n", "Output:\n"},
      {"absent", filler + filler, "truncated"},
      {"bytes past ASCII", filler + "\xE2\x86\x92 caf\xC3\xA9" + filler, "caf\xC3\xA9"},
      {"a zero byte in both", std::string("ab\0cd", 5) + filler, std::string("b\0c", 3)},
  };
  for (const Case& c : cases) {
    // A buffer of exactly the text's size, so that a read past its end shows
    // under the address sanitizer.
    const std::vector<char> exact(c.haystack.begin(), c.haystack.end());
    const std::string_view haystack(exact.data(), exact.size());
    for (std::size_t from = 0; from <= haystack.size() + 1; ++from) {
      EXPECT_EQ(findText(haystack, c.needle, from), haystack.find(c.needle, from)) << c.name << " from " << from;
    }
    EXPECT_EQ(containsText(haystack, c.needle), haystack.find(c.needle) != std::string_view::npos) << c.name;
  }
}

TEST(TextSearch, an_empty_needle_is_found_where_the_search_starts) {
  EXPECT_EQ(findText("abc", "", 0), 0u);
  EXPECT_EQ(findText("abc", "", 3), 3u);
  EXPECT_EQ(findText("abc", "", 4), std::string_view::npos);
}

}  // namespace
}  // namespace vessa
