/*
 * Two independent checks on the raw bytes of a string; neither allocates.
 */
#include "core/text/text_checks.h"

#include <algorithm>

namespace vessa {

bool isPlainAbsolutePath(std::string_view path) {
  if (!path.starts_with('/')) return false;
  std::size_t start = 1;
  // The bound includes size() so that a trailing slash yields a last, empty segment: "/a/" ends
  // with start at 3 and fails.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace vessa
