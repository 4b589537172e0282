/*
 * Gives headings their slugs and links their ordinals, and resolves "#id" links to rendered
 * anchors. Both counters belong to the parse whose id was seen last; slugFor and nextLinkOrdinal
 * pass their id through beginParse first, so callers need not reset anything.
 */
#include "domain/markdown/markdown_anchor_scope.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>

#include "core/text/utf8.h"
#include "domain/markdown/uri_component.h"

namespace vessa {

namespace {

// JavaScript's \s: Unicode white space and the byte order mark.
bool isSlugSpace(UChar32 c) { return c == 0xFEFF || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Letters and numbers of any script count, through Unicode's general categories.
bool isSlugKept(UChar32 c) {
  if (c == '_' || c == '-' || isSlugSpace(c)) return true;
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

MarkdownAnchorScope::DocumentId MarkdownAnchorScope::newDocumentId() {
  static std::atomic<DocumentId> next{1};
  // Relaxed order is enough because only the uniqueness of the number matters, not the order of
  // other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}

void MarkdownAnchorScope::beginParse(DocumentId document) {
  // Any other id resets the counters, even one used earlier, so requests of two parses must not be
  // interleaved on one scope.
  if (currentDocument_ == document) return;
  currentDocument_ = document;
  slugCounts_.clear();
  linkOrdinal_ = 0;
}

std::string markdownBaseSlug(std::string_view text) {
  const std::string lowered = lowerCaseText(text);
  std::string kept;
  kept.reserve(lowered.size());
  bool pendingSpace = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const int32_t length = static_cast<int32_t>(lowered.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8; those bytes are dropped, as punctuation
    // is.
    if (c < 0 || !isSlugKept(c)) continue;
    if (isSlugSpace(c)) {
      // A dash is owed only once something was kept, and is written only before the next kept
      // character. So "  Hello,  World! " becomes "hello-world", with no dash at either end.
      pendingSpace = !kept.empty();
      continue;
    }
    if (pendingSpace) kept += '-';
    pendingSpace = false;
    kept.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return kept;
}

std::string MarkdownAnchorScope::slugFor(std::string_view headingText, DocumentId document) {
  beginParse(document);
  std::string base = markdownBaseSlug(headingText);
  // The map holds the number of repeats so far: the first "Intro" inserts 0 and gives "intro", the
  // second raises it to 1 and gives "intro-1".
  auto [entry, inserted] = slugCounts_.try_emplace(base, 0);
  if (!inserted) ++entry->second;
  if (entry->second == 0) return base;
  return base + "-" + std::to_string(entry->second);
}

int MarkdownAnchorScope::nextLinkOrdinal(DocumentId document) {
  beginParse(document);
  return linkOrdinal_++;
}

std::optional<std::string> markdownAnchorFor(std::string_view href,
                                             const std::function<bool(const std::string& id)>& rendered) {
  if (href.size() < 2 || href.front() != '#') return std::nullopt;
  std::string raw(href.substr(1));
  // An id that fails to decode, or whose decoded form is not rendered, is tried again as written.
  if (auto decoded = decodeUriComponent(raw); decoded && rendered(*decoded)) return decoded;
  if (rendered(raw)) return raw;
  return std::nullopt;
}

}  // namespace vessa
