#pragma once

#include <cstddef>
#include <string_view>

namespace vessa {

// Position of `needle` in `haystack` at or after `from`, or npos. Same
// result as string_view::find, but searches long texts (tool outputs of
// megabytes) many times faster.
std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// Position of the first CR or LF at or after `from`, or npos: where a line
// split at LF, CR LF or a lone CR ends, found in one pass over the line.
std::size_t findLineEnd(std::string_view text, std::size_t from = 0);

inline bool containsText(std::string_view haystack, std::string_view needle) {
  return findText(haystack, needle) != std::string_view::npos;
}

}  // namespace vessa
