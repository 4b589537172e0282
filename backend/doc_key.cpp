/*
 * Checks the form of names and digests byte by byte, without looking anything up.
 */
#include "backend/doc_key.h"

namespace vessa::backend {

bool plausibleDocName(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

bool plausibleSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // Uppercase is refused so that a digest has one spelling and can be compared as plain text.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vessa::backend
