/*
 * Reduces table segments to row and column counts and compares two such lists; three body rows
 * under two headers count as 4 by 2.
 */
#include "domain/markdown_editor/markdown_table_dims.h"

namespace vessa {

std::vector<MarkdownTableDims> tableDimensionsOfSegments(const std::vector<ChatMarkdownSegment>& segments) {
  std::vector<MarkdownTableDims> dims;
  for (const ChatMarkdownSegment& segment : segments) {
    if (!segment.table) continue;
    dims.push_back({static_cast<int>(segment.table->rows.size()) + 1, static_cast<int>(segment.table->headers.size())});
  }
  return dims;
}

bool markdownTableDimsMatch(const std::optional<std::vector<MarkdownTableDims>>& expected,
                            const std::optional<std::vector<MarkdownTableDims>>& actual) {
  // Testing one list for emptiness is enough, since equality then rules out an empty other one.
  return expected && actual && !expected->empty() && *expected == *actual;
}

}  // namespace vessa
