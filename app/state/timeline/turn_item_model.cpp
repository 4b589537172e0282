/*
 * Decides which work view a turn shows and packs that decision with its callbacks into section
 * inputs. A plan is made first and the section inputs are built from it; the segment variant does
 * both for each turn that has something left to show. The reader's overrides are only read here,
 * and changes go out through a callback under the plan's view key. The reading snapshot is shared
 * state that planning writes while the timeline does not follow its end. The last two functions
 * make actions that store device preferences.
 */
#include "state/timeline/turn_item_model.h"

#include <algorithm>

#include "domain/settings/device_prefs.h"
#include "core/async/task.h"
#include "state/settings/device_preferences.h"
#include "state/reply_preview/reply_preview_model.h"

namespace vessa {
namespace {

bool hasRunningQuestion(const ChatBlocks& work) {
  return std::any_of(work.begin(), work.end(), [](const ChatBlockPtr& block) {
    const auto* call = block->as<ToolCallBlock>();
    return call != nullptr && call->kind == ToolKind::question && call->status == ToolStatus::running;
  });
}

// Finds the newest block the shown view displays by walking back from the end. For work of a
// matching call, a non-matching call and an info notice, the result is the matching call's id.
// Without a filter for the mode there is no tail.
std::optional<std::string> tailBlockIdOf(const ChatBlocks& work, const WorkSummary& summary, const WorkViewMode& shown) {
  auto filter = workFilterForMode(summary, shown);
  if (!filter) return std::nullopt;
  const auto escapees = questionEscapees(work, filter);
  for (auto it = work.rbegin(); it != work.rend(); ++it) {
    const ChatBlock& block = **it;
    if (const auto* notice = block.as<NoticeBlock>(); notice != nullptr && notice->kind == NoticeKind::info) continue;
    // Blocks in the escapee set count as shown even when the filter does not match them.
    if ((filter->matches && filter->matches(block)) || escapees.contains(block.id)) return block.id;
  }
  return std::nullopt;
}

}  // namespace

// The margin decides, but the label shows the total: 200 s in all with 150 s mainline gives none,
// with 139 s it gives the text for 200 s. A margin of exactly 60 s gives none.
std::optional<std::string> worktimeLabelOf(const std::optional<SessionWorktime>& worktime) {
  if (!worktime) return std::nullopt;
  // Strictly more than a minute of work beside the agent's own.
  if (worktime->totalTime - worktime->mainlineTime <= std::chrono::seconds(60)) return std::nullopt;
  return formatChatDurationLong(worktime->totalTime);
}

// `facts.turn` must be set. The steps build on each other: override, default mode, resolved mode,
// freeze, then the tail, which needs the final mode.
TurnItemPlan planTurnItem(const TurnItemFacts& facts, const WorkSummaryTexts& texts) {
  const ChatTurn& turn = *facts.turn;
  TurnItemPlan plan;
  plan.key = turnKey(turn);
  // Turns under one segment share the head's key, so one choice applies to all of them.
  plan.viewKey = facts.segment ? facts.segment->head : plan.key;
  std::optional<WorkViewMode> override;
  if (facts.overrides != nullptr) {
    if (auto found = facts.overrides->find(plan.viewKey); found != facts.overrides->end()) override = found->second;
  }
  plan.hasOverride = override.has_value();
  const auto segmentOpen = facts.segment ? std::optional<bool>(facts.segment->open) : std::nullopt;
  const WorkViewMode defaultMode = turnWorkView(turn, facts.isLast, override, segmentOpen);

  // With a segment this is the work of the whole segment, so `workFacts`, when given, must
  // describe those same blocks and not just this turn's.
  const ChatBlocks& work = facts.segment ? *facts.segment->work : turn.workBlocks;
  const WorkSummary summary = facts.workFacts ? facts.workFacts->summary : buildWorkSummary(texts, work);
  const bool live = facts.workFacts ? facts.workFacts->live : hasLiveWork(work, facts.childLookup);
  const WorkViewMode resolved = resolveWorkView(facts.alwaysShowCategories, plan.hasOverride, live, summary, defaultMode);
  plan.mode = override ? *override : resolved;

  // An override turns the freeze off, so a choice made while reading back takes effect at once and
  // is not replaced by the snapshot.
  plan.frozen = !facts.following && !plan.hasOverride;
  if (plan.frozen && facts.readingSnapshot != nullptr) {
    const bool runningQuestion = facts.workFacts ? facts.workFacts->runningQuestion : hasRunningQuestion(work);
    // A running question opens the turn even while frozen. Storing that mode keeps the turn open
    // after the question ends, since later builds find the entry below.
    if (runningQuestion) {
      plan.mode = WorkViewMode::all();
      facts.readingSnapshot->insert_or_assign(plan.viewKey, plan.mode);
    } else {
      // Keeps the first mode seen: if the first frozen build resolves to collapsed and a later one
      // to all, the turn stays collapsed. Nothing here removes entries; that is up to the
      // snapshot's owner.
      plan.mode = facts.readingSnapshot->try_emplace(plan.viewKey, resolved).first->second;
    }
  }

  if (facts.isLast && facts.segment && turn.replyBlocks.empty()) {
    // Resolved again from `plan.mode`, because the snapshot may have replaced the mode resolved
    // above.
    const WorkViewMode shown = resolveWorkView(facts.alwaysShowCategories, plan.hasOverride, live, summary, plan.mode);
    plan.tailBlockId = tailBlockIdOf(work, summary, shown);
  }
  if (facts.isLast) plan.worktimeLabel = worktimeLabelOf(facts.worktime);

  plan.topGap = turn.userBlocks.empty() ? 2 : 8;
  plan.bottomGap = 4;
  return plan;
}

BubbleReplyHeights bubbleReplyHeights(double viewport, std::optional<double> stored) {
  BubbleReplyHeights heights;
  // A viewport of 600 gives 420; one of 250 would give 70 and is raised to the minimum.
  heights.max = std::max(kReplyPreviewMinHeight, viewport - 180);
  heights.reply = stored.value_or(defaultChatBubbleReplyHeight(viewport));
  return heights;
}

std::optional<ChatTurn> segmentTurnBody(const PromptSegment& segment, std::size_t index) {
  if (index >= segment.turns.size()) return std::nullopt;
  // Works on a copy, so the segment keeps its prompts. Later turns keep theirs in the body too; a
  // first turn holding only prompts gives none.
  ChatTurn body = segment.turns[index];
  if (index == 0) body.userBlocks.clear();
  if (body.userBlocks.empty() && body.workBlocks.empty() && body.replyBlocks.empty()) return std::nullopt;
  return body;
}

std::optional<ChatTurn> segmentPromptTurn(const PromptSegment& segment) {
  if (segment.turns.empty() || segment.turns.front().userBlocks.empty()) return std::nullopt;
  ChatTurn prompts;
  prompts.userBlocks = segment.turns.front().userBlocks;
  return prompts;
}

TurnSectionInputs turnItemSectionInputs(const ChatTurn& turn, bool isLast, const TurnItemFacts& facts,
                                        const TurnItemPlan& plan, const TurnItemContext& context) {
  TurnSectionInputs inputs;
  inputs.hostId = context.hostId;
  inputs.cacheKey = context.cacheKey;
  inputs.bubbleView = context.bubbleView;
  inputs.replyHeight = context.heights.reply;
  inputs.maxReplyHeight = context.heights.max;
  if (context.bubbleView) inputs.onReplyHeightChanged = context.onReplyHeightChanged;
  inputs.session = context.session;
  inputs.onUserAnswer = context.onUserAnswer;
  inputs.turn = turn;
  inputs.workView = plan.mode;
  inputs.hasOverride = plan.hasOverride;
  inputs.frozen = plan.frozen;
  // The callbacks capture copies, so they stay valid after the plan and context are gone. An unset
  // setter makes the taps do nothing.
  const auto set = context.onSetTurnView;
  const std::string viewKey = plan.viewKey;
  const WorkViewMode used = plan.mode;
  // Toggles against the mode at planning time: all goes to collapsed, any other mode to all. The
  // inputs have to be rebuilt after a change, or a second tap sets the same mode again.
  inputs.onToggleWork = [set, viewKey, used] {
    if (set) set(viewKey, used.kind() == WorkViewKind::all ? WorkViewMode::collapsed() : WorkViewMode::all());
  };
  inputs.onCategoryTap = [set, viewKey, used](const std::string& categoryId) {
    if (set) set(viewKey, workViewOnCategoryTap(used, categoryId));
  };
  inputs.onCollapse = [set, viewKey] {
    if (set) set(viewKey, WorkViewMode::collapsed());
  };
  inputs.onExpandAll = [set, viewKey] {
    if (set) set(viewKey, WorkViewMode::all());
  };
  inputs.onShowToolVisibility = context.onShowToolVisibility;
  inputs.alwaysShowCategories = facts.alwaysShowCategories;
  inputs.tailBlockId = plan.tailBlockId;
  inputs.isLast = isLast;
  inputs.worktimeLabel = plan.worktimeLabel;
  inputs.links = context.links;
  if (facts.segment) {
    // The section gets the whole segment's work, and only the turn whose key equals the segment's
    // tail is marked as its end.
    inputs.segmentWork = *facts.segment->work;
    inputs.isSegmentTail = facts.segment->tail == plan.key;
  }
  return inputs;
}

std::optional<TurnSectionInputs> promptBubbleSectionInputs(const PromptSegment& segment,
                                                           const TurnItemContext& context) {
  auto prompts = segmentPromptTurn(segment);
  if (!prompts) return std::nullopt;
  TurnSectionInputs inputs;
  inputs.hostId = context.hostId;
  inputs.turn = std::move(*prompts);
  inputs.workView = WorkViewMode::collapsed();
  // The bubble holds prompts only and has no work to unfold, so the toggle is a callable that does
  // nothing.
  inputs.onToggleWork = [] {};
  inputs.isLast = false;
  inputs.isSegmentTail = true;
  inputs.bubbleView = true;
  inputs.replyHeight = context.heights.reply;
  inputs.maxReplyHeight = context.heights.max;
  inputs.onReplyHeightChanged = context.onReplyHeightChanged;
  return inputs;
}

std::vector<SegmentTurnItem> segmentTurnItems(const PromptSegment& segment, bool isLast,
                                              const WorkViewOverrides& overrides, ReadingViewSnapshot& readingSnapshot,
                                              const TurnItemFacts& shared, const TurnItemContext& context,
                                              const WorkSummaryTexts& texts) {
  std::vector<SegmentTurnItem> items;
  for (std::size_t i = 0; i < segment.turns.size(); ++i) {
    auto body = segmentTurnBody(segment, i);
    if (!body) continue;
    TurnItemFacts facts = shared;
    // Points at this iteration's local body, so the facts must not outlive the loop step.
    facts.turn = &*body;
    facts.isLast = isLast && i + 1 == segment.turns.size();
    // The shared segment and work facts would describe more than this turn. Without them the plan
    // uses the turn's own work and its own key for overrides and snapshot, and sets no tail block.
    facts.segment = nullptr;
    facts.workFacts.reset();
    facts.overrides = &overrides;
    facts.readingSnapshot = &readingSnapshot;
    auto plan = planTurnItem(facts, texts);
    auto inputs = turnItemSectionInputs(*body, facts.isLast, facts, plan, context);
    items.push_back({std::move(plan), std::move(inputs)});
  }
  return items;
}

// Keys come from the trimmed bodies, just as in `segmentTurnItems`, so both look up the same
// entries. Turns with nothing left are skipped, and the given overrides stay unchanged.
WorkViewOverrides segmentReplyOverrides(const PromptSegment& segment, const WorkViewOverrides& overrides) {
  WorkViewOverrides local;
  for (std::size_t i = 0; i < segment.turns.size(); ++i) {
    auto body = segmentTurnBody(segment, i);
    if (!body) continue;
    const auto key = turnKey(*body);
    if (auto found = overrides.find(key); found != overrides.end()) local.insert_or_assign(key, found->second);
  }
  return local;
}

std::function<void(double)> storeReplyHeightAction(ProviderContainer& container) {
  return [&container](double height) {
    auto stored = container.read(devicePreferencesProvider.notifier())->setChatBubbleReplyHeight(height);
    // The future is passed as a parameter because a coroutine keeps its parameters in its own
    // frame; a lambda capture would be gone with the temporary lambda once the task suspends.
    spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(stored)),
          "store the chat bubble height");
  };
}

// Each call of the returned action consumes one hint, so it should run once per hint shown and not
// on every rebuild.
std::function<void()> consumeScrollHintAction(ProviderContainer& container) {
  return [&container] {
    auto stored = container.read(devicePreferencesProvider.notifier())->consumeChatBubbleScrollHint();
    spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(stored)),
          "count a chat scroll hint");
  };
}

}  // namespace vessa
