/*
 * Finds a byte sequence in a text from a given offset; the result counts from the start of the
 * haystack, so searching "abcabc" for "abc" from 1 gives 3.
 */
#include "core/text_search.h"

#include <string.h>

namespace vessa {

std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from) {
  // Without this the unsigned subtraction below would wrap. An offset equal to the size is
  // allowed.
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* found = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

}  // namespace vessa
