#pragma once

// The source as cmark-gfm reads it. cmark-gfm treats a backslash before "("
// as an escape before any extension sees it, so an unescaped "\(" reaches
// the parser as kOpenMark "(" and "\)" as kCloseMark ")": same length, so
// source columns stay right. Display math and front matter become one-line
// headings "# \x03m0\x03" naming the block kept aside: a leaf that ends a
// paragraph as the block would, and that raw text (an HTML block around
// it) can give back. The input's own bytes of these values are repaired to
// U+FFFD first, as ill-formed UTF-8 is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessa::markdown_marks {

constexpr char kOpenMark = '\x01';
constexpr char kCloseMark = '\x02';
constexpr char kBlockMark = '\x03';
// A "[" the parser must not see as a bracket.
constexpr char kBracketMark = '\x04';
constexpr char kMathBlockKind = 'm';
constexpr char kFrontMatterKind = 'f';

struct TakenBlock {
  // The TeX, or the front matter with its fences.
  std::string content;
  // What the placeholder stands in for.
  std::string source;
};

struct PreparedSource {
  std::string text;
  // By the index in their placeholders.
  std::vector<TakenBlock> blocks;

  // Gives the marks back their source: where the parser expanded an escape
  // (`escaped`) "\(" is "(", in raw text (code, HTML, a heading's source)
  // it is "\(" again; a placeholder is the block it replaced.
  std::string restore(std::string_view text, bool escaped) const;
  std::string escapedText(std::string_view text) const { return restore(text, true); }
  std::string rawText(std::string_view text) const { return restore(text, false); }

  // The block a heading's whole text names, if it is a placeholder.
  const TakenBlock* placeholderBlock(std::string_view headingText) const;
};

PreparedSource prepareMarkdownSource(std::string_view source, bool documentMode);

// Code units of UTF-8 text counted as UTF-16.
std::size_t utf16Units(std::string_view bytes);

// Marks the inline code nodes that the math matcher made.
const void* inlineMathNodeMark();

}  // namespace vessa::markdown_marks
