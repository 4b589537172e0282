/*
 * Groups turns into segments, computes facts for each segment and maps live cards to turns.
 * groupTurnSegments first fills mutable drafts while noting each turn's draft index, then freezes
 * the drafts into shared objects and hands them out by turn key. buildSegmentWorkFacts takes that
 * map and stores its results under the segment head.
 */
#include "domain/timeline/turn_segments.h"

#include <utility>

namespace vessa {
namespace {

struct SegmentDraft {
  std::string head;
  std::string tail;
  ChatBlocks work;
  bool hasReplies = false;
};

bool hasRunningQuestion(const ChatBlocks& work) {
  for (const ChatBlockPtr& block : work) {
    const auto* call = block->as<ToolCallBlock>();
    if (call != nullptr && call->kind == ToolKind::question && call->status == ToolStatus::running) return true;
  }
  return false;
}

}  // namespace

std::string turnKey(const ChatTurn& turn) {
  // The order of this list sets the priority: prompts, then work, then replies.
  for (const ChatBlocks* blocks : {&turn.userBlocks, &turn.workBlocks, &turn.replyBlocks}) {
    if (!blocks->empty()) return blocks->front()->id;
  }
  return "?";
}

std::unordered_map<std::string, TurnSegmentPtr> groupTurnSegments(const std::vector<ChatTurn>& turns,
                                                                  const TurnKeyFunction& keyOf) {
  std::vector<SegmentDraft> drafts;
  std::vector<std::pair<std::string, std::size_t>> segmentOfTurn;
  segmentOfTurn.reserve(turns.size());
  bool previousHadReplies = false;
  for (const ChatTurn& turn : turns) {
    std::string key = keyOf(turn);
    // A prompt starts a new segment, and so does any turn after one with replies. For A (prompt,
    // work), B (work, reply), C (work), A and B share a segment headed by A, while C starts its
    // own.
    if (drafts.empty() || !turn.userBlocks.empty() || previousHadReplies) drafts.push_back({key, key, {}, false});
    SegmentDraft& segment = drafts.back();
    segment.work.insert(segment.work.end(), turn.workBlocks.begin(), turn.workBlocks.end());
    if (!turn.replyBlocks.empty()) segment.hasReplies = true;
    if (turn.hasCollapsibleWork()) segment.tail = key;
    // The index is stored rather than a reference, because drafts may reallocate as it grows. The
    // key is moved here, so the segment's head and tail must be set before this line.
    segmentOfTurn.emplace_back(std::move(key), drafts.size() - 1);
    previousHadReplies = !turn.replyBlocks.empty();
  }

  std::vector<TurnSegmentPtr> segments;
  segments.reserve(drafts.size());
  for (std::size_t index = 0; index < drafts.size(); ++index) {
    SegmentDraft& draft = drafts[index];
    // Only the last segment can be open; earlier ones count as closed even when they never got a
    // reply.
    const bool open = index + 1 == drafts.size() && !draft.hasReplies;
    segments.push_back(std::make_shared<const TurnSegment>(
        TurnSegment{std::move(draft.head), std::move(draft.tail), makeChatBlockList(std::move(draft.work)), open}));
  }
  std::unordered_map<std::string, TurnSegmentPtr> byTurn;
  // When two turns give the same key, the later turn's segment replaces the earlier one.
  for (auto& [key, index] : segmentOfTurn) byTurn[std::move(key)] = segments[index];
  return byTurn;
}

std::map<std::string, WorkFacts> buildSegmentWorkFacts(
    const std::unordered_map<std::string, TurnSegmentPtr>& segments, const WorkSummaryTexts& texts,
    const SpawnedWorkLookup& childLookup) {
  std::map<std::string, WorkFacts> facts;
  for (const auto& [turn, segment] : segments) {
    // Several turn keys can point to one segment, so its head may already be done.
    if (facts.contains(segment->head)) continue;
    const ChatBlocks& work = *segment->work;
    facts.emplace(segment->head,
                  WorkFacts{hasLiveWork(work, childLookup), hasRunningQuestion(work), buildWorkSummary(texts, work)});
  }
  return facts;
}

WorkViewMode turnWorkView(const ChatTurn& turn, bool isLast, const std::optional<WorkViewMode>& override,
                          std::optional<bool> segmentOpen) {
  // An explicit override wins, then the segment's open state; only without both does the turn
  // decide, showing all work if it is the last and has no replies.
  if (override) return *override;
  if (segmentOpen) return *segmentOpen ? WorkViewMode::all() : WorkViewMode::collapsed();
  return isLast && turn.replyBlocks.empty() ? WorkViewMode::all() : WorkViewMode::collapsed();
}

void updateLiveTurnContinuity(const std::map<std::string, std::string>& livePromptIds,
                              const std::vector<ChatTurn>& turns, std::map<std::string, std::string>& continuity,
                              const TurnKeyFunction& keyOf) {
  if (livePromptIds.empty()) return;
  std::map<std::string, const ChatTurn*> turnOfPrompt;
  for (const ChatTurn& turn : turns) {
    for (const ChatBlockPtr& block : turn.userBlocks) {
      const auto* prompt = block->as<UserTextBlock>();
      // If a prompt id occurs in several turns, the last one wins. The stored pointers refer to
      // elements of turns, which isn't changed during this call.
      if (prompt != nullptr && prompt->promptId) turnOfPrompt[*prompt->promptId] = &turn;
    }
  }
  for (const auto& [liveKey, promptId] : livePromptIds) {
    auto found = turnOfPrompt.find(promptId);
    // A live card whose prompt is in no turn yet keeps the entry it had.
    if (found != turnOfPrompt.end()) continuity[liveKey] = keyOf(*found->second);
  }
}

}  // namespace vessa
