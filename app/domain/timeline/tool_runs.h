#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

// One block of a turn's work shown as itself.
struct BlockRow {
  ChatBlockPtr block;
  bool operator==(const BlockRow& other) const { return block == other.block; }
};

// Tool calls of one run hidden behind a row the user can open; `runId` is
// the id of the run's first call, `blocks` are in transcript order.
struct CollapsedRow {
  std::string runId;
  ChatBlocks blocks;
  bool operator==(const CollapsedRow& other) const = default;
};

using WorkRow = std::variant<BlockRow, CollapsedRow>;

// The display rows of a turn's work blocks: a run of at least 5 consecutive
// tool calls shows its first call and its last two, the calls between them
// gathered into a collapsed row. A run stays whole when the user opened it
// (its id is in `expandedRunIds`) or when a hidden call is still running or
// asks the user a question. With `frozenHiddenBlockIds`, only calls hidden
// in the previous projection may be hidden again, so a run can give several
// collapsed rows or none.
std::vector<WorkRow> collapseToolRuns(const ChatBlocks& blocks, const std::set<std::string>& expandedRunIds,
                                      const std::optional<std::set<std::string>>& frozenHiddenBlockIds = std::nullopt);

}  // namespace vessa
