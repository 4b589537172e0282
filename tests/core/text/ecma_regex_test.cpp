/*
 * Checks that a compiled pattern finds the same spans in UTF-16 text as a web engine would. A
 * table runs one search per pattern and compares the whole match; a second test covers named
 * groups, searches from a later start, repeated and sticky matching, and the match limit. A search
 * without a match gives an empty optional, while bad patterns, unknown group names and an exceeded
 * limit throw, each with its own error type.
 */
#include "core/text/ecma_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

struct SearchCase {
  const char* name;
  const char* pattern;
  bool multiLine;
  // Offsets count UTF-16 code units, not characters: the one emoji in the table spans [0, 2).
  std::u16string subject;
  // The whole match as [start, end), or {-1, -1} for none.
  int start, end;
};

// Each case is a place where PCRE2's own reading differs from the web's.
TEST(EcmaRegex, reads_patterns_as_the_web_engines_do) {
  const SearchCase cases[] = {
      {"\\s takes a no-break space", "a\\sb", false, u"a\u00a0b", 0, 3},
      {"\\s takes the ideographic space and the byte order mark", "\\s+", false, u"x\u3000\ufeffy", 1, 3},
      {"\\S refuses a no-break space", "\\S+", false, u"\u00a0ab", 1, 3},
      {"\\s inside a class", "[^\\s*_]+", false, u"\u2003ab*", 1, 3},
      {"\\d stays ASCII", "\\d+", false, u"\u0663 42", 2, 4},
      {"a dot stops at a carriage return", "^(.*)$", false, u"```js\r", -1, -1},
      {"a dot stops at a line separator", "a.b", false, u"a\u2028b", -1, -1},
      {"a lone $ is the very end, not before a last line feed", "a$", false, u"a\n", -1, -1},
      {"multi-line ^ meets after a carriage return", "^b", true, u"a\rb", 2, 3},
      {"multi-line ^ meets after a paragraph separator", "^b", true, u"a\u2029b", 2, 3},
      {"multi-line $ meets before a line feed", "a$", true, u"a\nb", 0, 1},
      {"without multi-line ^ is only the start", "^b", false, u"a\nb", -1, -1},
      {"a surrogate pair is two characters", "^..$", false, u"\U0001F600", 0, 2},
      {"\\u escapes a code unit", "\\u00e9", false, u"caf\u00e9", 3, 4},
      {"\\u without four hex digits is a plain u", "\\u12", false, u"u12", 0, 3},
      {"[] matches nothing", "a[]", false, u"a", -1, -1},
      {"[^] matches a line feed", "a[^]b", false, u"a\nb", 0, 3},
      {"a bracket inside a class is plain", "[[:]+", false, u"x[:a", 1, 3},
      {"named groups and back references", "(?<m>\\*\\*|__)(?<b>\\S(?:[^\\n]*?\\S)?)\\k<m>", false, u"a **bold** b", 2,
       10},
      {"a lookahead", "^ {0,3}\\[(?!\\^)[^\\]]+\\]:", true, u"x\n[^1]: a\n[ref]: u", 10, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EcmaRegex regex(c.pattern, {.multiLine = c.multiLine});
    const auto found = regex.search(c.subject);
    if (c.start < 0) {
      // The streamed text is evaluated only when the expectation fails, so found is dereferenced
      // only when it holds a match.
      EXPECT_FALSE(found.has_value()) << "matched at " << found->start();
      continue;
    }
    // ASSERT leaves the test here, since the checks below dereference found.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start(), static_cast<std::size_t>(c.start));
    EXPECT_EQ(found->end(), static_cast<std::size_t>(c.end));
  }
}

TEST(EcmaRegex, groups_searches_and_limits) {
  const EcmaRegex inline_(
      "(?<codeOpen>`+)(?<codeBody>[^`\\n]*?)\\k<codeOpen>|!?\\[(?<linkText>[^\\]\\n]*)\\]\\((?<linkUrl>[^)\\n]*)\\)");
  const std::u16string line = u"see `x` and [docs](https://e.org)";
  const auto all = inline_.findAll(line);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].named("codeBody"), std::u16string_view(u"x"));
  EXPECT_FALSE(all[0].namedSpan("linkText").has_value()) << "a group of the other alternative took no part";
  // "[" stands at unit 12, so "docs" fills units 13 to 16 and the end, 17, is exclusive.
  EXPECT_EQ(all[1].namedSpan("linkText"), (std::pair<std::size_t, std::size_t>{13, 17}));
  EXPECT_EQ(all[1].named("linkUrl"), std::u16string_view(u"https://e.org"));
  // A name the pattern lacks is a caller's error and throws, unlike a known group that took no
  // part, which is just empty.
  EXPECT_THROW((void)all[1].named("nope"), ArgumentError);

  // `^` stays the text's start when a search begins later; a sticky match
  // begins exactly where it is asked to.
  const EcmaRegex start("^a");
  EXPECT_FALSE(start.search(u"ba", 1).has_value());
  const EcmaRegex letters("[a-z]+");
  // Unit 1 is '2'. A plain search from there would go on to "ab" at 2, but the sticky match may
  // not move.
  EXPECT_FALSE(letters.matchAt(u"12ab", 1).has_value());
  ASSERT_TRUE(letters.matchAt(u"12ab", 2).has_value());
  EXPECT_EQ(letters.matchAt(u"12ab", 2)->end(), 4u);
  EXPECT_FALSE(letters.search(u"ab", 3).has_value()) << "a start past the end finds nothing";

  // Empty matches move on one unit; none is skipped or found twice.
  const EcmaRegex empty("x*");
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& match : empty.findAll(u"axxb")) spans.emplace_back(match.start(), match.end());
  // At 0 stands 'a', so the match is empty and the search steps to 1, where "xx" gives {1, 3}. The
  // empty match at 3, right behind it, still counts, and so does the one at the end of the text.
  EXPECT_EQ(spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 3}, {3, 3}, {4, 4}}));

  // A pathological subject under a limit throws instead of running on.
  const EcmaRegex nested("(?:a+)+$", {.matchLimit = 10000});
  // The final '!' makes every attempt fail, and a run of n letters can be split among the nested
  // repeats in 2^(n-1) ways, so 40 of them far exceed 10000 steps.
  EXPECT_THROW((void)nested.test(std::u16string(40, u'a') + u"!"), InvalidDataError);
  EXPECT_TRUE(nested.test(u"aaa")) << "a subject within the limit still matches";

  // A malformed pattern is reported by the constructor, before any search.
  EXPECT_THROW(EcmaRegex("(a"), FormatError);
  EXPECT_TRUE(EcmaRegex("HELLO", {.caseInsensitive = true}).test(u"say hello"));
}

}  // namespace
}  // namespace vessa
