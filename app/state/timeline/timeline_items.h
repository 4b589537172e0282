#pragma once

// What one build of the timeline turns a session's chat data into: keyed
// items numbered from the newest (0) upwards, the maps the list looks them
// up by, and the per-turn memory that keeps decisions across builds.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/observation/live_text_channel.h"
#include "domain/timeline/turn_rows.h"
#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_summary.h"
#include "services/connection/conn_state.h"
#include "state/timeline/turn_section_model.h"

namespace vessa {

enum class TimelineItemKind {
  loadingEarlierBanner,
  headTruncatedBanner,
  dateSeparator,
  // A turn shown as one item.
  turn,
  // One row of a split turn.
  turnRow,
  // A split turn whose section gave no rows: a zero-size item.
  emptyTurn,
  promptSegment,
  outbox,
  liveText,
  presenceRow,
  compactingIndicator,
  liveQuestion,
};

inline constexpr std::string_view kLoadingEarlierBannerKey = "loading-earlier-banner";
inline constexpr std::string_view kHeadTruncatedBannerKey = "head-truncated-banner";
inline constexpr std::string_view kAgentPresenceRowKey = "agent-presence-row";
inline constexpr std::string_view kCompactingIndicatorKey = "compacting-indicator";

// A row key as text: a fixed row's own text, a block or run row's base, with
// "#" and the occurrence after the first.
std::string turnRowIdText(const TurnRowId& id);
// The key of a split turn's row below its first: turn key, " :: ", row key.
// Printable, so assistive tools and tests read it as the item's id.
std::string turnRowItemKey(std::string_view turnKey, const TurnRowId& rowId);
std::string dateSeparatorKey(std::string_view turnKey);
std::string segmentItemKey(std::string_view firstTurnKey);
std::string segmentDateSeparatorKey(std::string_view firstTurnKey);
std::string outboxItemKey(std::string_view attemptId);
std::string liveTextItemKey(std::string_view messageId);
// "live-question-card" for the block id "live-question".
std::string liveQuestionItemKey(std::string_view blockId);

// The rows of one split turn and the run state that folds them; items of
// the turn share it, so the rows' taps outlive a pruning of the memory.
struct TimelineTurnRows {
  TurnSectionPlan plan;
  std::shared_ptr<TurnWorkRunState> runState;
};

struct TimelineItem {
  std::string key;
  TimelineItemKind kind = TimelineItemKind::turn;
  // In TimelineItems::turns: turn, turnRow, emptyTurn and a date separator
  // of the detailed view.
  std::optional<std::size_t> turnIndex;
  // In TimelineItems::segments: promptSegment and a date separator of the
  // bubble view.
  std::optional<std::size_t> segmentIndex;
  // A turn row: its index in `rows->plan.rows`; the turn's top padding goes
  // to the first row only, its bottom padding to the last only.
  std::size_t rowIndex = 0;
  bool firstRow = false;
  bool lastRow = false;
  std::shared_ptr<const TimelineTurnRows> rows;
  std::optional<Instant> separatorTime;
  // The turn (or segment) is the newest one.
  bool newest = false;
  // The live question, live text or outbox attempt shown.
  ChatBlockPtr liveQuestion;
  std::optional<LiveTextMessage> liveText;
  std::optional<std::string> outboxAttemptId;
};

enum class ChatCacheStatus { verified, offlineCached, checking };

ChatCacheStatus resolveChatCacheStatus(bool checking, std::optional<ConnPhase> phase, bool verified);

enum class TimelineHeadBanner { none, loadingEarlier, headTruncated };

TimelineHeadBanner timelineHeadBanner(bool loadingEarlier, bool hasMore, bool verified,
                                      std::optional<std::int64_t> headOffset);

// What a build with no turn shows.
enum class TimelineNoTurnView {
  reachingPlaceholder,
  // "No messages yet. Type one below."
  emptyHint,
  // A bottom-anchored list of the live question and live text cards.
  liveItems,
};

TimelineNoTurnView timelineNoTurnView(bool hasLiveQuestions, bool hasLiveTexts, bool hasReachingPlaceholder);

std::optional<Instant> turnTime(const ChatTurn& turn);
std::optional<Instant> segmentTime(const PromptSegment& segment);

// "0" without blocks, else the last block's id, ":" and its size.
std::string timelineSig(const ChatSessionData& data);
std::string timelineActivitySig(const ChatSessionData& data, const std::vector<LiveTextMessage>& liveTexts,
                                const ChatBlocks& liveQuestions);

// What the timeline remembers of its turns across builds.
struct TimelineTurnMemory {
  // Per turn key, whether it is one item; the first decision stays.
  std::map<std::string, bool> singleItemTurns;
  std::map<std::string, std::shared_ptr<TurnWorkRunState>> workRunStates;
  // Live text item key -> prompt id.
  std::map<std::string, std::string> liveTextPromptIds;
  // Live text item key -> the item key that took its place.
  std::map<std::string, std::string> liveContinuity;
  // The activity signature of the last build; empty before the first.
  std::string lastSig;

