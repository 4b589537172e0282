#pragma once

// Pipe tables are cut out of a markdown source and drawn by the table card,
// not by the parser. A table is addressed by its ordinal among the table
// segments of one split (first table 0), never by a source offset.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/hashing.h"

namespace vessa {

enum class ChatTableAlign { left, center, right };

// "ChatTableAlign." and the value's name.
std::string toString(ChatTableAlign align);

struct ChatTableData {
  // One trimmed header per column, never empty; blank ones read "Column " and
  // the 1-based column number.
  std::vector<std::string> headers;
  // Exactly one trimmed cell per column in every row.
  std::vector<std::vector<std::string>> rows;
  // One per column; none where no alignment was written (drawn as left).
  std::vector<std::optional<ChatTableAlign>> alignments;

  std::optional<ChatTableAlign> alignmentAt(std::size_t column) const;

  bool operator==(const ChatTableData&) const = default;
};

struct ChatMarkdownSegment {
  // Empty for a table segment.
  std::string markdown;
  // Present exactly for a table segment.
  std::optional<ChatTableData> table;

  bool operator==(const ChatMarkdownSegment&) const = default;
};

struct MarkdownTableDims {
  // The header row and the body rows.
  int rowCount = 0;
  int columnCount = 0;

  bool operator==(const MarkdownTableDims&) const = default;
  std::size_t hash() const { return hashValues(rowCount, columnCount); }
  // "MarkdownTableDims(3 x 2)".
  std::string toString() const;
};

// Never empty. A source without tables whose first and last lines are not
// blank comes back as one markdown segment equal to it; no table is found
// inside a fenced code block or a display-math block.
std::vector<ChatMarkdownSegment> splitMarkdownTableSegments(std::string_view source);

// Where a segment of that split lies in its source, found without copying
// the text or reading a table's rows: a markdown segment's stretch, or a
// table's lines from its header to its last row.
struct ChatMarkdownSegmentSpan {
  // Byte offsets into the source.
  std::size_t start = 0;
  std::size_t end = 0;
  // A table's header and body rows and its columns; none for markdown.
  std::optional<MarkdownTableDims> table;

  bool operator==(const ChatMarkdownSegmentSpan&) const = default;
};
// The segments of `splitMarkdownTableSegments`, in the same order.
std::vector<ChatMarkdownSegmentSpan> splitMarkdownTableSpans(std::string_view source);
// The table of a table span's text, as the split would give it.
ChatTableData markdownTableOfSpan(std::string_view tableText);

// The fence opening at the start of a line whose leading whitespace is
// already gone: its whole run of three or more backticks, else of three or
// more tildes, else empty. The result views `line`.
std::string_view markdownFenceMarker(std::string_view line);

// The steps of the split, exposed for their own tests. Lines are UTF-8.
namespace table_segmentation {
bool isTableRow(std::string_view line);
bool isTableSeparator(std::string_view line);
// Cells untrimmed; at least one, possibly empty.
std::vector<std::string> splitTableRow(std::string_view line);
std::optional<ChatTableData> tableFromLines(const std::vector<std::string_view>& lines);
}  // namespace table_segmentation

}  // namespace vessa
