#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/listenable.h"
#include "state/markdown/markdown_text_style.h"
#include "theme/color_scheme.h"

namespace vessa {

// The tertiary colour (secondary when the scheme leaves tertiary unset) at
// 28 % behind the text, weight 600, and no text colour of its own.
MarkdownTextStyle searchHighlightStyle(const ColorScheme& scheme);

// One piece of a plain text split by a search. Hits carry the highlight
// style; the text between them carries none. Every span defers the mouse
// cursor to what lies below it.
struct SearchHighlightSpan {
  std::string text;
  std::optional<MarkdownTextStyle> style;
  bool operator==(const SearchHighlightSpan&) const = default;
};

// The text split into hits of the query (case-insensitive, literal, never
// overlapping; a hit keeps the text's own casing) and the non-empty text
// between them. An empty query gives one plain span of the whole text.
// `highlightColor` becomes the hits' text colour.
std::vector<SearchHighlightSpan> searchHighlightSpans(std::string_view text, std::string_view query,
                                                      const ColorScheme& scheme,
                                                      std::optional<Argb> highlightColor = std::nullopt);

// The chat's current search query, held above the timeline. Listeners hear
// of a change only when the query text differs; an empty query is none.
class SearchHighlightScope : public Listenable {
 public:
  const std::optional<std::string>& query() const { return query_; }
  void setQuery(std::optional<std::string> query);

 private:
  std::optional<std::string> query_;
};

}  // namespace vessa
