/*
 * Checks the scan for a front matter block that opens on the first line and closes with a matching
 * fence. A hit gives the end offset and the block's source text, anything else nullopt. The line
 * end after the closing fence stays outside the span.
 */
#include "domain/markdown/front_matter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(FrontMatter, finds_a_closed_block_at_the_very_start) {
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<FrontMatterSpan> span;
  };
  // The first row counts 4 for the opening fence line, 9 for the title line and 3 for the closing
  // fence, so 16. In the last row the emoji takes two units, which makes 4 + 13 + 3 = 20.
  const std::vector<Case> cases = {
      {"yaml", u"---\ntitle: A\n---\nbody", FrontMatterSpan{16, u"---\ntitle: A\n---"}},
      {"yaml closed by dots", u"---\na: 1\n...\nbody", FrontMatterSpan{12, u"---\na: 1\n..."}},
      {"toml", u"+++\na = 1\n+++", FrontMatterSpan{13, u"+++\na = 1\n+++"}},
      {"toml is not closed by dots", u"+++\na = 1\n...\n", std::nullopt},
      {"empty block", u"---\n---", FrontMatterSpan{7, u"---\n---"}},
      {"fence with a trailing space", u"--- \na\n---", std::nullopt},
      {"closing fence with a trailing space", u"---\na\n--- ", std::nullopt},
      {"fence not on the first line", u"\n---\na\n---", std::nullopt},
      {"never closed", u"---\na: 1\nb: 2", std::nullopt},
      {"fence alone", u"---", std::nullopt},
      {"empty text", u"", std::nullopt},
      {"windows line ends stay in the text", u"---\r\na: 1\r\n---\r\nbody",
       FrontMatterSpan{14, u"---\r\na: 1\r\n---"}},
      {"offsets count UTF-16 units", u"---\nname: Zoë 😀\n---\n", FrontMatterSpan{20, u"---\nname: Zoë 😀\n---"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanFrontMatter(c.text), c.span) << c.name;
  }
}

}  // namespace
}  // namespace vessa
