#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/markdown/table_segmentation.h"
#include "domain/markdown_editor/markdown_block_scan.h"

namespace vessa {

// One renderable part of a markdown segment: one editable block, or a run of
// consecutive blocks that cannot be edited (no block index).
struct MarkdownBlockChunk {
  std::u16string text;
  std::optional<int> blockIndex;

  bool operator==(const MarkdownBlockChunk&) const = default;
  // "MarkdownBlockChunk(2, 14c)", "MarkdownBlockChunk(null, 3c)"; the
  // length counts UTF-16 units.
  std::string toString() const;
};

// One list per segment in order: empty for a table segment, else the
// segment's chunks. None when there are no blocks or segments, when the
// source defines link references or footnotes, or when the blocks do not
// line up exactly with the segments (every block used once, in order).
// `blocks` are a scan of `source`; the segments' UTF-8 texts are compared
// with it as UTF-16.
std::optional<std::vector<std::vector<MarkdownBlockChunk>>> planMarkdownBlockChunks(
    const std::optional<std::vector<MarkdownBlockSpan>>& blocks, const std::vector<ChatMarkdownSegment>& segments,
    std::u16string_view source);

}  // namespace vessa
