#pragma once

#include <cstddef>
#include <string_view>

namespace vessa::markdown_source {

// The line starting at `start`, without its line feed and one carriage
// return before it; `lineEnd` is where its line feed is, or the text's end.
inline std::u16string_view lineAt(std::u16string_view text, std::size_t start, std::size_t& lineEnd) {
  lineEnd = text.find(u'\n', start);
  if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
  std::u16string_view line = text.substr(start, lineEnd - start);
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  return line;
}

}  // namespace vessa::markdown_source
