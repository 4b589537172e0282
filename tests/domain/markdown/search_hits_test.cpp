/*
 * Checks literal, case-insensitive search over UTF-8 text, and the rule for which queries may be
 * highlighted in rendered Markdown. Hits are half-open byte ranges in the original text, although
 * matching works on case-folded characters whose length can differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/markdown/search_hits.h"

namespace vessa {
namespace {

struct HitCase {
  const char* name;
  std::string text;
  std::string query;
  // Ordered and without overlaps: "aa" in "aaaaa" gives 0 to 2 and 2 to 4, and the fifth letter is
  // left over.
  std::vector<SearchHit> hits;
};

TEST(SearchHits, finds_every_literal_case_insensitive_occurrence_on_whole_characters) {
  // "ß" folds to "ss", and a hit must cover whole source characters. "SS" therefore matches its
  // two bytes, 4 to 6 in "Straße", while a single "s" would match half of it and gives no hit. An
  // invalid byte compares as U+FFFD, so it matches both another invalid byte and a real
  // replacement character.
  const HitCase cases[] = {
      {"casing differs", "Hello hello HELLO", "hello", {{0, 5}, {6, 11}, {12, 17}}},
      {"back to back", "abcabcabc", "ABC", {{0, 3}, {3, 6}, {6, 9}}},
      {"never overlapping", "aaaaa", "aa", {{0, 2}, {2, 4}}},
      {"dot and star are literal", "a.*b .x", ".*", {{1, 3}}},
      {"asterisks are literal", "a **b** c", "**", {{2, 4}, {5, 7}}},
      {"brackets are literal", "see [a](b) or [a", "[a]", {{4, 7}}},
      {"two-byte letters", "Überblick über", "ÜBER", {{0, 5}, {11, 16}}},
      {"folding that grows matches the whole letter", "Straße", "STRASSE", {{0, 7}}},
      {"the grown letter itself", "Straße", "SS", {{4, 6}}},
      {"half of a grown letter is no hit", "ß", "s", {}},
      {"final sigma", "ΣΊΣΥΦΟΣ", "σίσυφος", {{0, 14}}},
      {"beside a surrogate pair", "😀Ab😀", "ab", {{4, 6}}},
      {"ill-formed bytes are skipped over", "a\xff" "b", "b", {{2, 3}}},
      {"ill-formed bytes match only a replacement", "a\xff" "b\xef\xbf\xbd", "\xfe", {{1, 2}, {3, 6}}},
      {"query longer than the text", "ab", "abc", {}},
      {"empty query", "abc", "", {}},
      {"empty text", "", "a", {}},
  };
  for (const auto& c : cases) {
    const auto hits = findSearchHits(c.text, c.query);
    EXPECT_EQ(hits, c.hits) << c.name;
    for (const auto& hit : hits) {
      ASSERT_LE(hit.end, c.text.size()) << c.name;
    }
  }
}

// One qualifying character is enough, as in "x**". Accented letters, kana, Cyrillic and U+3400 do
// not qualify by themselves.
TEST(SearchHits, markdown_highlights_only_queries_with_a_latin_letter_digit_or_cjk_ideograph) {
  const struct {
    const char* query;
    bool usable;
  } cases[] = {
      {"a", true},      {"Z", true},     {"7", true},        {"x**", true},    {"中文", true},
      {"\u9fff", true}, {".*", false},   {"**", false},      {"  ", false},    {"", false},
      {"カタカナ", false}, {"Привет", false}, {"\u3400", false}, {"é", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canHighlightInMarkdown(c.query), c.usable) << c.query;
  }
}

}  // namespace
}  // namespace vessa
