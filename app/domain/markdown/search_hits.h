#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vessa {

// Byte range [start, end) of one hit in the searched UTF-8 text.
struct SearchHit {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SearchHit&) const = default;
};

// Every case-insensitive occurrence of the literal query, left to right and
// never overlapping. Both sides are case-folded per character, and a hit
// must cover whole characters of the text, so a folding that changes length
// ("ß" to "ss") never yields a range that ends inside a character. Ill-formed
// bytes match only U+FFFD. An empty query has no hits.
std::vector<SearchHit> findSearchHits(std::string_view text, std::string_view query);

// True when the query holds an ASCII letter or digit or a CJK unified
// ideograph (U+4E00 to U+9FFF); markdown marks hits of such queries only.
bool canHighlightInMarkdown(std::string_view query);

}  // namespace vessa
