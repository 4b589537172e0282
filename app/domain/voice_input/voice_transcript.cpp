/*
 * Cleans a dictated segment and joins it to existing text, choosing the separator from the
 * characters on both sides of the seam. The text is UTF-8, so the helpers decode whole code points
 * before testing them. Nothing is stored between calls. The preview normalises first and joins
 * second, so a segment reduced to nothing leaves the existing text unchanged.
 */
#include "domain/voice_input/voice_transcript.h"

#include <optional>

#include "core/text/regex.h"
#include "core/text/text_trim.h"

namespace vessa {

namespace {

struct CodePoint {
  char32_t value = 0;
  std::size_t size = 0;
};

// Malformed bytes read as U+FFFD, which is in none of the sets below.
CodePoint codePointAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The leading bits give the length: 0xE5 starts three bytes. A stray continuation byte such as
  // 0x97 gives 0 and is read as malformed.
  std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (size == 0 || at + size > text.size()) return {0xFFFD, 1};
  // The mask removes the length bits; for three bytes 0x7F >> 3 keeps the low four. E5 97 AF
  // builds up as 0x5, 0x157 and 0x55EF.
  char32_t value = size == 1 ? lead : lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, size};
}

std::optional<char32_t> firstCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return codePointAt(text, 0).value;
}

std::optional<char32_t> lastCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t at = text.size() - 1;
  while (at > 0 && text.size() - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  const CodePoint point = codePointAt(text, at);
  // The decoded character must end exactly at the end of the text. An "a" followed by a stray
  // continuation byte steps back to the "a", falls one byte short and reads as U+FFFD.
  return at + point.size == text.size() ? point.value : 0xFFFD;
}

bool isSentencePunct(char32_t c) {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U';':
    case U'?':
    case U'\u3001':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF0C':
    case U'\uFF1B':
    case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

bool isSentenceStop(char32_t c) { return c == U'\n' || c == U' ' || isSentencePunct(c); }

// Characters outside the basic plane would be surrogate pairs, in no range.
bool isCjkCodeUnit(char32_t c) {
  // The ranges take in kana and full-width forms but not Hangul syllables, which start at U+AC00
  // and so get a space when joined.
  return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool isHesitation(char32_t c) { return c == U'\u55EF' || c == U'\u5443'; }

bool isFillerMark(char32_t c) {
  switch (c) {
    case U'\uFF0C':
    case U'\u3002':
    case U'\u3001':
    case U'\uFF01':
    case U'\uFF1F':
    case U'\uFF1B':
    case U'\uFF1A':
    case U',':
    case U'.':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U'~':
    case U'\uFF5E':
    case U'\u2026':
      return true;
    default:
      return false;
  }
}

bool isWhiteSpace(std::string_view character) { return trimWhiteSpace(character).empty(); }

bool isFillerOnly(std::string_view segment) {
  bool heard = false;
  for (std::size_t at = 0; at < segment.size();) {
    // The size is at least 1 even for malformed bytes, so the loop moves on each round.
    const CodePoint point = codePointAt(segment, at);
    const std::string_view character = segment.substr(at, point.size);
    at += point.size;
    if (isHesitation(point.value)) {
      heard = true;
    } else if (!isFillerMark(point.value) && !isWhiteSpace(character)) {
      return false;
    }
  }
  // Punctuation alone does not count as filler; at least one hesitation sound must be present.
  return heard;
}

const Regex& commaBeforeConjunction() {
  // "apples, and pears" becomes "apples and pears". The \b leaves "first, order" alone, and a
  // comma with no white space after it does not match.
  static const Regex pattern(R"(([A-Za-z])\s*,\s+((?:and|or)\b))",
                             RegexOptions{.caseInsensitive = true, .unicodeProperties = false});
  return pattern;
}

bool isEndingMark(std::string_view text) {
  return text.ends_with(".") || text.ends_with(",") || text.ends_with("\uFF0C") || text.ends_with("\u3002");
}

}  // namespace

std::string normalizeVoiceTranscript(std::string_view segment, bool keepEndingPunctuation) {
  const std::string_view trimmed = trimTrailingWhiteSpace(segment);
  if (trimmed.empty() || isFillerOnly(trimmed)) return {};
  std::string text = commaBeforeConjunction().replaceAll(trimmed, "$1 $2");
  if (keepEndingPunctuation) return text;
  while (isEndingMark(text)) {
    // The full-width marks take three bytes in UTF-8, the ASCII ones one. Removing a wrong number
    // would split a character.
    const std::size_t mark = text.ends_with(".") || text.ends_with(",") ? 1 : 3;
    text.resize(text.size() - mark);
  }
  return text;
}

std::string joinVoiceTranscript(std::string_view existing, std::string_view segment) {
  const std::string_view trimmed = trimWhiteSpace(segment);
  if (trimmed.empty()) return std::string(existing);
  if (existing.empty()) return std::string(trimmed);
  // Both dereferences are valid because empty existing text and an empty segment have returned
  // above.
  const char32_t last = *lastCodePoint(existing);
  std::string joined(existing);
  if (isSentenceStop(last)) {
    // Nothing between.
  } else if (isCjkCodeUnit(last) && isCjkCodeUnit(*firstCodePoint(trimmed))) {
    joined += "\u3002";
  } else {
    joined += ' ';
  }
  joined += trimmed;
  return joined;
}

std::string voiceTranscriptPreview(std::string_view existing, std::string_view segment, bool keepEndingPunctuation) {
  return joinVoiceTranscript(existing, normalizeVoiceTranscript(segment, keepEndingPunctuation));
}

}  // namespace vessa
