#pragma once

#include <optional>
#include <vector>

#include "domain/markdown/table_segmentation.h"

namespace vessa {

// The sizes of the table segments in order: the header row counts as a row,
// columns are the header cells.
std::vector<MarkdownTableDims> tableDimensionsOfSegments(const std::vector<ChatMarkdownSegment>& segments);

// Whether the tables a caller counted in its source are the ones rendered:
// both lists present, non-empty and equal entry by entry.
bool markdownTableDimsMatch(const std::optional<std::vector<MarkdownTableDims>>& expected,
                            const std::optional<std::vector<MarkdownTableDims>>& actual);

}  // namespace vessa
