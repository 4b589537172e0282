#pragma once

// Live dictation into a terminal: each new transcript replaces what the
// previous one typed, by deleting back to where the two part and typing the
// rest.

#include <cstddef>
#include <string>
#include <string_view>

namespace vessa {

struct TerminalTranscriptEdit {
  // User-perceived characters to delete (one DEL each) before typing.
  std::size_t deletes = 0;
  std::string typed;
  bool empty() const { return deletes == 0 && typed.empty(); }
  bool operator==(const TerminalTranscriptEdit&) const = default;
};

// From the text already typed (`synced`) to `text`, by grapheme clusters:
// DEL never cuts a character the terminal shows as one.
TerminalTranscriptEdit terminalTranscriptEdit(std::string_view synced, std::string_view text);

}  // namespace vessa
