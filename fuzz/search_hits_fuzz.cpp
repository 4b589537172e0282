// Searches arbitrary text (transcripts, host output) for arbitrary queries.
// Any crash, sanitizer report or broken invariant below aborts the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "domain/markdown/search_hits.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::size_t size) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

}  // namespace

// The first byte is the query's length; the query follows, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t queryLength = std::min<std::size_t>(data[0] % 16, input.size());
  const std::string_view query = input.substr(0, queryLength);
  const std::string_view text = input.substr(queryLength);

  std::size_t previousEnd = 0;
  for (const SearchHit& hit : findSearchHits(text, query)) {
    require(hit.start >= previousEnd, "hits are ordered and never overlap", size);
    require(hit.start < hit.end, "a hit is not empty", size);
    require(hit.end <= text.size(), "a hit stays inside the text", size);
    previousEnd = hit.end;
    // A hit covers whole characters, so searching it alone finds all of it.
    const std::string_view hitText = text.substr(hit.start, hit.end - hit.start);
    const auto again = findSearchHits(hitText, query);
    require(again.size() == 1 && again[0] == (SearchHit{0, hitText.size()}), "a hit is found whole on its own", size);
  }
  canHighlightInMarkdown(query);
  return 0;
}
