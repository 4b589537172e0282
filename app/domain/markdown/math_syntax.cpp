/*
 * Finds TeX in UTF-16 text, either as a block read line by line or as an inline span at one given
 * offset. scanMathBlock compares whole lines with the delimiters and does not look at the content
 * between them. inlineMathAt takes a bracket pair on its delimiters alone, but sends dollars
 * through validDollarOpen, validDollarClose and then lexesAsMath, and gives up at the first that
 * fails. No state is kept between calls, and the spans hold their own copy of the TeX.
 */
#include "domain/markdown/math_syntax.h"

#include <glib.h>

#include <cstdint>

#include "domain/markdown/source_line.h"

namespace vessa {
namespace {

using markdown_source::lineAt;

// Matched against a whole run of letters and by exact case: "sin" is a function, while "sinx" is
// just a four-letter word.
constexpr std::u16string_view kFunctionNames[] = {u"sin", u"cos", u"tan", u"log", u"ln", u"exp",
                                                  u"min", u"max", u"lim", u"det", u"Pr"};
// A character that is no whitespace, number, letter or command must be listed here, or lexesAsMath
// rejects the content; "x!" fails on its last character.
constexpr std::u16string_view kOperators = u"()[]{},'|&_ ^+-*/=<>≤≥≠≈∈∞";

// One code unit on its own: half of a surrogate pair is neither.
bool isLetterOrDigit(char16_t unit) {
  switch (g_unichar_type(unit)) {
    case G_UNICODE_UPPERCASE_LETTER: case G_UNICODE_LOWERCASE_LETTER: case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER: case G_UNICODE_OTHER_LETTER: case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER: case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Takes a full code point, so letters above U+FFFF, such as the mathematical italic x at U+1D465,
// count as letters too.
bool isLetter(std::uint32_t codePoint) {
  switch (g_unichar_type(codePoint)) {
    case G_UNICODE_UPPERCASE_LETTER: case G_UNICODE_LOWERCASE_LETTER: case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER: case G_UNICODE_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// The regular-expression class \s, which unlike the trim set leaves out U+0085.
bool isWhitespace(char16_t unit) {
  if (unit <= 0x20) return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
  switch (unit) {
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

bool isAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
bool isAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Code point at `at` and its length in units; a lone surrogate is itself.
std::uint32_t codePointAt(std::u16string_view text, std::size_t at, std::size_t& units) {
  const char16_t high = text[at];
  if (high >= 0xD800 && high <= 0xDBFF && at + 1 < text.size()) {
    const char16_t low = text[at + 1];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      units = 2;
      // For the pair D835 DC65 this is 0x10000 + (0x35 << 10) + 0x65 = 0x1D465.
      return 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  units = 1;
  return high;
}

// Length of a number such as 3, 2.5, .5 or 1e-3 at `at`, or 0.
std::size_t numberLength(std::u16string_view text, std::size_t at) {
  std::size_t end = at;
  // Moves `end` past a run of digits and returns how many there were.
  const auto digits = [&] {
    const std::size_t from = end;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    return end - from;
  };
  if (digits() > 0) {
    if (end < text.size() && text[end] == u'.') {
      ++end;
      digits();
    }
  } else if (end + 1 < text.size() && text[end] == u'.' && isAsciiDigit(text[end + 1])) {
    ++end;
    digits();
  } else {
    return 0;
  }
  // The exponent is taken only when a digit follows: "1e-3" gives 4, but "2em" gives 1 and leaves
  // "em" to be read as letters.
  if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == u'+' || text[exponent] == u'-')) ++exponent;
    if (exponent < text.size() && isAsciiDigit(text[exponent])) {
      end = exponent;
      digits();
    }
  }
  return end - at;
}

bool isFunctionName(std::u16string_view word) {
  for (const auto name : kFunctionNames) {
    if (word == name) return true;
  }
  return false;
}

}  // namespace

namespace math_syntax {

bool isEscaped(std::u16string_view text, std::size_t offset) {
  // Backslashes pair up from the left, so only an odd run escapes: one before a dollar does, two
  // are an escaped backslash followed by a plain dollar.
  std::size_t backslashes = 0;
  while (offset > backslashes && text[offset - backslashes - 1] == u'\\') ++backslashes;
  return backslashes % 2 == 1;
}

bool validDollarOpen(std::u16string_view text, std::size_t offset) {
  if (isEscaped(text, offset)) return false;
  // A letter or digit in front rules out forms like "US$5", and a dollar in front rules out the
  // second half of "$$".
  if (offset > 0 && (isLetterOrDigit(text[offset - 1]) || text[offset - 1] == u'$')) return false;
  if (offset + 1 >= text.size()) return false;
  const char16_t next = text[offset + 1];
  // The bracket test turns away shell substitutions such as "$(pwd)".
  return !isWhitespace(next) && next != u'$' && next != u'(';
}

bool validDollarClose(std::u16string_view text, std::size_t offset) {
  if (offset == 0 || isEscaped(text, offset)) return false;
  // This is what keeps "$5 and $10" as prose: the second dollar follows a space and so cannot
  // close.
  if (isWhitespace(text[offset - 1])) return false;
  if (offset + 1 >= text.size()) return true;
  const char16_t next = text[offset + 1];
  return !isLetterOrDigit(next) && next != u'$';
}

bool lexesAsMath(std::u16string_view content) {
  // Numbers leave all of these flags alone, so "20" ends with `empty` still true and is rejected.
  // `strong` means a command, operator or function name has been seen.
  bool empty = true;
  bool strong = false;
  bool environment = false;
  std::size_t letters = 0;
  std::size_t at = 0;
  while (at < content.size()) {
    const char16_t unit = content[at];
    if (isWhitespace(unit)) {
      while (at < content.size() && isWhitespace(content[at])) ++at;
      continue;
    }
    if (unit == u'\\' && at + 1 < content.size()) {
      const char16_t next = content[at + 1];
      if (isAsciiLetter(next)) {
        std::size_t end = at + 1;
        while (end < content.size() && isAsciiLetter(content[end])) ++end;
        const std::u16string_view word = content.substr(at, end - at);
        environment = word == u"\\begin" || word == u"\\end";
        strong = true;
        empty = false;
        at = end;
        continue;
      }
      if (next == u'\\' || next == u'%') {
        strong = true;
        empty = false;
        at += 2;
        continue;
      }
    }
    if (const std::size_t number = numberLength(content, at); number > 0) {
      at += number;
      continue;
    }
    std::size_t end = at;
    std::size_t codePoints = 0;
    for (std::size_t units = 0; end < content.size() && isLetter(codePointAt(content, end, units)); end += units) {
      ++codePoints;
    }
    if (codePoints > 0) {
      const std::u16string_view run = content.substr(at, end - at);
      const bool function = isFunctionName(run);
      // A word of several letters needs `strong` to be set before it, so order matters: "x+ab"
      // passes, while "ab+x" fails at "ab".
      if (codePoints > 1 && !function && !environment && !strong) return false;
      letters += codePoints;
      strong = strong || function;
      environment = false;
      empty = false;
      at = end;
      continue;
    }
    if (kOperators.find(unit) == std::u16string_view::npos) return false;
    strong = true;
    empty = false;
    ++at;
  }
  if (empty) return false;
  // Without a strong sign a single letter is enough, as in "x" or "3x"; "a b" has two letters and
  // nothing strong, so it fails.
  return letters == 1 || strong;
}

}  // namespace math_syntax

std::optional<MathBlockSpan> scanMathBlock(std::u16string_view text, std::size_t start) {
  // A block can open only at the start of the text or just after a line break.
  if (start >= text.size() || (start > 0 && text[start - 1] != u'\n')) return std::nullopt;
  std::size_t openingEnd = 0;
  const std::u16string_view opening = lineAt(text, start, openingEnd);
  // "$$x$$" has 5 units and yields "x". The bare "$$$$" has 4, is not equal to "$$" either, and so
  // opens nothing.
  if (opening.size() > 4 && opening.starts_with(u"$$") && opening.ends_with(u"$$")) {
    return MathBlockSpan{start + opening.size(), std::u16string(opening.substr(2, opening.size() - 4)), true};
  }
  std::u16string_view closing;
  if (opening == u"$$") {
    closing = u"$$";
  } else if (opening == u"\\[") {
    closing = u"\\]";
  } else {
    return std::nullopt;
  }
  // The opening line is the last one and has no line break, so there is no content to read.
  if (openingEnd >= text.size()) return MathBlockSpan{text.size(), {}, false};
  const std::size_t contentStart = openingEnd + 1;
  for (std::size_t at = contentStart; at <= text.size();) {
    std::size_t lineEnd = 0;
    const std::u16string_view line = lineAt(text, at, lineEnd);
    if (line == closing) {
      std::size_t texEnd = at;
      // Drops the line break before the closing line and a carriage return ahead of it. In
      // "$$\nx\r\n$$" texEnd goes from 6 to 5 to 4, leaving "x". The guards stop an empty block
      // from stepping back into its opening line.
      if (texEnd > contentStart) --texEnd;
      if (texEnd > contentStart && text[texEnd - 1] == u'\r') --texEnd;
      return MathBlockSpan{at + line.size(), std::u16string(text.substr(contentStart, texEnd - contentStart)), true};
    }
    at = lineEnd + 1;
  }
  // No closing line was found: the rest of the text becomes the content, and `closed` tells the
  // caller so.
  return MathBlockSpan{text.size(), std::u16string(text.substr(contentStart)), false};
}

std::optional<InlineMathSpan> inlineMathAt(std::u16string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  if (text.substr(offset).starts_with(u"\\(") && !math_syntax::isEscaped(text, offset)) {
    // For "\(a\)" at offset 0 the closer is found at 3, so the span ends at 5 and the TeX is the
    // one unit at 2.
    const std::size_t close = text.find(u"\\)", offset + 2);
    if (close == std::u16string_view::npos) return std::nullopt;
    return InlineMathSpan{offset, close + 2, std::u16string(text.substr(offset + 2, close - offset - 2))};
  }
  if (text[offset] != u'$' || !math_syntax::validDollarOpen(text, offset)) return std::nullopt;
  // Only the very next dollar is tried. If it cannot close, even because it is escaped, the span
  // is refused and no later dollar is looked at.
  const std::size_t close = text.find(u'$', offset + 1);
  if (close == std::u16string_view::npos || !math_syntax::validDollarClose(text, close)) return std::nullopt;
  const std::u16string_view content = text.substr(offset + 1, close - offset - 1);
  if (!math_syntax::lexesAsMath(content)) return std::nullopt;
  return InlineMathSpan{offset, close + 1, std::u16string(content)};
}

}  // namespace vessa
