#pragma once

// The metadata block at the top of a markdown file: YAML between "---"
// lines (closed by "---" or "..."), or TOML between "+++" lines. Texts are
// UTF-16 and offsets count code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct FrontMatterSpan {
  // Just after the closing fence line, before its line break (and before a
  // carriage return ahead of that).
  std::size_t end = 0;
  // The source up to `end`: both fences and what lies between, as written.
  std::u16string text;

  bool operator==(const FrontMatterSpan&) const = default;
};

// Only at the very start of the text; an unclosed block is none.
std::optional<FrontMatterSpan> scanFrontMatter(std::u16string_view text);

}  // namespace vessa
