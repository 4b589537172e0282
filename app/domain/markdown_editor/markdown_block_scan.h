#pragma once

// The top-level blocks of a markdown source, so a rendered document can be
// mapped back to its source and edited, deleted or moved one block at a
// time. A line scanner, not a parser: its rules are its own, close to
// CommonMark with pipe tables, footnotes, front matter and display math.
// Sources are UTF-16 and every offset counts code units.

#include <cstddef>
#include <optional>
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
  // From the first unit of the block's first line to the end of its last
  // line (never the line break after it, nor a carriage return before that).
  std::size_t start = 0;
  std::size_t end = 0;
  // The source between `start` and `end` as written.
  std::u16string raw;
  // Whether the block may be replaced as text on its own.
  bool editable = false;

  bool operator==(const MarkdownBlockSpan&) const = default;
};

// In source order; blank lines belong to no block (a footnote keeps the
// blank line that ends it). Never fails: a blank source has no blocks.
std::vector<MarkdownBlockSpan> scanMarkdownBlocks(std::u16string_view source);

// `singleBody` when any line defines a link reference or a footnote (inside
// a code fence too): references resolve across blocks, so such a document
// is edited as one body.
enum class MarkdownChunkPlanMode { tiled, singleBody };
MarkdownChunkPlanMode planMarkdownChunkMode(std::u16string_view source);

// The source with the span's text replaced. None when the span is not
// editable or is a table, no longer selects its raw text, the new text is
// unchanged, or the new text leaves a code fence open.
std::optional<std::u16string> replaceMarkdownBlock(std::u16string_view source, const MarkdownBlockSpan& span,
                                                   std::u16string_view newText);

// `spans` is a scan of `source`. The source without block `index` (the line
// breaks around it stay), or none when the spans are stale or the result
// would not scan back into the other blocks unchanged.
std::optional<std::u16string> deleteMarkdownBlock(std::u16string_view source,
                                                  const std::vector<MarkdownBlockSpan>& spans, int index);

// Swaps block `index` with its neighbour one step up (-1) or down (+1),
// keeping what separates them. None as for a delete, or for another delta.
std::optional<std::u16string> moveMarkdownBlock(std::u16string_view source,
                                                const std::vector<MarkdownBlockSpan>& spans, int index, int delta);

}  // namespace vessa
