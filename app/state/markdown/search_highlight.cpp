/*
 * Splits plain text around the hits of a search query, styles those hits, and holds the current
 * query for its listeners. Joined in order, the spans give the whole text back.
 */
#include "state/markdown/search_highlight.h"

#include "domain/markdown/search_hits.h"
#include "state/kit/kit_paint.h"

namespace vessa {

MarkdownTextStyle searchHighlightStyle(const ColorScheme& scheme) {
  // A colour of 0 is read as unset.
  const Argb base = scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
  MarkdownTextStyle style;
  style.backgroundColor = withOpacity(base, 0.28);
  style.weight = 600;
  return style;
}

std::vector<SearchHighlightSpan> searchHighlightSpans(std::string_view text, std::string_view query,
                                                      const ColorScheme& scheme, std::optional<Argb> highlightColor) {
  std::vector<SearchHighlightSpan> spans;
  if (query.empty()) {
    spans.push_back(SearchHighlightSpan{std::string(text), std::nullopt});
    return spans;
  }
  MarkdownTextStyle hitStyle = searchHighlightStyle(scheme);
  if (highlightColor) hitStyle.color = highlightColor;
  std::size_t position = 0;
  // Relies on hits that come in ascending order without overlap: "foo" in "Foobar foo" gives the
  // spans "Foo", "bar " and "foo".
  for (const SearchHit& hit : findSearchHits(text, query)) {
    if (hit.start > position) spans.push_back(SearchHighlightSpan{std::string(text.substr(position, hit.start - position)), std::nullopt});
    spans.push_back(SearchHighlightSpan{std::string(text.substr(hit.start, hit.end - hit.start)), hitStyle});
    position = hit.end;
  }
  if (position < text.size()) spans.push_back(SearchHighlightSpan{std::string(text.substr(position)), std::nullopt});
  return spans;
}

void SearchHighlightScope::setQuery(std::optional<std::string> query) {
  // Emptiness is folded into none before the comparison, so an empty query set over none notifies
  // nobody.
  if (query && query->empty()) query.reset();
  if (query == query_) return;
  query_ = std::move(query);
  notifyListeners();
}

}  // namespace vessa
