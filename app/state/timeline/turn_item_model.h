#pragma once

// How the timeline builds the item of one turn (detailed view) or of one
// prompt segment (bubble view): the work view the turn shows, with the
// reader's choices and the freeze while reading back, and what its turn
// section is given.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_summary.h"
#include "domain/timeline/work_view_mode.h"
#include "domain/worktime/session_worktime.h"
#include "state/timeline/turn_section_model.h"

namespace vessa {

// The reader's work view choices, by view key (a segment's head key, else
// the turn key).
using WorkViewOverrides = std::map<std::string, WorkViewMode>;
// The view each turn had when reading began, by view key; held while the
// timeline does not follow its end.
using ReadingViewSnapshot = std::map<std::string, WorkViewMode>;

// What decides one turn item's view.
struct TurnItemFacts {
  const ChatTurn* turn = nullptr;
  bool isLast = false;
  // The turn's segment under one work header, in the bubble view's replies
  // and the detailed timeline; none for a turn shown on its own.
  TurnSegmentPtr segment;
  std::optional<WorkFacts> workFacts;
  const WorkViewOverrides* overrides = nullptr;
  // Read and written only while not following.
  ReadingViewSnapshot* readingSnapshot = nullptr;
  bool following = true;
  std::set<std::string> alwaysShowCategories;
  // The chat's worktime, once known; only the newest turn reads it.
  std::optional<SessionWorktime> worktime;
  SpawnedWorkLookup childLookup;
};

struct TurnItemPlan {
  // The turn key: the item's key.
  std::string key;
  // Where the reader's choice for this turn is kept.
  std::string viewKey;
  WorkViewMode mode = WorkViewMode::collapsed();
  bool hasOverride = false;
  bool frozen = false;
  std::optional<std::string> tailBlockId;
  std::optional<std::string> worktimeLabel;
  // Space above and below the section; less above a turn without prompts.
  double topGap = 0;
  double bottomGap = 0;
  bool operator==(const TurnItemPlan&) const = default;
};

// Writes the reading snapshot's entry for the view key while not following.
TurnItemPlan planTurnItem(const TurnItemFacts& facts, const WorkSummaryTexts& texts);

// The total worktime, when it exceeds the agent's own by more than a
// minute.
std::optional<std::string> worktimeLabelOf(const std::optional<SessionWorktime>& worktime);

struct BubbleReplyHeights {
  double reply = 0;
  double max = 0;
  bool operator==(const BubbleReplyHeights&) const = default;
};

// For a timeline viewport of `viewport` pixels: at most the viewport less
// 180, never under 96; the stored height, else the default for the viewport.
BubbleReplyHeights bubbleReplyHeights(double viewport, std::optional<double> stored);

// The segment's `index`-th turn as its reply shows it: the first without
// its prompts (the prompt bubble shows them); none when nothing is left.
std::optional<ChatTurn> segmentTurnBody(const PromptSegment& segment, std::size_t index);

// The prompts of the segment's first turn as a turn of their own; none
// without prompts.
std::optional<ChatTurn> segmentPromptTurn(const PromptSegment& segment);

// What every item of one timeline shares.
struct TurnItemContext {
  std::string hostId;
  std::optional<std::string> cacheKey;
  std::optional<AgentSessionRef> session;
  bool bubbleView = false;
  BubbleReplyHeights heights;
  // Stores a height the reader dragged to.
  std::function<void(double)> onReplyHeightChanged;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
  std::function<void(const std::string& viewKey, const WorkViewMode& mode)> onSetTurnView;
  std::function<void(const std::vector<WorkSummaryCategory>&)> onShowToolVisibility;
  TurnToolCardActions links;
};

// The section inputs of a planned turn item.
TurnSectionInputs turnItemSectionInputs(const ChatTurn& turn, bool isLast, const TurnItemFacts& facts,
                                        const TurnItemPlan& plan, const TurnItemContext& context);

// The prompt bubble of a segment: its prompts alone, collapsed, not last.
std::optional<TurnSectionInputs> promptBubbleSectionInputs(const PromptSegment& segment,
                                                           const TurnItemContext& context);

// One turn item of a segment's reply, as the preview and the reply overlay
// lay them out.
struct SegmentTurnItem {
  TurnItemPlan plan;
  TurnSectionInputs inputs;
};

// The reply's turn items, with `overrides` and `readingSnapshot` as given;
// last only for the newest segment's last turn.
std::vector<SegmentTurnItem> segmentTurnItems(const PromptSegment& segment, bool isLast,
                                              const WorkViewOverrides& overrides, ReadingViewSnapshot& readingSnapshot,
                                              const TurnItemFacts& shared, const TurnItemContext& context,
                                              const WorkSummaryTexts& texts);

// The overlay's own choices start from the timeline's, for the reply's
// turns only.
WorkViewOverrides segmentReplyOverrides(const PromptSegment& segment, const WorkViewOverrides& overrides);

// The device preference writes the items ask for: a dragged reply height,
// one use of the bubble view's scroll hint. `container` outlives them.
std::function<void(double)> storeReplyHeightAction(ProviderContainer& container);
std::function<void()> consumeScrollHintAction(ProviderContainer& container);

}  // namespace vessa
