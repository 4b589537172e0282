/*
 * Turns chat data into one flat item list, index 0 at the bottom of the screen.
 * assembleTimelineItems times the run around assemble, which groups blocks into turns, adds live
 * items and outbox entries, then the turns from newest to oldest as bubbles or detailed rows, then
 * a head banner, and last builds the key lookups. TimelineTurnMemory carries row decisions, work
 * run states, live text links and the last signature from one build to the next, so successive
 * builds of a chat need the same memory.
 */
#include "state/timeline/timeline_items.h"

#include <chrono>

#include "domain/timeline/same_chat_day.h"

namespace vessa {
namespace {

using SteadyClock = std::chrono::steady_clock;

Duration since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<Duration>(SteadyClock::now() - start);
}

// The last argument tells a failed run from a finished one; assembleTimelineItems passes true when
// it rethrows.
void mark(const TimelineAssemblyInputs& inputs, const std::string& name, SteadyClock::time_point start) {
  if (inputs.recordMark) inputs.recordMark(name, since(start), false);
}

// Measures a block for timelineSig, where growth counts as activity. A tool call adds up the parts
// it has: an output of 120 and a summary of 30 give 150. Dividers and turn boundaries count 0.
std::size_t blockSize(const ChatBlock& block) {
  switch (block.type()) {
    case ChatBlockType::userText:
      return block.as<UserTextBlock>()->text.size();
    case ChatBlockType::assistantText:
      return block.as<AssistantTextBlock>()->text.size();
    case ChatBlockType::notice:
      return block.as<NoticeBlock>()->text.size();
    case ChatBlockType::thinking:
      return block.as<ThinkingBlock>()->text.size();
    case ChatBlockType::toolCall: {
      const auto* call = block.as<ToolCallBlock>();
      return (call->output ? call->output->size() : 0) + (call->resultSummary ? call->resultSummary->size() : 0) +
             (call->questions ? call->questions->size() : 0);
    }
    case ChatBlockType::divider:
    case ChatBlockType::turnBoundary:
      break;
  }
  return 0;
}

std::optional<Instant> firstTime(const ChatBlocks& blocks) {
  for (const auto& block : blocks) {
    if (block->createdAt) return block->createdAt;
  }
  return std::nullopt;
}

std::size_t blockCount(const ChatTurn& turn) {
  return turn.userBlocks.size() + turn.workBlocks.size() + turn.replyBlocks.size();
}

bool holdsBlock(const ChatBlocks& blocks, std::string_view id) {
  for (const auto& block : blocks) {
    if (block->id == id) return true;
  }
  return false;
}

// Appends upwards: the next item takes the next bottom-up index.
class ItemList {
 public:
  explicit ItemList(TimelineItems& out) : out_(out) {}

  // The returned index goes into indexByTurnKey, so items may be appended but not inserted or
  // removed afterwards.
  std::size_t add(TimelineItem item) {
    out_.items.push_back(std::move(item));
    return out_.items.size() - 1;
  }
  std::size_t add(std::string key, TimelineItemKind kind) {
    TimelineItem item;
    item.key = std::move(key);
    item.kind = kind;
    return add(std::move(item));
  }

 private:
  TimelineItems& out_;
};

// Questions go in as given, so the first lies lowest. Live texts and outbox entries are walked in
// reverse, which puts their last one lowest.
void addLiveQuestions(ItemList& list, const ChatBlocks& questions) {
  for (const auto& block : questions) {
    TimelineItem item;
    item.key = liveQuestionItemKey(block->id);
    item.kind = TimelineItemKind::liveQuestion;
    item.liveQuestion = block;
    list.add(std::move(item));
  }
}

void addLiveTexts(ItemList& list, const std::vector<LiveTextMessage>& texts) {
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    TimelineItem item;
    item.key = liveTextItemKey(it->messageId);
    item.kind = TimelineItemKind::liveText;
    item.liveText = *it;
    list.add(std::move(item));
  }
}

