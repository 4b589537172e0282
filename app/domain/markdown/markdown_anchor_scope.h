#pragma once

// Slugs for headings and ordinals for links, per markdown view. A scope resets itself whenever a new parse first asks it for a slug
// or an ordinal, so re-rendering one text gives the same slugs and ordinals.
// Used from the main loop only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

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

 private:
  std::map<std::string, int, std::less<>> slugCounts_;
  std::optional<DocumentId> currentDocument_;
  int linkOrdinal_ = 0;
};

// For an href "#id": the URI-decoded id when an anchor of that id is
// rendered, else the id as written when one of that is; none for any other
// href. A long text is parsed in parts, so what is rendered is asked of the
// views rather than kept per parse.
std::optional<std::string> markdownAnchorFor(std::string_view href,
                                             const std::function<bool(const std::string& id)>& rendered);

// The base slug of a heading text: lower case, only letters, digits,
// whitespace, "_" and "-" kept, trimmed, whitespace runs as one "-".
std::string markdownBaseSlug(std::string_view text);

}  // namespace vessa
