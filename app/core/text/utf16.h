#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessa {

// Lengths and positions the agents and the web report count UTF-16 code
// units, so text limits here do too. Input is UTF-8; each byte that is not
// part of a well-formed UTF-8 sequence counts as one U+FFFD (one unit).
// A character outside the Basic Multilingual Plane is two units (a
// surrogate pair) and is never split: a position inside it is rounded.

std::size_t utf16Length(std::string_view text);

// Longest prefix of at most maxUnits units. A pair that would only half fit
// is dropped whole. The result views `text`.
std::string_view utf16Truncate(std::string_view text, std::size_t maxUnits);

// Units [startUnit, endUnit), clamped to the text. A start inside a pair
// moves forward past it and an end inside a pair moves back before it, so
// a character only partly in range is left out. The result views `text`.
std::string_view utf16Substring(std::string_view text, std::size_t startUnit,
                                std::size_t endUnit);

std::u16string toUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);
// The UTF-8 form of a code point the caller knows is a scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

// Byte offset of the character at unitOffset; inside a pair it rounds down
// to the pair's start. Past the end gives text.size().
std::size_t utf16OffsetToByteOffset(std::string_view text, std::size_t unitOffset);

// Units before byteOffset; inside a UTF-8 sequence it rounds down to the
// character's start. Past the end gives utf16Length(text).
std::size_t byteOffsetToUtf16Offset(std::string_view text, std::size_t byteOffset);

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// Whether `at` stands between the two halves of a pair.
inline bool splitsSurrogatePair(std::u16string_view text, std::size_t at) {
  return at > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]);
}

// Code points before unit `end` (clamped), a pair counting once: what GTK's
// text buffers count offsets in.
std::size_t codePointsBeforeUnit(std::u16string_view text, std::size_t end);
// The unit at which `codePoints` code points end (clamped to the text).
std::size_t unitAfterCodePoints(std::u16string_view text, std::size_t codePoints);

}  // namespace vessa
