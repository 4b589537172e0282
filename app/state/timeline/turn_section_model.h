#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/timeline/tool_card_group_position.h"
#include "domain/timeline/turn_rows.h"
#include "domain/timeline/work_summary.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/peer_send_link.h"
#include "state/tool_cards/tool_card_model.h"
#include "state/work_runs/work_header_model.h"

namespace vessa {

// A turn row's key: a block or run row's (base, occurrence), or the text of
// one of the fixed rows ("prompt-gap", "work-header", ...).
using TurnRowId = std::variant<TurnRowKey, std::string>;
// Which row shows a block, by the block's identity.
using BlockRowKeys = std::map<const ChatBlock*, TurnRowId>;

// Everything one turn's section is built from.
struct TurnSectionInputs {
  std::string hostId;
  std::optional<std::string> cacheKey;
  // The user bubbles' sizing, as the chat stores it.
  bool bubbleView = false;
  double replyHeight = 240;
  double maxReplyHeight = 4000;
  std::function<void(double)> onReplyHeightChanged;
  std::optional<AgentSessionRef> session;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
  ChatTurn turn;
  WorkViewMode workView = WorkViewMode::collapsed();
  bool hasOverride = false;
  bool frozen = false;
  std::function<void()> onToggleWork;
  std::function<void(const std::string& categoryId)> onCategoryTap;
  std::function<void()> onCollapse;
  std::function<void()> onExpandAll;
  std::function<void(const std::vector<WorkSummaryCategory>&)> onShowToolVisibility;
  std::set<std::string> alwaysShowCategories;
  std::optional<std::string> tailBlockId;
  bool isLast = false;
  std::optional<std::string> worktimeLabel;
  TurnToolCardActions links;
  // All work of the prompt segment; when present the summary, live work,
  // filter exceptions and hidden count are taken over it.
  std::optional<ChatBlocks> segmentWork;
  bool isSegmentTail = true;
};

// How one block's view is asked to look.
struct BlockViewOptions {
  ToolCardGroupPosition groupPosition = ToolCardGroupPosition::single;
  bool isLastVisible = false;
  std::optional<std::string> sessionTotalText;
  bool showTimeInfo = false;
  bool suppressTime = false;
  bool operator==(const BlockViewOptions&) const = default;
};

// The work area's column: the visible work blocks and how to fold them.
struct WorkRunsColumnPlan {
  ChatBlocks blocks;
  bool frozen = false;
  // The newest turn, still without a reply.
  bool latestWithoutReply = false;
  std::optional<std::string> tailBlockId;
};

enum class TurnRowKind {
  block,
  promptGap,
  // The work column standing as one row; it folds its own runs.
  workRuns,
  collapsedRun,
  workHeader,
  workFooter,
  conclusionBar,
  // The last reply with the conclusion bar as its trailing meta.
  mergedConclusion,
};

struct TurnRow {
  TurnRowKind kind = TurnRowKind::block;
  std::optional<TurnRowId> key;
  // The block shown (for block, footer and merged rows).
  ChatBlockPtr block;
  BlockViewOptions view;
  // A collapsed run: its id, the calls it hides, and the unfolding.
  std::string runId;
  ChatBlocks hiddenBlocks;
  std::function<void()> onTap;
};

// The conclusion bar's inputs.
struct ConclusionBarPlan {
  std::string text;
  // The timed reply's, when it is a text.
  std::optional<Instant> time;
  std::optional<std::string> blockId;
  // The timed reply's, when it is a notice.
  std::shared_ptr<const NoticeBlock> notice;
  bool noticeShowsTimeInfo = false;
  std::optional<std::string> noticeSessionTotal;
  bool merged = false;
};

struct TurnSectionPlan {
  std::vector<TurnRow> rows;
  std::optional<WorkRunsColumnPlan> workRuns;
  std::optional<WorkHeaderInputs> header;
  std::optional<ConclusionBarPlan> conclusion;
  std::optional<WorkViewMode> resolvedView;
};

// What the timeline and the reply preview add; the section's own view
// passes none of it.
struct TurnRowsOptions {
  // Not null: the work rows come one by one, folded by this state, and
  // prompt and reply rows are keyed. `onWorkRunChanged` then must be set.
  TurnWorkRunState* workRunState = nullptr;
  std::function<void()> onWorkRunChanged;
  BlockRowKeys* blockRowKeys = nullptr;
  std::optional<WorkViewMode> frozenView;
  std::optional<bool> liveWork;
  std::optional<WorkSummary> workSummary;
  std::function<void(const WorkViewMode&)> onResolvedView;
};

// The rows of a turn in display order.
TurnSectionPlan buildTurnRows(const TurnSectionInputs& inputs, const WorkSummaryTexts& texts,
                              const TurnRowsOptions& options = {});

// The work column's rows: its blocks folded by `state`; unfolding a run
// records it in `state` and calls `onWorkRunChanged`. `state` must outlive
// the rows' tap actions.
std::vector<TurnRow> buildWorkRunsRows(const WorkRunsColumnPlan& column, TurnWorkRunState& state,
                                       std::function<void()> onWorkRunChanged, BlockRowKeys* blockRowKeys,
                                       TurnRowKeyCounter& keys);

}  // namespace vessa
