#pragma once

// Which dollar signs and backslash brackets in agent text are TeX. Prices
// and shell variables also use "$", so inline dollars must pass both the
// delimiter rules and a small lexer of the content.
//
// Texts are UTF-16 and offsets count code units, as the markdown editor and
// the file preview address their sources.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct MathBlockSpan {
  // Just after the block's last line, before its line break (and before a
  // carriage return ahead of that); the text's length when never closed.
  std::size_t end = 0;
  // Between the opening and the closing line; for "$$...$$" on one line,
  // the line without its two dollar signs on each side, not trimmed.
  std::u16string tex;
  bool closed = false;

  bool operator==(const MathBlockSpan&) const = default;
};

struct InlineMathSpan {
  // Offset of the opening delimiter, and just after the closing one.
  std::size_t start = 0;
  std::size_t end = 0;
  // Between the delimiters, not trimmed.
  std::u16string tex;

  bool operator==(const InlineMathSpan&) const = default;
};

// Display math opening on the line that starts at `start`: a line "$$" or
// "\[" up to the matching "$$" or "\]" line, or one line "$$...$$".
std::optional<MathBlockSpan> scanMathBlock(std::u16string_view text, std::size_t start);

// Inline math opening exactly at `offset`: "\(...\)" as written, or
// "$...$" when the dollars may open and close and the content lexes as TeX.
std::optional<InlineMathSpan> inlineMathAt(std::u16string_view text, std::size_t offset);

// The steps of inlineMathAt, exposed for their own tests.
namespace math_syntax {
bool isEscaped(std::u16string_view text, std::size_t offset);
bool validDollarOpen(std::u16string_view text, std::size_t offset);
bool validDollarClose(std::u16string_view text, std::size_t offset);
bool lexesAsMath(std::u16string_view content);
}  // namespace math_syntax

}  // namespace vessa
