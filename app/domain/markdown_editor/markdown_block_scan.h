#pragma once

// The top-level blocks of a markdown source, so a rendered document can be
// edited one block at a time. Offsets are UTF-8 byte offsets into the
// source, the unit the renderer's text and table segments use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// `other` is every block that is recognised but never edited as text: an
// unclosed fence, indented code, HTML, link reference definitions, a setext
// heading, a thematic break.
enum class MarkdownBlockKind {
  frontMatter,
  math,
  footnoteDef,
  fencedCode,
  table,
  blockquote,
  listBlock,
  atxHeading,
  paragraph,
  other,
};

std::string toString(MarkdownBlockKind kind);

struct MarkdownBlockSpan {
  // Position in the scan's result.
  int index = 0;
  MarkdownBlockKind kind = MarkdownBlockKind::other;
  // From the first byte of the block's first line to the end of its last
  // line (never the line break after it, nor a carriage return before that).
  std::size_t start = 0;
  std::size_t end = 0;
  // The source between `start` and `end` as written.
  std::string raw;
  // Whether the block may be replaced as text on its own.
  bool editable = false;

  bool operator==(const MarkdownBlockSpan&) const = default;
};

// In source order; blank lines belong to no block. Never fails: an empty or
// blank source has no blocks.
std::vector<MarkdownBlockSpan> scanMarkdownBlocks(std::string_view source);

// Whether a line of the source defines a link reference (an empty label
// included) or a footnote: such a source renders as one body, because its
// references resolve across blocks.
bool hasLinkOrFootnoteDefinition(std::string_view source);

}  // namespace vessa