  // Drops decisions and run states of turns no longer shown.
  void pruneToTurns(const std::set<std::string>& turnKeys);
  void clear();
};

// One turn as the rows builder is asked about it.
struct TimelineTurnContext {
  std::size_t turnIndex = 0;
  const ChatTurn* turn = nullptr;
  bool isLast = false;
  TurnSegmentPtr segment;
  const WorkFacts* workFacts = nullptr;
};

// Marks are recorded as (name, elapsed, failed).
using TimelineMarkRecorder = std::function<void(const std::string& name, Duration elapsed, bool failed)>;

struct TimelineAssemblyInputs {
  std::shared_ptr<const ChatSessionData> data;
  bool bubbleView = false;
  bool loadingEarlier = false;
  std::optional<std::int64_t> headOffset;
  std::vector<LiveTextMessage> liveTexts;
  ChatBlocks liveQuestionBlocks;
  std::vector<std::string> outboxAttemptIds;
  // The presence row or compacting indicator slot; none while absent.
  std::optional<TimelineItemKind> presenceSlot;
  bool hasReachingPlaceholder = false;
  // The block of each turn key that holds the current search match; when
  // set, the function gives them from the build's turns instead.
  std::map<std::string, std::string> searchMatchBlockByTurnKey;
  std::function<std::map<std::string, std::string>(const std::vector<ChatTurn>&)> searchMatchBlocksOf;
  std::optional<std::string> highlightQuery;
  bool cacheChecking = false;
  std::optional<ConnPhase> connPhase;
  // The section inputs of a turn; without it a plain section of the turn.
  std::function<TurnSectionInputs(const TimelineTurnContext&)> turnSectionInputs;
  // A work run unfolded: the timeline builds again.
  std::function<void()> onWorkRunChanged;
  TimelineMarkRecorder recordMark;
  WorkSummaryTexts texts;
  SpawnedWorkLookup childLookup;
};

struct TimelineItems {
  // Bottom-up: index 0 is the bottom-most item.
  std::vector<TimelineItem> items;
  std::unordered_map<std::string, std::size_t> indexByKey;
  // indexByKey plus the live text keys whose place a turn took.
  std::unordered_map<std::string, std::size_t> indexByKeyWithAliases;
  std::map<std::string, std::size_t> indexByTurnKey;
  std::optional<std::string> lastTurnKey;
  bool lastTurnHasReplies = false;
  std::optional<std::string> highlightQuery;
  ChatCacheStatus cacheStatus = ChatCacheStatus::verified;
  std::string activitySig;
  // The signature changed since a previous build: unseen activity.
  bool activityChanged = false;
  // Set when there is no turn; the items then hold only live cards.
  std::optional<TimelineNoTurnView> noTurnView;
  std::vector<ChatTurn> turns;
  std::vector<PromptSegment> segments;
  std::unordered_map<std::string, TurnSegmentPtr> turnSegments;
  std::map<std::string, WorkFacts> workFacts;

  // Only indices inside the list.
  std::optional<std::size_t> indexOf(std::string_view key) const;
  std::optional<std::size_t> anchorIndexOf(std::string_view key) const;
  // None past the end.
  std::optional<std::string> keyAt(std::size_t index) const;
};

// Records "chat.timeline_build" around the whole assembly, also when it
// throws, and the step marks inside it.
TimelineItems assembleTimelineItems(const TimelineAssemblyInputs& inputs, TimelineTurnMemory& memory);

}  // namespace vessa
