/*
 * Splits UTF-8 text into grapheme clusters with ICU's character break iterator. The clusters are
 * slices of the caller's text, not copies, so they are valid only while that buffer lives and
 * stays unchanged.
 */
#include "domain/terminal/grapheme_clusters.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace vessa {
namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

void forEachGraphemeCluster(std::string_view text, const std::function<bool(std::string_view cluster)>& visit) {
  if (text.empty()) return;
  // ICU functions return at once when status already holds a failure, so the one check below
  // covers all three calls.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  // Declared after the text handle and therefore closed before it, on every way out of the
  // function.
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(iterator.get(), utext.get(), &status);
  if (U_FAILURE(status)) {
    // Without ICU's data the whole text is one cluster rather than none.
    visit(text);
    return;
  }
  // UTF-8 UText positions are byte offsets.
  std::int32_t start = ubrk_first(iterator.get());
  // Each boundary ends one cluster and starts the next. For "e" with a two-byte combining accent
  // and then "x", the ends are 3 and 4, which gives slices of 3 bytes and 1 byte.
  for (std::int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
    if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) return;
    start = end;
  }
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  forEachGraphemeCluster(text, [&](std::string_view cluster) {
    clusters.push_back(cluster);
    return true;
  });
  return clusters;
}

}  // namespace vessa
