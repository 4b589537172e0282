/*
 * Both strings are folded to UTF-16 and compared there, and a match is carried back to bytes
 * through a table of offsets built while the text is folded. The query needs no such table, since
 * only its units are searched for. A match counts only when both its ends have an offset. The test
 * for markdown highlighting reads the query alone, unfolded.
 */
#include "domain/markdown/search_hits.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

namespace vessa {

namespace {

constexpr std::size_t noCharacter = static_cast<std::size_t>(-1);

// The folded text in UTF-16, and for each unit the byte offset of the source
// character whose folding starts there (noCharacter inside a folding); one
// more entry at the end holds the text's size.
struct FoldedText {
  std::u16string units;
  std::vector<std::size_t> characterStartByte;
};

void appendFolded(UChar32 codePoint, std::u16string& out) {
  UChar source[2];
  int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source, sourceLength, codePoint);
  // A full folding yields at most three code points.
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
  // A character that cannot be folded is kept as it is, so each call adds at least one unit. The
  // offset table relies on that: with none added, the resize in foldText would drop the entry just
  // pushed.
  if (U_FAILURE(status) || length <= 0) {
    out.append(reinterpret_cast<const char16_t*>(source), static_cast<std::size_t>(sourceLength));
    return;
  }
  out.append(reinterpret_cast<const char16_t*>(folded), static_cast<std::size_t>(length));
}

FoldedText foldText(std::string_view text, bool withOffsets) {
  FoldedText result;
  result.units.reserve(text.size());
  if (withOffsets) result.characterStartByte.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t index = 0;
  while (index < length) {
    const auto start = static_cast<std::size_t>(index);
    UChar32 codePoint = 0;
    U8_NEXT_OR_FFFD(bytes, index, length, codePoint);
    appendFolded(codePoint, result.units);
    if (withOffsets) {
      result.characterStartByte.push_back(start);
      // For "aß" the units are "ass" and the offsets 0, 1, noCharacter, then 3 for the end.
      result.characterStartByte.resize(result.units.size(), noCharacter);
    }
  }
  if (withOffsets) result.characterStartByte.push_back(text.size());
  return result;
}

}  // namespace

std::vector<SearchHit> findSearchHits(std::string_view text, std::string_view query) {
  std::vector<SearchHit> hits;
  if (query.empty() || text.empty()) return hits;
  const std::u16string needle = foldText(query, false).units;
  const FoldedText haystack = foldText(text, true);
  const std::u16string_view units = haystack.units;
  std::size_t position = 0;
  while ((position = units.find(needle, position)) != std::u16string_view::npos) {
    const std::size_t end = position + needle.size();
    const std::size_t startByte = haystack.characterStartByte[position];
    // A match at the very end of the text reads the extra last entry here.
    const std::size_t endByte = haystack.characterStartByte[end];
    if (startByte == noCharacter || endByte == noCharacter) {
      // Moving one unit, not a whole needle, keeps an overlapping match reachable: "ss" in "sß"
      // fails at unit 0, then matches at unit 1 as bytes 1 to 3.
      ++position;
      continue;
    }
    hits.push_back(SearchHit{startByte, endByte});
    position = end;
  }
  return hits;
}

bool canHighlightInMarkdown(std::string_view query) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
  const auto length = static_cast<std::int64_t>(query.size());
  std::int64_t index = 0;
  while (index < length) {
    UChar32 codePoint = 0;
    U8_NEXT_OR_FFFD(bytes, index, length, codePoint);
    const bool asciiLetterOrDigit = (codePoint >= 'A' && codePoint <= 'Z') || (codePoint >= 'a' && codePoint <= 'z') ||
                                    (codePoint >= '0' && codePoint <= '9');
    if (asciiLetterOrDigit || (codePoint >= 0x4E00 && codePoint <= 0x9FFF)) return true;
  }
  return false;
}

}  // namespace vessa