// Must be called after the item at `index` was added, so the separator lands above it. `times`
// runs from oldest to newest, and the neighbour compared is the older one. For Monday, Monday,
// Tuesday, entries 2 and 0 get a separator and entry 1 does not. An entry without a time gets
// none, and one whose older neighbour has no time does get one.
void addSeparator(ItemList& list, std::string key, const std::vector<std::optional<Instant>>& times,
                  std::size_t index, TimelineItem placed) {
  const auto& time = times[index];
  if (!time) return;
  if (index > 0 && times[index - 1] && sameChatDay(*times[index - 1], *time)) return;
  placed.key = std::move(key);
  placed.kind = TimelineItemKind::dateSeparator;
  placed.separatorTime = time;
  placed.newest = false;
  list.add(std::move(placed));
}

// The fallback when the caller supplies no turnSectionInputs.
TurnSectionInputs plainSectionInputs(const TimelineAssemblyInputs& inputs, const TimelineTurnContext& context) {
  TurnSectionInputs section;
  section.turn = *context.turn;
  section.isLast = context.isLast;
  section.bubbleView = inputs.bubbleView;
  section.workView = turnWorkView(*context.turn, context.isLast, std::nullopt,
                                  context.segment ? std::optional<bool>(context.segment->open) : std::nullopt);
  return section;
}

// The rows of a split turn; fills `indexByTurnKey` with the row to jump to.
void addSplitTurn(const TimelineAssemblyInputs& inputs, const std::map<std::string, std::string>& matchBlocks,
                  TimelineTurnMemory& memory, ItemList& list, TimelineItems& out, const TimelineTurnContext& context,
                  const std::string& key) {
  // The run state lives in the memory under the turn's key, so it survives rebuilds. The finished
  // rows share ownership of it and stay usable after pruneToTurns drops the turn.
  auto& runState = memory.workRunStates[key];
  if (!runState) runState = std::make_shared<TurnWorkRunState>();
  const auto match = matchBlocks.find(key);
  const bool hasMatch = match != matchBlocks.end();
  // Revealing changes the run state, so it has to happen before buildTurnRows reads that state.
  if (hasMatch && holdsBlock(context.turn->workBlocks, match->second)) {
    runState->revealBlock(context.turn->workBlocks, match->second);
  }

  BlockRowKeys blockRowKeys;
  TurnRowsOptions options;
  options.workRunState = runState.get();
  options.onWorkRunChanged = inputs.onWorkRunChanged ? inputs.onWorkRunChanged : [] {};
  // The map from blocks to rows is requested for a search match alone, to find the row to jump to.
  if (hasMatch) options.blockRowKeys = &blockRowKeys;
  if (context.workFacts) {
    options.workSummary = context.workFacts->summary;
    options.liveWork = context.workFacts->live;
  }
  const TurnSectionInputs section =
      inputs.turnSectionInputs ? inputs.turnSectionInputs(context) : plainSectionInputs(inputs, context);
  auto rows = std::make_shared<TimelineTurnRows>();
  rows->plan = buildTurnRows(section, inputs.texts, options);
  rows->runState = runState;

  TimelineItem base;
  base.turnIndex = context.turnIndex;
  base.newest = context.isLast;
  const auto& planRows = rows->plan.rows;
  // A turn that yields no rows still gets one item, so its key can be found and jumped to.
  if (planRows.empty()) {
    base.key = key;
    base.kind = TimelineItemKind::emptyTurn;
    out.indexByTurnKey[key] = list.add(std::move(base));
    return;
  }

  std::optional<std::string> matchRowText;
  if (hasMatch) {
    for (const auto& [block, rowId] : blockRowKeys) {
      if (block->id == match->second) matchRowText = turnRowIdText(rowId);
    }
  }
  base.rows = rows;
  base.kind = TimelineItemKind::turnRow;
  // Rows are added from last to first because indices grow upwards: three rows starting at index 4
  // put row 2 at 4, row 1 at 5 and row 0 at 6. The test before the decrement lets the unsigned
  // counter stop after 0.
  for (std::size_t r = planRows.size(); r-- > 0;) {
    TimelineItem item = base;
    const std::string rowText =
        planRows[r].key ? turnRowIdText(*planRows[r].key) : "row-" + std::to_string(r);
    // The topmost row carries the bare turn key, the same key a single-item turn has. Others
    // append their row text, such as "k :: row-1" for a row without a key of its own.
    item.key = r == 0 ? key : turnRowItemKey(key, rowText);
    item.rowIndex = r;
    item.firstRow = r == 0;
    item.lastRow = r + 1 == planRows.size();
    const std::size_t index = list.add(std::move(item));
    // With a search match the jump goes to the row that holds the matched block, otherwise to the
    // turn's first row.
    if (hasMatch ? matchRowText == rowText : r == 0) out.indexByTurnKey[key] = index;
  }
}

