#include "core/text/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The search looks at sixteen or thirty-two places at a time and only
// compares where two of the needle's bytes (its rarest) both match: these
// texts put matches, false candidates and block edges where a slip would
// show, and every answer must be string_view::find's.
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
      {"rare bytes match but not the rest", filler + "xruncaxed" + filler + "truncated" + filler, "truncated"},
      {"match in the second block", std::string(33, 'e') + "Wall time" + filler, "Wall time"},
      {"match astride two blocks", std::string(28, 't') + "tokens truncated" + filler + filler, "tokens truncated"},
      {"match in the tail after the blocks", filler + filler + "quiz", "quiz"},
      {"one byte repeated but the rarest", std::string(90, 'z') + "zzzq" + filler, "zzzq"},
      {"needle of one byte repeated", filler + std::string(9, 'q') + filler, std::string(8, 'q')},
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

// A line end is looked for 128, then 32 bytes at a time: a CR or LF at each
// place around those block edges, and none at all, from every start.
TEST(TextSearch, finds_the_first_line_end_from_any_start) {
  for (const std::size_t size : {0u, 1u, 31u, 32u, 33u, 127u, 128u, 129u, 200u, 300u}) {
    for (const char lineEnd : {'\n', '\r'}) {
      for (const std::size_t place : {0u, 1u, 31u, 32u, 63u, 64u, 95u, 96u, 127u, 128u, 160u, 299u, 1000u}) {
        std::vector<char> exact(size, 'x');
        if (place < size) exact[place] = lineEnd;
        // A second end further on: only the first one counts.
        if (place + 40 < size) exact[place + 40] = lineEnd == '\n' ? '\r' : '\n';
        const std::string_view text(exact.data(), exact.size());
        for (std::size_t from = 0; from <= size + 1; ++from) {
          const std::size_t expected = std::min(text.find('\n', from), text.find('\r', from));
          EXPECT_EQ(findLineEnd(text, from), expected) << size << " bytes, end at " << place << " from " << from;
        }
      }
    }
  }
}

TEST(TextSearch, an_empty_needle_is_found_where_the_search_starts) {
  EXPECT_EQ(findText("abc", "", 0), 0u);
  EXPECT_EQ(findText("abc", "", 3), 3u);
  EXPECT_EQ(findText("abc", "", 4), std::string_view::npos);
}

}  // namespace
}  // namespace vessa
