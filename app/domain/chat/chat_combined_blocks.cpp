/*
 * Joins history blocks with the window's blocks in two ways. When the window's offset is known,
 * anchoredHistoryRun picks the adjoining segments and joinAnchoredBlocks puts them in front;
 * otherwise unanchoredHistoryCandidates gathers what is loaded and joinUnanchoredBlocks drops what
 * the window already shows. Both joins end in mergeCodexCompactDividers, whatever the agent. Only
 * block pointers are copied.
 */
#include "domain/chat/chat_combined_blocks.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "domain/chat/codex/codex_rollout_parser.h"

namespace vessa {

ChatBlocks dedupeBlocksLaterWins(const ChatBlocks& blocks) {
  // Views into the ids of blocks that the argument keeps alive for the whole call.
  std::unordered_set<std::string_view> later;
  later.reserve(blocks.size());
  ChatBlocks kept;
  kept.reserve(blocks.size());
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    const std::string& id = (*it)->id;
    // The "~" test comes first, so such ids never enter the set.
    if (id.find('~') != std::string::npos || later.insert(id).second) kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// With segments [0,5), [8,12), [12,20) and headOffset 20 the run is the last two: 12 meets 12, but
// 5 does not meet 8.
std::span<const ChatSegment> anchoredHistoryRun(std::span<const ChatSegment> segments, std::int64_t headOffset) {
  std::size_t end = segments.size();
  while (end > 0 && segments[end - 1].end > headOffset) --end;
  if (end == 0 || segments[end - 1].end != headOffset) return {};
  std::size_t begin = end - 1;
  while (begin > 0 && segments[begin - 1].end == segments[begin].start) --begin;
  return segments.subspan(begin, end - begin);
}

ChatBlockList joinAnchoredBlocks(AgentKind agent, std::span<const ChatSegment> run, const ChatBlocks& window) {
  std::size_t total = window.size();
  for (const ChatSegment& segment : run) total += segment.blocks->size();
  ChatBlocks joined;
  joined.reserve(total);
  for (const ChatSegment& segment : run) joined.insert(joined.end(), segment.blocks->begin(), segment.blocks->end());
  joined.insert(joined.end(), window.begin(), window.end());
  // History stands before the window in joined, which is why the later copy is the window's.
  if (agent == AgentKind::codex) joined = dedupeBlocksLaterWins(joined);
  return mergeCodexCompactDividers(joined);
}

ChatBlocks unanchoredHistoryCandidates(std::span<const ChatSegment> segments, const ChatBlocks& lastVerified) {
  std::unordered_set<std::string_view> seen;
  ChatBlocks candidates;
  const auto take = [&](const ChatBlocks& blocks) {
    for (const ChatBlockPtr& block : blocks) {
      if (seen.insert(block->id).second) candidates.push_back(block);
    }
  };
  for (const ChatSegment& segment : segments) take(*segment.blocks);
  take(lastVerified);
  return candidates;
}

ChatBlockList joinUnanchoredBlocks(AgentKind agent, const ChatBlocks& candidates, const ChatBlocks& window) {
  ChatBlocks joined;
  joined.reserve(candidates.size() + window.size());
  if (agent == AgentKind::codex) {
    joined.insert(joined.end(), candidates.begin(), candidates.end());
    joined.insert(joined.end(), window.begin(), window.end());
    joined = dedupeBlocksLaterWins(joined);
  } else {
    std::unordered_set<std::string_view> shown;
    shown.reserve(window.size());
    for (const ChatBlockPtr& block : window) shown.insert(block->id);
    for (const ChatBlockPtr& block : candidates) {
      // Compared with the window alone: an id repeated among the candidates is not caught here.
      if (!shown.contains(block->id)) joined.push_back(block);
    }
    joined.insert(joined.end(), window.begin(), window.end());
  }
  return mergeCodexCompactDividers(joined);
}

}  // namespace vessa
