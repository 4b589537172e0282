#pragma once

// The word under the composer's caret that opens a completion, how a name
// or path ranks against what was typed, and what choosing one does to the
// text. Offsets count UTF-16 code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

enum class CompletionKind { none, slash, file };

struct ActiveToken {
  CompletionKind kind = CompletionKind::none;
  // The word without its "/" or "@".
  std::string query;
  std::size_t start = 0;
  // Always the caret.
  std::size_t end = 0;

  bool operator==(const ActiveToken&) const = default;
};

// A "/" word only at the start of its line (after white space), an "@"
// word anywhere; the word runs back from the caret to a space, tab or line
// feed.
ActiveToken activeToken(std::string_view text, std::ptrdiff_t caret);

// Both texts already in lower case. -1 when the query's characters do not
// all occur in order; 0 for a prefix; else 1 plus the breaks between the
// characters taken.
int completionMatchScore(std::string_view candidate, std::string_view query);

// At most 30, the best first; the first 30 as listed for an empty query.
// A path ranks by its file name when that matches, else by the whole path,
// and sinks by a step for every 20 units of its length.
std::vector<std::string> filterFiles(const std::vector<std::string>& paths, std::string_view query);

struct CompletionEntry {
  // Put into the text in place of the word.
  std::string insert;
  std::string primary;
  std::optional<std::string> secondary;

  bool operator==(const CompletionEntry&) const = default;
};

struct CompletionEdit {
  std::string text;
  std::size_t caret = 0;

  bool operator==(const CompletionEdit&) const = default;
};

// The token's word replaced by `insert` and one space, the caret after that
// space; none when the text got shorter than the token.
std::optional<CompletionEdit> applyCompletion(std::string_view text, const ActiveToken& token,
                                              std::string_view insert);

}  // namespace vessa
