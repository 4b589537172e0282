/*
 * Converts between UTF-8 and UTF-16 and maps offsets between them, so that UTF-8 text can be
 * measured and cut in UTF-16 units. UTF-8 is read through one decoder, decodeAt, which turns a
 * malformed byte into one U+FFFD, so lengths, offsets and converted text agree even on broken
 * input. Truncating, slicing and unit-to-byte lookup share one forward walk, advanceTo, which
 * stops on character boundaries. Positions are found by scanning, so the cost grows with the
 * offset.
 */
#include "core/text/utf16.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vessa {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The top bit of each of eight bytes; a word with none of them set is all ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct Decoded {
  char32_t codePoint;
  std::size_t byteLength;
};

// Well-formed sequences as in the Unicode standard (no overlongs, no
// surrogates, nothing above U+10FFFF); anything else is one bad byte.
Decoded decodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const std::size_t left = text.size() - pos;
  const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left >= 2 && continuation(1)) return {char32_t(lead & 0x1F) << 6 | (byte(1) & 0x3F), 2};
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (left >= 3 && continuation(1) && continuation(2)) {
      const unsigned char second = byte(1);
      // After E0, a second byte below A0 would encode a value under U+0800, which fits in two
      // bytes; after ED, one above 9F would give a surrogate.
      const bool valid = (lead == 0xE0)   ? second >= 0xA0
                         : (lead == 0xED) ? second <= 0x9F
                                          : true;
      if (valid) {
        return {char32_t(lead & 0x0F) << 12 | char32_t(second & 0x3F) << 6 | (byte(2) & 0x3F), 3};
      }
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (left >= 4 && continuation(1) && continuation(2) && continuation(3)) {
      const unsigned char second = byte(1);
      // After F0, a second byte below 90 would stay under U+10000; after F4, one above 8F would
      // pass U+10FFFF.
      const bool valid = (lead == 0xF0)   ? second >= 0x90
                         : (lead == 0xF4) ? second <= 0x8F
                                          : true;
      if (valid) {
        return {char32_t(lead & 0x07) << 18 | char32_t(second & 0x3F) << 12 |
                    char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F),
                4};
      }
    }
  }
  // Just the lead byte is consumed, so a truncated E2 82 at the end of the text yields two
  // replacements.
  return {kReplacement, 1};
}

std::size_t unitsOf(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

enum class Rounding { down, up };

// One place in both measures. The units count from the start of the text, so a later walk can
// resume here with an absolute offset.
struct Position {
  std::size_t byte;
  std::size_t units;
};

// Walks from `from` to the given unit offset; an offset inside a pair
// rounds to the pair's start (down) or end (up).
Position advanceTo(std::string_view text, Position from, std::size_t unitOffset,
                   Rounding rounding) {
  std::size_t units = from.units;
  std::size_t pos = from.byte;
  while (pos < text.size() && units < unitOffset) {
    // Eight ASCII bytes at a time, and thirty-two once a word of eight is
    // plain: outputs are cut at thousands of units, mostly ASCII.
    if (text.size() - pos >= 8 && unitOffset - units >= 8) {
      std::uint64_t word;
      // memcpy allows a read at any alignment.
      std::memcpy(&word, text.data() + pos, 8);
      const std::uint64_t nonAscii = word & kHighBits;
      if (nonAscii == 0) {
        std::size_t step = 8;
        if (text.size() - pos >= 32 && unitOffset - units >= 32) {
          std::uint64_t words[3];
          std::memcpy(words, text.data() + pos + 8, sizeof words);
          if (((words[0] | words[1] | words[2]) & kHighBits) == 0) step = 32;
        }
        pos += step;
        units += step;
        continue;
      }
      // In little-endian order the lowest set bit belongs to the earliest byte: with three ASCII
      // bytes before the first other one it is bit 31, and 31 / 8 = 3. At most seven bytes are
      // skipped, so both limits of the loop still hold below.
      if constexpr (std::endian::native == std::endian::little) {
        // The ASCII bytes before the first that is not.
        const auto plain = static_cast<std::size_t>(std::countr_zero(nonAscii)) / 8;
        pos += plain;
        units += plain;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      ++units;
      continue;
    }
    const Decoded decoded = decodeAt(text, pos);
    const std::size_t width = unitsOf(decoded.codePoint);
    // For a four-byte character at the start and a unit offset of 1, down stops at byte 0 and unit
    // 0, while up goes on to byte 4 and unit 2, one past the request.
    if (units + width > unitOffset && rounding == Rounding::down) break;
    units += width;
    pos += decoded.byteLength;
  }
  return {pos, units};
}

}  // namespace

// The value is encoded as given, without a range check; fromUtf16 replaces lone surrogates before
// they get here.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      ++units;
      continue;
    }
    const Decoded decoded = decodeAt(text, pos);
    units += unitsOf(decoded.codePoint);
    pos += decoded.byteLength;
  }
  return units;
}