void addDetailedItems(const TimelineAssemblyInputs& inputs, const std::map<std::string, std::string>& matchBlocks,
                      TimelineTurnMemory& memory, ItemList& list, TimelineItems& out) {
  const auto factsStart = SteadyClock::now();
  out.turnSegments = groupTurnSegments(out.turns);
  out.workFacts = buildSegmentWorkFacts(out.turnSegments, inputs.texts, inputs.childLookup);
  mark(inputs, "chat.work_facts", factsStart);
  const auto itemsStart = SteadyClock::now();

  // Turns that took over from a live text; they are kept split by the test for single items below.
  std::set<std::string> continuityTargets;
  for (const auto& [liveKey, target] : memory.liveContinuity) continuityTargets.insert(target);

  const auto& turns = out.turns;
  std::vector<std::optional<Instant>> times;
  times.reserve(turns.size());
  for (const auto& turn : turns) times.push_back(turnTime(turn));

  for (std::size_t i = turns.size(); i-- > 0;) {
    const std::string key = turnKey(turns[i]);
    TimelineTurnContext context;
    context.turnIndex = i;
    // The context points into out.turns and out.workFacts, so neither may change while the turns
    // are being laid out.
    context.turn = &turns[i];
    context.isLast = i + 1 == turns.size();
    if (const auto segment = out.turnSegments.find(key); segment != out.turnSegments.end()) {
      context.segment = segment->second;
      // Work facts are stored under the segment's head, so a turn reaches them through its
      // segment.
      if (const auto facts = out.workFacts.find(segment->second->head); facts != out.workFacts.end()) {
        context.workFacts = &facts->second;
      }
    }

    // Two user blocks, one work block and one reply make 4, so an older turn like that becomes one
    // item; a fifth block would split it.
    const bool single = !context.isLast && !continuityTargets.contains(key) && blockCount(turns[i]) < 5;
    // try_emplace keeps the first decision for a key. A turn first laid out as the last one stays
    // split when newer turns follow, and a single item stays single when it grows, so item keys do
    // not change between builds.
    if (memory.singleItemTurns.try_emplace(key, single).first->second) {
      TimelineItem item;
      item.key = key;
      item.kind = TimelineItemKind::turn;
      item.turnIndex = i;
      item.newest = context.isLast;
      out.indexByTurnKey[key] = list.add(std::move(item));
    } else {
      addSplitTurn(inputs, matchBlocks, memory, list, out, context, key);
    }

    TimelineItem placed;
    placed.turnIndex = i;
    addSeparator(list, dateSeparatorKey(key), times, i, std::move(placed));
  }
  mark(inputs, "chat.detailed_items", itemsStart);
}

void addBubbleItems(ItemList& list, TimelineItems& out) {
  out.segments = groupPromptSegments(out.turns);
  const auto& segments = out.segments;
  std::vector<std::optional<Instant>> times;
  times.reserve(segments.size());
  for (const auto& segment : segments) times.push_back(segmentTime(segment));

  for (std::size_t s = segments.size(); s-- > 0;) {
    const std::string firstKey = turnKey(segments[s].turns.front());
    TimelineItem item;
    item.key = segmentItemKey(firstKey);
    item.kind = TimelineItemKind::promptSegment;
    item.segmentIndex = s;
    item.newest = s + 1 == segments.size();
    const std::size_t index = list.add(std::move(item));
    // The turns of a segment share one item, so a jump to any of them leads to the same index.
    for (const auto& turn : segments[s].turns) out.indexByTurnKey[turnKey(turn)] = index;

    TimelineItem placed;
    placed.segmentIndex = s;
    addSeparator(list, segmentDateSeparatorKey(firstKey), times, s, std::move(placed));
  }
}

