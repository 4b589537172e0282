#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The TeX subset the chat draws: what agents write in answers. Input past
// these bounds is refused before any layout, so nesting never drives the
// recursive parse, layout or paint deeper than the depth bound.
inline constexpr std::size_t texMaxLength = 4000;
inline constexpr int texMaxDepth = 64;

// How an atom spaces itself from its neighbours.
enum class TexAtom { ord, op, bin, rel, open, close, punct, inner };
// Which alphabet letters and digits are drawn in.
enum class TexLetters { italic, roman, bold, blackboard, calligraphic };

enum class TexNodeKind {
  symbol,
  group,
  fraction,
  radical,
  largeOperator,
  operatorName,
  text,
  delimited,
  sizedDelimiter,
  table,
  space,
  accent,
  overline,
  underline,
};

// A fraction forced into a style (\dfrac, \tfrac) or following its context.
enum class TexFractionStyle { automatic, display, text };
enum class TexTableKind { matrix, cases, aligned, gathered };

struct TexNode {
  TexNodeKind kind = TexNodeKind::group;
  TexAtom atom = TexAtom::ord;
  // symbol, large operator, accent mark, sized delimiter.
  char32_t symbol = 0;
  TexLetters letters = TexLetters::italic;
  // text: UTF-8.
  std::string text;
  // delimited, table, binomial: the delimiters; 0 is none.
  char32_t open = 0, close = 0;
  // Large operators and operator names: limits above and below in display style.
  bool limits = false;
  // fraction: a bar between (no bar: a binomial).
  bool rule = true;
  TexFractionStyle fractionStyle = TexFractionStyle::automatic;
  // space: its width; sized delimiter: its height; both in em.
  double em = 0;
  TexTableKind table = TexTableKind::matrix;
  // group and delimited: the list; fraction: numerator, denominator; radical:
  // body and maybe degree; operator name, accent, over- and underline: the base.
  std::vector<TexNode> children;
  // table: rows of cells, each cell a group.
  std::vector<std::vector<TexNode>> rows;
  // At most one each, a group.
  std::vector<TexNode> superscript, subscript;
};

struct TexError {
  std::string message;
  // Byte offset in the source where the parse gave up.
  std::size_t offset = 0;
};

// The formula as a group, or the error.
struct TexParseResult {
  std::optional<TexNode> formula;
  TexError error;
};

TexParseResult parseTex(std::string_view tex);

}  // namespace vessa
