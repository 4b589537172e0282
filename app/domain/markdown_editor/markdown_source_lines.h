#pragma once

// The line model the markdown source edits share. Sources are UTF-16 and
// every offset counts code units, as the editor's text does.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ecma_regex.h"

namespace vessa {

// One physical line: `end` stops before a carriage return that precedes
// the line feed; `text` views the source, which must outlive it.
struct SourceLine {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u16string_view text;
};

// Split at line feeds. A line feed that ends the source starts no further
// line, and an empty source has none; a lone carriage return breaks nothing.
std::vector<SourceLine> sourceLines(std::u16string_view source);

// Trimming as the editor's texts do it: 0x09-0x0D, space, 0x85, 0xA0,
// 0x1680, 0x2000-0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF.
bool isTrimmedUnit(char16_t unit);
std::u16string_view trimUnits(std::u16string_view text);
std::u16string_view trimUnitsStart(std::u16string_view text);
std::u16string_view trimUnitsEnd(std::u16string_view text);
bool isBlankLine(std::u16string_view text);

// Columns of leading blanks: a space adds one, a tab goes to the next
// multiple of four.
int lineIndentation(std::u16string_view text);
inline bool isIndentedCode(std::u16string_view text) { return lineIndentation(text) >= 4; }

// The leading run of backticks or tildes when the text starts with three
// or more of one of them; empty otherwise. Leading blanks are the caller's.
std::u16string_view fenceMarkerOf(std::u16string_view text);

// The line patterns, compiled once and shared.
const EcmaRegex& blockquoteLinePattern();      // ^ {0,3}>
const EcmaRegex& listLinePattern();            // ^ {0,3}(?:(?:\d{1,9})[.)]|[-*+])(?:[ \t]+|$)
const EcmaRegex& atxHeadingLinePattern();      // ^ {0,3}#{1,6}(?:[ \t]+|$)
const EcmaRegex& htmlStartLinePattern();       // ^ {0,3}<[/!?A-Za-z]
const EcmaRegex& thematicBreakLinePattern();   // three or more of * _ - with blanks
const EcmaRegex& setextUnderlinePattern();     // ^ {0,3}(?:=+|-+)[ \t]*$
// Multi-line: anywhere in a source.
const EcmaRegex& linkReferenceDefinitionPattern();  // ^ {0,3}\[(?!\^)[^\]]+\]:
const EcmaRegex& footnoteDefinitionPattern();       // ^ {0,3}\[\^[^\]]+\]:
// A fence line with its marker (group 1) and the rest (group 2).
const EcmaRegex& fenceLinePattern();  // ^ {0,3}(`{3,}|~{3,})(.*)$

}  // namespace vessa