// Has to run after the last item was added. emplace keeps the first entry, so a repeated key
// resolves to its lowest index.
void buildIndexMaps(TimelineItems& out, const TimelineTurnMemory& memory) {
  out.indexByKey.reserve(out.items.size());
  for (std::size_t i = 0; i < out.items.size(); ++i) out.indexByKey.emplace(out.items[i].key, i);
  out.indexByKeyWithAliases = out.indexByKey;
  for (const auto& [liveKey, target] : memory.liveContinuity) {
    if (const auto found = out.indexByKey.find(target); found != out.indexByKey.end()) {
      // A live text's key leads to the turn that replaced it. While the live item is still listed,
      // its own index wins because emplace does not overwrite.
      out.indexByKeyWithAliases.emplace(liveKey, found->second);
    }
  }
}

TimelineItems assemble(const TimelineAssemblyInputs& inputs, TimelineTurnMemory& memory) {
  static const ChatSessionData noData;
  const ChatSessionData& data = inputs.data ? *inputs.data : noData;
  TimelineItems out;
  out.cacheStatus = resolveChatCacheStatus(inputs.cacheChecking, inputs.connPhase, data.verified);
  out.highlightQuery = inputs.highlightQuery;

  const auto groupStart = SteadyClock::now();
  out.turns = groupTurns(*data.blocks);
  mark(inputs, "chat.group_turns", groupStart);

  // Prompt ids are recorded before the continuity update reads them, and pruneToTurns leaves them
  // in place, so a live text that has gone from the inputs can still be tied to its turn. The
  // update must precede the layout and the index maps, which both read liveContinuity.
  for (const auto& message : inputs.liveTexts) {
    memory.liveTextPromptIds[liveTextItemKey(message.messageId)] = message.promptId;
  }
  updateLiveTurnContinuity(memory.liveTextPromptIds, out.turns, memory.liveContinuity);

  out.activitySig = timelineActivitySig(data, inputs.liveTexts, inputs.liveQuestionBlocks);
  // The first build after a clear has no earlier signature and reports no change. The signature
  // itself is never empty, since a chat without blocks gives "0".
  out.activityChanged = !memory.lastSig.empty() && memory.lastSig != out.activitySig;
  memory.lastSig = out.activitySig;

  // Rows are at most about one per block, plus separators and live items.
  out.items.reserve(data.blocks->size() + 2 * out.turns.size() + inputs.liveTexts.size() +
                    inputs.liveQuestionBlocks.size() + inputs.outboxAttemptIds.size() + 2);
  ItemList list(out);
  // Without turns, the presence row, outbox entries and head banner are left out, and the return
  // comes before pruning, so what the memory holds about turns is kept.
  if (out.turns.empty()) {
    out.noTurnView = timelineNoTurnView(!inputs.liveQuestionBlocks.empty(), !inputs.liveTexts.empty(),
                                        inputs.hasReachingPlaceholder);
    if (*out.noTurnView == TimelineNoTurnView::liveItems) {
      addLiveQuestions(list, inputs.liveQuestionBlocks);
      addLiveTexts(list, inputs.liveTexts);
    }
    buildIndexMaps(out, memory);
    return out;
  }

  addLiveQuestions(list, inputs.liveQuestionBlocks);
  // The presence slot gives way to an open question. A slot value other than the compacting
  // indicator becomes the presence row.
  if (inputs.liveQuestionBlocks.empty() && inputs.presenceSlot) {
    const bool compacting = *inputs.presenceSlot == TimelineItemKind::compactingIndicator;
    list.add(std::string(compacting ? kCompactingIndicatorKey : kAgentPresenceRowKey),
             compacting ? TimelineItemKind::compactingIndicator : TimelineItemKind::presenceRow);
  }
  addLiveTexts(list, inputs.liveTexts);
  for (auto it = inputs.outboxAttemptIds.rbegin(); it != inputs.outboxAttemptIds.rend(); ++it) {
    TimelineItem item;
    item.key = outboxItemKey(*it);
    item.kind = TimelineItemKind::outbox;
    item.outboxAttemptId = *it;
    list.add(std::move(item));
  }

  // The callback takes precedence over the ready-made map, because it can look at the turns just
  // grouped.
  const auto matchBlocks =
      inputs.searchMatchBlocksOf ? inputs.searchMatchBlocksOf(out.turns) : inputs.searchMatchBlockByTurnKey;
  // back() relies on the early return above for an empty turn list.
  out.lastTurnKey = turnKey(out.turns.back());
  out.lastTurnHasReplies = !out.turns.back().replyBlocks.empty();

  if (inputs.bubbleView) {
    addBubbleItems(list, out);
  } else {
    addDetailedItems(inputs, matchBlocks, memory, list, out);
  }

  // Forgets row decisions and run states of turns no longer present; a turn that comes back later
  // is decided afresh.
  std::set<std::string> current;
  for (const auto& turn : out.turns) current.insert(turnKey(turn));
  memory.pruneToTurns(current);

  // The banner is added last, which gives it the highest index and so the place above the oldest
  // turn.
  switch (timelineHeadBanner(inputs.loadingEarlier, data.hasMore, data.verified, inputs.headOffset)) {
    case TimelineHeadBanner::loadingEarlier:
      list.add(std::string(kLoadingEarlierBannerKey), TimelineItemKind::loadingEarlierBanner);
      break;
    case TimelineHeadBanner::headTruncated:
      list.add(std::string(kHeadTruncatedBannerKey), TimelineItemKind::headTruncatedBanner);
      break;
    case TimelineHeadBanner::none:
      break;
  }
  buildIndexMaps(out, memory);
  return out;
}

}  // namespace

