/*
 * Trims and collapses white space in UTF-8 text by decoding code points from either end. The trim
 * functions return views into their input, which must outlive them, while collapseWhiteSpace
 * builds a new string. Bytes that do not decode count as text: they end a run of white space and
 * stay in the result.
 */
#include "core/text/text_trim.h"

#include <cstdint>

namespace vessa {
namespace {

bool isWhiteSpaceCodePoint(std::uint32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of a well-formed sequence starting at `at` and its code point, or 0.
std::size_t decodeAt(std::string_view text, std::size_t at, std::uint32_t& out) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) { out = b; return 1; }
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || at + len > text.size()) return 0;
  // The shift leaves just the payload bits of the lead byte: E3 80 80 starts as 3 and becomes
  // 0x3000 after two six-bit shifts.
  std::uint32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto cb = static_cast<unsigned char>(text[at + i]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  out = c;
  return len;
}

std::size_t leadingSpaceBytes(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t c = 0;
    const std::size_t len = decodeAt(text, at, c);
    if (len == 0 || !isWhiteSpaceCodePoint(c)) break;
    at += len;
  }
  return at;
}

std::size_t trailingSpaceBytes(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::uint32_t c = 0;
    const std::size_t len = decodeAt(text, start, c);
    // The sequence must fill the range up to end exactly. In a space followed by a stray 80, start
    // backs up to the space, which decodes to one byte of two, so trimming stops and the stray
    // byte is kept.
    if (len != end - start || !isWhiteSpaceCodePoint(c)) break;
    end = start;
  }
  return text.size() - end;
}

}  // namespace

std::string_view trimLeadingWhiteSpace(std::string_view text) {
  return text.substr(leadingSpaceBytes(text));
}

std::string_view trimTrailingWhiteSpace(std::string_view text) {
  return text.substr(0, text.size() - trailingSpaceBytes(text));
}

std::string_view trimWhiteSpace(std::string_view text) {
  return trimTrailingWhiteSpace(trimLeadingWhiteSpace(text));
}

bool isBlank(std::string_view text) { return leadingSpaceBytes(text) == text.size(); }

std::string collapseWhiteSpace(std::string_view text) {
  text = trimWhiteSpace(text);
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t c = 0;
    const std::size_t len = decodeAt(text, at, c);
    if (len != 0 && isWhiteSpaceCodePoint(c)) {
      if (!inSpace) out.push_back(' ');
      inSpace = true;
      at += len;
      continue;
    }
    inSpace = false;
    // A malformed byte is copied alone, so decoding resumes at the very next byte.
    const std::size_t take = len == 0 ? 1 : len;
    out.append(text.substr(at, take));
    at += take;
  }
  return out;
}

}  // namespace vessa
