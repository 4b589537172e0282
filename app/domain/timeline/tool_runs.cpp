/*
 * Walks a turn's blocks once, turning blocks that aren't tool calls straight into rows and taking
 * each unbroken run of calls as one unit. A run that may fold is cut into first call, middle and
 * tail, and only the middle is checked for calls that must stay in sight before it is folded. No
 * state is kept here: what was hidden earlier comes in through the frozen set.
 */
#include "domain/timeline/tool_runs.h"

#include <algorithm>
#include <cstddef>

namespace vessa {
namespace {

constexpr std::size_t minimumRunToCollapse = 5;
constexpr std::size_t visibleTailCalls = 2;

// The block must be a tool call, because the cast result is used without a null check; only blocks
// inside a run are passed.
bool keepsRunOpen(const ChatBlockPtr& block) {
  const auto* call = block->as<ToolCallBlock>();
  return call->status == ToolStatus::running || call->kind == ToolKind::question;
}

void appendMiddle(std::vector<WorkRow>& rows, const std::string& runId, ChatBlocks::const_iterator begin,
                  ChatBlocks::const_iterator end, const std::optional<std::set<std::string>>& frozen) {
  if (!frozen) {
    rows.push_back(CollapsedRow{runId, ChatBlocks(begin, end)});
    return;
  }
  ChatBlocks group;
  auto closeGroup = [&] {
    if (!group.empty()) rows.push_back(CollapsedRow{runId, std::move(group)});
    group.clear();
  };
  // With frozen ids {b, d}, a middle of b, c, d becomes collapsed(b), c, collapsed(d), and both
  // collapsed rows carry the same runId.
  for (auto it = begin; it != end; ++it) {
    if (frozen->contains((*it)->id)) {
      group.push_back(*it);
    } else {
      closeGroup();
      rows.push_back(BlockRow{*it});
    }
  }
  closeGroup();
}

}  // namespace

std::vector<WorkRow> collapseToolRuns(const ChatBlocks& blocks, const std::set<std::string>& expandedRunIds,
                                      const std::optional<std::set<std::string>>& frozenHiddenBlockIds) {
  std::vector<WorkRow> rows;
  rows.reserve(blocks.size());
  auto isCall = [](const ChatBlockPtr& block) { return block->is<ToolCallBlock>(); };
  for (auto it = blocks.begin(); it != blocks.end();) {
    if (!isCall(*it)) {
      rows.push_back(BlockRow{*it++});
      continue;
    }
    const auto runEnd = std::find_if_not(it, blocks.end(), isCall);
    const auto length = static_cast<std::size_t>(runEnd - it);
    const std::string& runId = (*it)->id;
    // The middle exists only in a run long enough to fold: a shorter one
    // may not even reach back past its tail.
    const bool mayFold = length >= minimumRunToCollapse && !expandedRunIds.contains(runId);
    const auto middleBegin = it + 1;
    // For 7 calls the middle is indexes 1 to 4 and the tail 5 and 6; a running call in the tail
    // doesn't stop the fold.
    const auto middleEnd = mayFold ? runEnd - static_cast<std::ptrdiff_t>(visibleTailCalls) : middleBegin;
    if (!mayFold || std::any_of(middleBegin, middleEnd, keepsRunOpen)) {
      for (; it != runEnd; ++it) rows.push_back(BlockRow{*it});
      continue;
    }
    rows.push_back(BlockRow{*it});
    appendMiddle(rows, runId, middleBegin, middleEnd, frozenHiddenBlockIds);
    for (auto tail = middleEnd; tail != runEnd; ++tail) rows.push_back(BlockRow{*tail});
    it = runEnd;
  }
  return rows;
}

}  // namespace vessa