// A first occurrence keeps its base text and later ones get a number: base "a" gives "a", then
// "a#1".
std::string turnRowIdText(const TurnRowId& id) {
  if (const auto* text = std::get_if<std::string>(&id)) return *text;
  const auto& key = std::get<TurnRowKey>(id);
  return key.occurrence == 0 ? key.base : key.base + "#" + std::to_string(key.occurrence);
}

std::string turnRowItemKey(std::string_view turnKey, const TurnRowId& rowId) {
  return std::string(turnKey) + " :: " + turnRowIdText(rowId);
}

std::string dateSeparatorKey(std::string_view turnKey) { return "date-" + std::string(turnKey); }
std::string segmentItemKey(std::string_view firstTurnKey) { return "seg-" + std::string(firstTurnKey); }
std::string segmentDateSeparatorKey(std::string_view firstTurnKey) {
  return "date-seg-" + std::string(firstTurnKey);
}
std::string outboxItemKey(std::string_view attemptId) { return "outbox-" + std::string(attemptId); }
std::string liveTextItemKey(std::string_view messageId) { return "live-text-" + std::string(messageId); }

std::string liveQuestionItemKey(std::string_view blockId) {
  // This one id maps to a key without a suffix; a block "q7" gives "live-question-card:q7".
  if (blockId == "live-question") return "live-question-card";
  return "live-question-card:" + std::string(blockId);
}

// Makes the same decision as chatCacheStatusFor in timeline_banner_texts.cpp, with the last two
// arguments swapped. Change both together, or the two answers drift apart.
ChatCacheStatus resolveChatCacheStatus(bool checking, std::optional<ConnPhase> phase, bool verified) {
  if (!checking || verified) return ChatCacheStatus::verified;
  if (phase && (*phase == ConnPhase::reconnecting || *phase == ConnPhase::gaveUp ||
                *phase == ConnPhase::policyBlocked)) {
    return ChatCacheStatus::offlineCached;
  }
  return ChatCacheStatus::checking;
}

TimelineHeadBanner timelineHeadBanner(bool loadingEarlier, bool hasMore, bool verified,
                                      std::optional<std::int64_t> headOffset) {
  if (loadingEarlier) return TimelineHeadBanner::loadingEarlier;
  if (!hasMore) return TimelineHeadBanner::none;
  // Verified data that starts at the file's head has nothing earlier to load.
  if (verified && (!headOffset || *headOffset < 1)) return TimelineHeadBanner::none;
  // Reached with more to load when the data is unverified, whatever the offset, or when it is
  // verified and starts at offset 1 or later.
  return TimelineHeadBanner::headTruncated;
}

