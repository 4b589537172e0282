#pragma once

// The blocks of a chat's shown window joined with the history segments
// loaded before it, so that the chat reads as one list without a block shown
// twice.

#include <cstdint>
#include <span>

#include "domain/chat/chat_history_segments.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// Walking from the last block back, a block whose id holds "~" always stays
// (such ids repeat legitimately); any other stays only when no later block
// has its id. The kept blocks keep their order.
ChatBlocks dedupeBlocksLaterWins(const ChatBlocks& blocks);

// The segments that end exactly where a window anchored at `headOffset`
// begins, back to the first gap between two of them; empty when a gap lies
// right before the window. Segments reaching past the window's start, and
// every one after them, are left out.
std::span<const ChatSegment> anchoredHistoryRun(std::span<const ChatSegment> segments, std::int64_t headOffset);

// The run's blocks followed by the window's. For Codex a block in both keeps
// only the window's copy; other agents keep both.
ChatBlockList joinAnchoredBlocks(AgentKind agent, std::span<const ChatSegment> run, const ChatBlocks& window);

// What stays in front of a window whose place in the file is unknown: the
// blocks of every segment, then those of the last verified window, the first
// block of each id only.
ChatBlocks unanchoredHistoryCandidates(std::span<const ChatSegment> segments, const ChatBlocks& lastVerified);

// The candidates in front of the window, none of them repeating a window
// block: for Codex the window's copy wins, other agents drop the candidate.
ChatBlockList joinUnanchoredBlocks(AgentKind agent, const ChatBlocks& candidates, const ChatBlocks& window);

}  // namespace vessa
