/*
 * Rows of a rollout become turns with measured worktime, and compaction rows become divider
 * blocks. A started task opens a turn, activity rows move its last-seen time, and closing it
 * records an interval from the reported duration or, failing that, from start to last activity.
 * Start and activity times live in two maps keyed by turn id, so an interval has to be built
 * before the entries are erased. Compaction works across rows too: a divider can wait for the next
 * token count to supply its after size. A separate pass over finished blocks joins dividers that
 * two transcript parts both wrote.
 */
#include <chrono>
#include <unordered_set>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/codex/codex_rollout_parser_state.h"
#include "domain/worktime/session_worktime.h"

namespace vessa {

namespace {

// Past a few centuries a duration is corrupt, and it would not fit.
constexpr std::int64_t kMaxDurationMs = 10'000'000'000'000;

const CodexCompactDividerBlock* asCodexCompactDivider(const ChatBlock& block) {
  // Null for any other kind of block; callers use that as their type test.
  return dynamic_cast<const CodexCompactDividerBlock*>(&block);
}

// Both parts of a joined transcript wrote the same compaction: the row with
// its window first, the event right after it.
bool sameCompactEvent(const CodexCompactDividerBlock& earlier, const CodexCompactDividerBlock& later) {
  // The earlier divider must carry a window, while the later may lack one; if it has one, the two
  // must match.
  if (!earlier.windowNumber) return false;
  if (later.windowNumber && later.windowNumber != earlier.windowNumber) return false;
  if (!earlier.createdAt || !later.createdAt) return false;
  // Division truncates toward zero, so 1,000,999 microseconds apart counts as 1000 ms and still
  // matches, while 1,001,000 does not.
  const std::int64_t apartMs =
      (later.createdAt->microsecondsSinceEpoch() - earlier.createdAt->microsecondsSinceEpoch()) / 1000;
  return apartMs >= -1000 && apartMs <= 1000;
}

}  // namespace

// --- Compaction divider ----------------------------------------------------

CodexCompactDividerBlock::CodexCompactDividerBlock(std::string id, std::optional<Instant> createdAt,
                                                   std::optional<std::int64_t> windowNumber,
                                                   std::optional<std::int64_t> beforeTokens,
                                                   std::optional<std::int64_t> afterTokens)
    : DividerBlock(std::move(id), createdAt, DividerKind::compact,
                   codexCompactLabel(windowNumber, beforeTokens, afterTokens)),
      windowNumber(windowNumber),
      beforeTokens(beforeTokens),
      afterTokens(afterTokens) {}

std::shared_ptr<const CodexCompactDividerBlock> CodexCompactDividerBlock::withAfterTokens(std::int64_t count) const {
  // Blocks are held as const, so a changed count means a new block. Keeping the id lets it stand
  // in for the old one, and the constructor rebuilds the label.
  return std::make_shared<CodexCompactDividerBlock>(id, createdAt, windowNumber, beforeTokens, count);
}

bool CodexCompactDividerBlock::equals(const ChatBlock& other) const {
  if (!DividerBlock::equals(other)) return false;
  // This cast checks nothing itself; it relies on the base comparison having already returned
  // false for a block of another type.
  const auto& o = static_cast<const CodexCompactDividerBlock&>(other);
  return windowNumber == o.windowNumber && beforeTokens == o.beforeTokens && afterTokens == o.afterTokens;
}

std::string codexCompactLabel(std::optional<std::int64_t> window, std::optional<std::int64_t> before,
                              std::optional<std::int64_t> after) {
  const std::string windowSuffix = window ? " (window " + std::to_string(*window) + ")" : "";
  // One count alone is not shown. Before 120000, after 8000 and window 3 give "Context compacted:
  // 120000 → 8000 tokens (window 3)"; without the 8000 it is "Context compacted (window 3)".
  if (!before || !after) return "Context compacted" + windowSuffix;
  return "Context compacted: " + std::to_string(*before) + " → " + std::to_string(*after) + " tokens" + windowSuffix;
}

ChatBlockList mergeCodexCompactDividers(const ChatBlocks& blocks) {
  ChatBlocks merged;
  merged.reserve(blocks.size());
  std::unordered_set<std::string> goalIds;
  for (const auto& block : blocks) {
    // The first goal block with a given id stays and later repeats are dropped. The id is inserted
    // only once the first two tests pass, so other blocks never enter the set.
    if (block->is<UserTextBlock>() && block->id.starts_with("codex-goal:") && !goalIds.insert(block->id).second) {
      continue;
    }
    const auto* later = asCodexCompactDivider(*block);
    // Comparing with the last kept block, not the last one read, means a dropped goal repeat
    // between two dividers does not keep them apart.
    const auto* earlier = merged.empty() ? nullptr : asCodexCompactDivider(*merged.back());
    if (later && earlier && sameCompactEvent(*earlier, *later)) {
      // The before count prefers the earlier divider and the after count the later one, so a row
      // with only 120000 before and an event with only 8000 after become one divider showing both.
      merged.back() = std::make_shared<CodexCompactDividerBlock>(
          earlier->id, earlier->createdAt, earlier->windowNumber ? earlier->windowNumber : later->windowNumber,
          earlier->beforeTokens ? earlier->beforeTokens : later->beforeTokens,
          later->afterTokens ? later->afterTokens : earlier->afterTokens);
      continue;
    }
    merged.push_back(block);
  }
  return makeChatBlockList(std::move(merged));
}

namespace codex_parser {

using namespace transcript_json;

// --- Turns and worktime ----------------------------------------------------

void RolloutParser::captureTurnActivity(const Row& row) {
  if (!openTurnId || !row.timestamp) return;
  if (!textIs(row.type, "response_item") && !textIs(row.type, "event_msg")) return;
  const std::string_view kind = row.payloadType;
  // Turn boundaries and token counts are not work, so they must not extend a turn's last activity.
  if (textIs(kind, "task_started") || textIs(kind, "task_complete") || textIs(kind, "turn_aborted") ||
      textIs(kind, "token_count")) {
    return;
  }
  if (openTurnStartEntry == nullptr) {
    const auto start = turnStarts.find(*openTurnId);
    if (start == turnStarts.end()) return;
    openTurnStartEntry = &start->second;
  }
  // A row stamped before the turn began is ignored, which keeps the fallback interval from running
  // backwards.
  if (*row.timestamp < *openTurnStartEntry) return;
  // The pointer refers to the map entry itself, which saves a lookup per row. It must be dropped
  // before that entry is erased, hence the forgetOpenTurnEntries call that opens both turn
  // handlers.
  if (openTurnLastEntry != nullptr) {
    *openTurnLastEntry = *row.timestamp;
    return;
  }
  openTurnLastEntry = &turnLastActivity.insert_or_assign(*openTurnId, *row.timestamp).first->second;
}

void RolloutParser::handleTaskStarted(const Row& row) {
  forgetOpenTurnEntries();
  const auto turn = textForm(row.payload, "turn_id");
  if (!turn || turn->empty() || !row.timestamp) return;
  if (openTurnId && *openTurnId != *turn) {
    // A turn that never reported its end still worked until its last activity.
    addFallbackInterval(*openTurnId, "codex-fallback-" + *openTurnId);
    turnStarts.erase(*openTurnId);
    turnLastActivity.erase(*openTurnId);
  }
  // A repeated start for the same turn id restarts it: the new time replaces the old and earlier
  // activity is discarded.
  turnStarts.insert_or_assign(*turn, *row.timestamp);
  turnLastActivity.erase(*turn);
  openTurnId = *turn;
  reasoningInTurn.clear();
}

void RolloutParser::handleTaskComplete(const Row& row) { closeTurn(row, true); }

void RolloutParser::closeTurn(const Row& row, bool complete) {
  forgetOpenTurnEntries();
  auto turn = textForm(row.payload, "turn_id");
  if (!turn) turn = openTurnId;
  auto durationMs = integerPart(row.payload, "duration_ms");
  // An unusable duration is treated as missing, so the turn falls back to its observed activity.
  if (durationMs && (*durationMs <= 0 || *durationMs > kMaxDurationMs)) durationMs.reset();

  if (turn && row.timestamp && durationMs) {
    const Instant end = *row.timestamp;
    // The row's time is the end and the start is counted back from it: 5000 ms reported at
    // 12:00:10 gives 12:00:05 to 12:00:10.
    recordInterval({end - std::chrono::milliseconds(*durationMs), end, WorktimeKind::mainline, "codex-turn-" + *turn});
  } else if (turn) {
    addFallbackInterval(*turn, "codex-fallback-" + *turn);
  }
  if (turn) {
    turnStarts.erase(*turn);
    turnLastActivity.erase(*turn);
    if (openTurnId == turn) openTurnId.reset();
  }

  // An incomplete turn still has its time recorded above, but gets no footer.
  if (!complete || !row.timestamp || !turn) return;
  const std::string measured = "codex-turn-" + *turn;
  const std::string fallback = "codex-fallback-" + *turn;
  bool recorded = false;
  for (const auto& interval : worktimeIntervals) {
    if (interval.id == measured || interval.id == fallback) recorded = true;
  }
  if (!recorded) return;
  std::optional<ChatDuration> fromStart;
  if (const auto origin = sessionStart ? sessionStart : firstTimestamp) fromStart = *row.timestamp - *origin;
  const auto kept = worktime.total();
  const ChatDuration effective = kept ? *kept : unionTotal(worktimeIntervals);
  auto footer = std::make_shared<NoticeBlock>(blockId(row, "task_complete"), row.timestamp, NoticeKind::info,
                                              turnFooterText(effective, fromStart));
  footer->compactText = "";
  append(std::move(footer));
}

void RolloutParser::addFallbackInterval(const std::string& turnId, const std::string& intervalId) {
  const auto start = turnStarts.find(turnId);
  const auto last = turnLastActivity.find(turnId);
  // A turn without activity records nothing. Activity at the exact start time passes and gives a
  // zero-length interval, which is enough for closeTurn to add a footer.
  if (start == turnStarts.end() || last == turnLastActivity.end() || last->second < start->second) return;
  recordInterval({start->second, last->second, WorktimeKind::mainline, intervalId});
}

void RolloutParser::recordInterval(WorktimeInterval interval) {
  // Both stores must be fed together: closeTurn looks up ids in the list and reads the total from
  // worktime, summing the list only when that has none.
  worktime.add(interval.start, interval.end);
  worktimeIntervals.push_back(std::move(interval));
}

// --- Compaction and token counts -------------------------------------------

void RolloutParser::addCompactDivider(const Row& row, std::optional<std::int64_t> window, bool fromRow) {
  if (!blocks.empty()) {
    const auto* last = blocks.back()->as<DividerBlock>();
    if (last && last->kind == DividerKind::compact) {
      // The event that follows its row: the divider is there, and the next
      // token count no longer measures the compaction.
      if (!fromRow) pendingCompactIndex.reset();
      return;
    }
  }
  // When the row arrives, contextTokens still holds the size before compaction. An event with no
  // divider directly before it takes the same value as the after size instead.
  const std::optional<std::int64_t> before = fromRow ? contextTokens : std::nullopt;
  const std::optional<std::int64_t> after = fromRow ? std::nullopt : contextTokens;
  append(std::make_shared<CodexCompactDividerBlock>(blockId(row, "compacted"), row.timestamp, window, before, after));
  if (fromRow) pendingCompactIndex = blocks.size() - 1;
}

void RolloutParser::handleTokenCount(const Object& payload) {
  const auto info = objectMember(payload, "info");
  if (!info) return;
  if (objectMember(*info, "total_token_usage")) hasLastTotalUsage = true;
  if (const auto last = objectMember(*info, "last_token_usage")) {
    std::int64_t size = 0;
    const auto total = integerPart(*last, "total_tokens");
    // Reasoning tokens are left out of the context size: 50000 total with 2000 reasoning gives
    // 48000. A missing total or an overflow keeps the previous size.
    if (total && !__builtin_sub_overflow(*total, integerPart(*last, "reasoning_output_tokens").value_or(0), &size)) {
      contextTokens = size;
      if (pendingCompactIndex && *pendingCompactIndex < blocks.size()) {
        if (const auto* divider = asCodexCompactDivider(*blocks[*pendingCompactIndex])) {
          replaceAt(*pendingCompactIndex, divider->withAfterTokens(*contextTokens));
          pendingCompactIndex.reset();
        }
      }
    }
  }
  if (const auto window = integerPart(*info, "model_context_window")) contextWindow = window;
}

std::optional<ChatUsage> RolloutParser::buildUsage() const {
  // A known window is enough to report usage, even if contextTokens was never set.
  if (!hasLastTotalUsage && !contextWindow) return std::nullopt;
  return ChatUsage{contextTokens};
}

}  // namespace codex_parser

}  // namespace vessa