std::string_view utf16Truncate(std::string_view text, std::size_t maxUnits) {
  // Each byte is at most one unit, so short texts need no decoding.
  if (text.size() <= maxUnits) return text;
  return text.substr(0, advanceTo(text, {0, 0}, maxUnits, Rounding::down).byte);
}

std::string_view utf16Substring(std::string_view text, std::size_t startUnit,
                                std::size_t endUnit) {
  const Position start = advanceTo(text, {0, 0}, startUnit, Rounding::up);
  // Rounding up may have carried the start past endUnit, as when both offsets lie inside one pair;
  // a reversed range ends here too.
  if (endUnit <= start.units) return text.substr(start.byte, 0);
  const Position end = advanceTo(text, start, endUnit, Rounding::down);
  return text.substr(start.byte, end.byte - start.byte);
}

std::u16string toUtf16(std::string_view text) {
  // Never more units than bytes; written in place, ASCII without decoding,
  // since a large document is converted whole after every remote edit.
  std::u16string out(text.size(), u'\0');
  std::size_t written = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out[written++] = static_cast<char16_t>(byte);
      ++pos;
      continue;
    }
    const Decoded decoded = decodeAt(text, pos);
    pos += decoded.byteLength;
    if (decoded.codePoint < 0x10000) {
      out[written++] = static_cast<char16_t>(decoded.codePoint);
    } else {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      const char32_t offset = decoded.codePoint - 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  out.resize(written);
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate counts as half of a pair only with a low one right after it; any other
    // surrogate falls to the next branch and becomes U+FFFD, so such text does not survive a round
    // trip.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::size_t utf16OffsetToByteOffset(std::string_view text, std::size_t unitOffset) {
  return advanceTo(text, {0, 0}, unitOffset, Rounding::down).byte;
}

std::size_t byteOffsetToUtf16Offset(std::string_view text, std::size_t byteOffset) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      if (pos + 1 > byteOffset) break;
      ++pos;
      ++units;
      continue;
    }
    const Decoded decoded = decodeAt(text, pos);
    // An offset inside a sequence counts the characters that end at or before it: byte 1 of a
    // two-byte character gives 0 units. An offset past the end gives the full length.
    if (pos + decoded.byteLength > byteOffset) break;
    units += unitsOf(decoded.codePoint);
    pos += decoded.byteLength;
  }
  return units;
}

std::size_t codePointsBeforeUnit(std::u16string_view text, std::size_t end) {
  end = std::min(end, text.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // A pair is counted at its first unit, so an end between its halves includes it.
    if (!splitsSurrogatePair(text, i)) ++points;
  }
  return points;
}

std::size_t unitAfterCodePoints(std::u16string_view text, std::size_t codePoints) {
  std::size_t unit = 0;
  for (std::size_t seen = 0; unit < text.size() && seen < codePoints; ++seen) {
    // Steps over a whole pair at once, so the result does not land between its halves; a count
    // larger than the text holds stops at its end.
    unit += splitsSurrogatePair(text, unit + 1) ? 2 : 1;
  }
  return unit;
}

}  // namespace vessa
