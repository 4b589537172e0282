#pragma once

// The text side of a shared markdown document: its id, the one edit that
// turns one text into another, and the colours peers send.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/keyboard/text_edits.h"

namespace vessa {

// "md3-" and the SHA-1 of host key "|" path, in lowercase hex: the same on
// every device that opens that path of that host.
std::string markdownCollabDocId(std::string_view hostKey, std::string_view path);

// The common prefix and suffix kept, in UTF-16 units, never splitting a
// surrogate pair; none for equal texts. The prefix is taken first.
std::optional<RemoteTextEdit> markdownCollabTextDiff(std::u16string_view before, std::u16string_view after);
// The same, as the editor asks for its own edits.
inline std::optional<RemoteTextEdit> computeMinimalEdit(std::u16string_view before, std::u16string_view after) {
  return markdownCollabTextDiff(before, after);
}

// An opaque 0xAARRGGBB colour from "#rgb", "#rrggbb", "rgb(...)" or
// "hsl(...)" (and their alpha forms, alpha ignored); none for anything else,
// named colours included.
std::optional<std::uint32_t> parseCssColor(std::string_view text);

}  // namespace vessa
