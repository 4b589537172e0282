/*
 * Reads the first line as a fence, then walks line by line until one closes it.
 */
#include "domain/markdown/front_matter.h"

#include "domain/markdown/source_line.h"

namespace vessa {

std::optional<FrontMatterSpan> scanFrontMatter(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t lineEnd = 0;
  const std::u16string_view fence = markdown_source::lineAt(text, 0, lineEnd);
  if (fence != u"---" && fence != u"+++") return std::nullopt;
  for (std::size_t at = lineEnd + 1; at < text.size(); at = lineEnd + 1) {
    const std::u16string_view line = markdown_source::lineAt(text, at, lineEnd);
    // The whole line must equal the fence, so "----" closes nothing.
    if (line == fence || (fence == u"---" && line == u"...")) {
      // For "---\na: 1\n---\n" the closing line starts at 9, so the end is 12.
      const std::size_t end = at + line.size();
      return FrontMatterSpan{end, std::u16string(text.substr(0, end))};
    }
  }
  return std::nullopt;
}

}  // namespace vessa
