#pragma once

// Slugs for headings, ordinals for links and keys for anchors, per markdown
// view. A scope resets itself whenever a new parse first asks it for a slug
// or an ordinal, so re-rendering one text gives the same slugs and ordinals.
// Used from the main loop only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The key of one rendered anchor; the view binds it to the anchor's
// on-screen position.
struct MarkdownAnchorKey {
  int value = 0;
  bool operator==(const MarkdownAnchorKey&) const = default;
};

class MarkdownAnchorScope {
 public:
  // Identity of one parse; every parse takes a new one.
  using DocumentId = std::uint64_t;
  static DocumentId newDocumentId();

  void beginParse(DocumentId document);
  // The heading's slug, suffixed "-1", "-2" ... for repeats in this parse.
  std::string slugFor(std::string_view headingText, DocumentId document);
  // 0 for the first bracket close of a parse, then 1, 2 ...
  int nextLinkOrdinal(DocumentId document);

  MarkdownAnchorKey keyFor(const std::string& id);
  std::optional<MarkdownAnchorKey> findKey(const std::string& id) const;

 private:
  std::map<std::string, MarkdownAnchorKey, std::less<>> anchorKeys_;
  std::map<std::string, int, std::less<>> slugCounts_;
  std::optional<DocumentId> currentDocument_;
  int linkOrdinal_ = 0;
  // Keys stay unique across resets, so a stale key never finds a new anchor.
  int nextKey_ = 1;
};

// The key stored under the anchor id, created when missing.
MarkdownAnchorKey markdownAnchorKey(MarkdownAnchorScope& scope, const std::string& id);

// For an href "#id": the key of the URI-decoded id, else of the id as
// written; none for any other href. Never creates a key.
std::optional<MarkdownAnchorKey> markdownAnchorFor(const MarkdownAnchorScope& scope, std::string_view href);

// The base slug of a heading text: lower case, only letters, digits,
// whitespace, "_" and "-" kept, trimmed, whitespace runs as one "-".
std::string markdownBaseSlug(std::string_view text);

}  // namespace vessa
