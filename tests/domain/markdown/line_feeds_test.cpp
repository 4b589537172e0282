/*
 * Compares the line feed scanner with a plain loop over the same bytes. One call reports each
 * position through a callback, the other counts them, and both must agree with the loop. The
 * inputs put matches at the edges of blocks, words and the tail.
 */
#include "domain/markdown/line_feeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(LineFeeds, finds_every_line_feed_whatever_its_place_in_a_word) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The row across blocks, words and the tail has 43 bytes, split 16 + 16 + 8 + 3, with line feeds
  // at 0, 15, 16, 31, 39 and 42.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"none", "no line feed in here at all"},
      {"shorter than a word", "a\nb\n"},
      {"line feeds only", std::string(19, '\n')},
      {"at both ends of words", "\n234567\n\n234567\n"},
      {"in the tail after the last word", "01234567\n9\n"},
      // Bytes one above and one below a line feed, and high bytes, are no match.
      {"neighbours and high bytes", "\t\x0B\n\x8A\xFF\n\x0B\t\xC3\xA9\n"},
      {"carriage returns stay apart", "a\r\nb\r\n\r\n"},
      // Sixteen-byte blocks, then an eight-byte word, then the tail.
      {"across blocks, words and the tail", "\n23456789012345\n\n23456789012345\n2345678\n23\n"},
      {"neighbours and high bytes in blocks", std::string(3, '\t') + std::string(3, '\x0B') +
                                                  std::string("\x8A\xFF\n\xC3\xA9\n") + std::string(20, '\x0B') +
                                                  "\n\x8A"},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> expected;
    for (std::size_t at = 0; at < c.text.size(); ++at) {
      if (c.text[at] == '\n') expected.push_back(at);
    }
    std::vector<std::size_t> found;
    forEachLineFeed(c.text, [&](std::size_t at) { found.push_back(at); });
    // Vector equality also demands rising order and no position reported twice.
    EXPECT_EQ(found, expected) << c.name;
    EXPECT_EQ(countLineFeeds(c.text), expected.size()) << c.name;
  }
}

}  // namespace
}  // namespace vessa
