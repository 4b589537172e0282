/*
 * Decodes in one pass, copying other bytes unchanged, "+" included, and checks the whole result at
 * the end, since one character may span several escapes.
 */
#include "domain/markdown/uri_component.h"

#include "core/text/utf8.h"

namespace vessa {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%4A" the digits are 4 and 10, giving byte 74, "J".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (decodeUtf8Lenient(out) != out) return std::nullopt;
  return out;
}

}  // namespace vessa