TimelineNoTurnView timelineNoTurnView(bool hasLiveQuestions, bool hasLiveTexts, bool hasReachingPlaceholder) {
  if (hasLiveQuestions || hasLiveTexts) return TimelineNoTurnView::liveItems;
  return hasReachingPlaceholder ? TimelineNoTurnView::reachingPlaceholder : TimelineNoTurnView::emptyHint;
}

// Takes the first time found in user, then work, then reply blocks, skipping blocks without one.
// It is the first in that order, not the earliest by value.
std::optional<Instant> turnTime(const ChatTurn& turn) {
  if (auto time = firstTime(turn.userBlocks)) return time;
  if (auto time = firstTime(turn.workBlocks)) return time;
  return firstTime(turn.replyBlocks);
}

std::optional<Instant> segmentTime(const PromptSegment& segment) {
  for (const auto& turn : segment.turns) {
    if (auto time = turnTime(turn)) return time;
  }
  return std::nullopt;
}

// Looks at the last block alone, for example "b7:42". A text growing in place changes the result,
// but a change to an earlier block or a rewrite of equal size does not.
std::string timelineSig(const ChatSessionData& data) {
  if (!data.blocks || data.blocks->empty()) return "0";
  const auto& last = *data.blocks->back();
  return last.id + ":" + std::to_string(blockSize(last));
}

// Live texts add their id and size, questions just their id, as in "b7:42|m1:10|q3". A streaming
// text therefore counts as activity with each growth, a question when it appears or goes.
std::string timelineActivitySig(const ChatSessionData& data, const std::vector<LiveTextMessage>& liveTexts,
                                const ChatBlocks& liveQuestions) {
  std::string sig = timelineSig(data);
  for (const auto& message : liveTexts) {
    sig += "|" + message.messageId + ":" + std::to_string(message.text.size());
  }
  for (const auto& block : liveQuestions) sig += "|" + block->id;
  return sig;
}

// Prompt ids, live continuity and the last signature are untouched here; clear resets them too.
void TimelineTurnMemory::pruneToTurns(const std::set<std::string>& turnKeys) {
  std::erase_if(singleItemTurns, [&](const auto& entry) { return !turnKeys.contains(entry.first); });
  std::erase_if(workRunStates, [&](const auto& entry) { return !turnKeys.contains(entry.first); });
}

void TimelineTurnMemory::clear() { *this = TimelineTurnMemory(); }

std::optional<std::size_t> TimelineItems::indexOf(std::string_view key) const {
  const auto found = indexByKey.find(std::string(key));
  // The bound check covers an items list that was shortened after the maps were built.
  if (found == indexByKey.end() || found->second >= items.size()) return std::nullopt;
  return found->second;
}

// Unlike indexOf, this also accepts the key of a live text that a turn has replaced, so a scroll
// anchor survives the change.
std::optional<std::size_t> TimelineItems::anchorIndexOf(std::string_view key) const {
  const auto found = indexByKeyWithAliases.find(std::string(key));
  if (found == indexByKeyWithAliases.end() || found->second >= items.size()) return std::nullopt;
  return found->second;
}

std::optional<std::string> TimelineItems::keyAt(std::size_t index) const {
  if (index >= items.size()) return std::nullopt;
  return items[index].key;
}

TimelineItems assembleTimelineItems(const TimelineAssemblyInputs& inputs, TimelineTurnMemory& memory) {
  const auto start = SteadyClock::now();
  TimelineItems items;
  try {
    items = assemble(inputs, memory);
  } catch (...) {
    // A failed build is still timed, then the exception goes on to the caller. Changes already
    // made to the memory stay.
    if (inputs.recordMark) inputs.recordMark("chat.timeline_build", since(start), true);
    throw;
  }
  if (inputs.recordMark) inputs.recordMark("chat.timeline_build", since(start), false);
  return items;
}

}  // namespace vessa
