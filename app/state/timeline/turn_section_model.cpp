/*
 * Turns one chat turn into rows in display order: prompts, a gap, the work column, the work
 * header, a work footer, then the replies with their conclusion bar. buildTurnRows picks the
 * blocks to show; with a work run state it passes the column to buildWorkRunsRows, which folds it
 * into separate rows, and without one the column is a single row whose content sits in
 * plan.workRuns. One key counter runs through prompts, work and replies, so occurrence numbers
 * follow display order. Keyed block rows are also recorded in the caller's map, if there is one.
 */
#include "state/timeline/turn_section_model.h"

namespace vessa {
namespace {

bool isInfoNotice(const ChatBlockPtr& block) {
  const auto* notice = block ? block->as<NoticeBlock>() : nullptr;
  return notice && notice->kind == NoticeKind::info;
}

// Records a keyed row's block in the caller's map.
void remember(BlockRowKeys* keys, const ChatBlockPtr& block, const std::optional<TurnRowId>& key) {
  // Unkeyed rows and null blocks leave no entry, and a block recorded twice keeps the later key.
  if (keys && block && key) keys->insert_or_assign(block.get(), *key);
}

// Fixed keys bypass the counter and carry no occurrence number, so a plan can hold at most one row
// of each.
TurnRow fixedRow(TurnRowKind kind, std::string_view key) {
  TurnRow row;
  row.kind = kind;
  row.key = TurnRowId(std::string(key));
  return row;
}

}  // namespace

std::vector<TurnRow> buildWorkRunsRows(const WorkRunsColumnPlan& column, TurnWorkRunState& state,
                                       std::function<void()> onWorkRunChanged, BlockRowKeys* blockRowKeys,
                                       TurnRowKeyCounter& keys) {
  auto projected = state.project(column.blocks, column.frozen);
  std::vector<TurnRow> rows;
  rows.reserve(projected.size());
  // The taps of all collapsed runs share this one callback, which lives as long as a row still
  // holds it.
  auto changed = std::make_shared<std::function<void()>>(std::move(onWorkRunChanged));
  for (std::size_t i = 0; i < projected.size(); ++i) {
    TurnRow row;
    if (const auto* blockRow = std::get_if<BlockRow>(&projected[i])) {
      row.block = blockRow->block;
      row.key = TurnRowId(keys.next(workRowBase(row.block->id)));
      remember(blockRowKeys, row.block, row.key);
      // A given tail block decides alone: if no block row has its id, no row is marked. Without
      // one, the final row is marked when the turn is the newest and unanswered. With 3 projected
      // rows that is i == 2, and if that one is a collapsed run nothing is marked.
      row.view.isLastVisible = column.tailBlockId ? row.block->id == *column.tailBlockId
                                                  : column.latestWithoutReply && i + 1 == projected.size();
      row.view.groupPosition = rowGroupPosition(projected, static_cast<std::ptrdiff_t>(i));
      row.view.suppressTime = true;
    } else {
      const auto& collapsed = std::get<CollapsedRow>(projected[i]);
      row.kind = TurnRowKind::collapsedRun;
      row.key = TurnRowId(keys.next(collapsedRowBase(collapsed)));
      row.runId = collapsed.runId;
      row.hiddenBlocks = collapsed.blocks;
      row.view.groupPosition = rowGroupPosition(projected, static_cast<std::ptrdiff_t>(i));
      // The run id is copied because the projection ends with this function, while the state is
      // held by reference. Expanding comes before the callback, so a rebuild started there already
      // finds the run open.
      row.onTap = [&state, changed, runId = collapsed.runId] {
        state.expandRun(runId);
        if (*changed) (*changed)();
      };
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TurnSectionPlan buildTurnRows(const TurnSectionInputs& inputs, const WorkSummaryTexts& texts,
                              const TurnRowsOptions& options) {
  TurnSectionPlan plan;
  const auto& turn = inputs.turn;
  // A frozen view given in the options freezes the turn whatever the inputs say, and below it also
  // replaces inputs.workView.
  const bool frozen = options.frozenView ? true : inputs.frozen;
  const bool keyed = options.workRunState != nullptr;
  TurnRowKeyCounter keys;
  auto blockRow = [&](const ChatBlockPtr& block, std::string base, BlockViewOptions view) {
    TurnRow row;
    row.block = block;
    row.view = std::move(view);
    if (keyed) row.key = TurnRowId(keys.next(std::move(base)));
    remember(options.blockRowKeys, block, row.key);
    return row;
  };

  for (const auto& prompt : turn.userBlocks) plan.rows.push_back(blockRow(prompt, userRowBase(prompt->id), {}));
  if (!turn.userBlocks.empty() && (!turn.workBlocks.empty() || !turn.replyBlocks.empty())) {
    plan.rows.push_back(fixedRow(TurnRowKind::promptGap, kPromptGapRowKey));
  }

  // The rows are built before the column is moved into the plan, since buildWorkRunsRows still
  // reads it. Both modes store the column, so plan.workRuns is set whenever work is shown.
  auto addColumn = [&](WorkRunsColumnPlan column) {
    if (keyed) {
      for (auto& row : buildWorkRunsRows(column, *options.workRunState, options.onWorkRunChanged,
                                         options.blockRowKeys, keys)) {
        plan.rows.push_back(std::move(row));
      }
    } else {
      plan.rows.push_back(fixedRow(TurnRowKind::workRuns, kWorkRunsRowKey));
    }
    plan.workRuns = std::move(column);
  };

  const bool latestWithoutReply = inputs.isLast && turn.replyBlocks.empty();
  if (turn.hasCollapsibleWork()) {
    // Summary, live state and exceptions are taken over the whole segment when it is given, but
    // the column below still lists this turn's blocks alone.
    const ChatBlocks& summaryList = inputs.segmentWork ? *inputs.segmentWork : turn.workBlocks;
    const bool live = options.liveWork ? *options.liveWork : hasLiveWork(summaryList, inputs.links.childLookup);
    WorkSummary summary = options.workSummary ? *options.workSummary : buildWorkSummary(texts, summaryList);
    WorkViewMode view = resolveWorkView(inputs.alwaysShowCategories, inputs.hasOverride || frozen, live, summary,
                                        options.frozenView ? *options.frozenView : inputs.workView);
    plan.resolvedView = view;
    if (options.onResolvedView) options.onResolvedView(view);
    // A closing info notice is taken out of the column and gets its own row under the header, so
    // it stays visible when the work is collapsed.
    ChatBlockPtr footer = isInfoNotice(turn.workBlocks.back()) ? turn.workBlocks.back() : nullptr;
    auto filter = workFilterForMode(summary, view);
    auto escapees = questionEscapees(summaryList, filter);

    WorkRunsColumnPlan column{{}, frozen, latestWithoutReply, inputs.tailBlockId};
    if (view.kind() != WorkViewKind::collapsed) {
      for (const auto& block : turn.workBlocks) {
        if (block == footer) continue;
        // Without a filter all blocks pass. With one, a block that does not match still shows if
        // its id is among the question exceptions.
        if (filter && !filter->matches(*block) && !escapees.contains(block->id)) continue;
        column.blocks.push_back(block);
      }
    }
    // A collapsed view or a filter that hides everything leaves no column row and plan.workRuns
    // unset, while the header and footer can still follow.
    if (!column.blocks.empty()) addColumn(std::move(column));

    if (inputs.isSegmentTail) {
      WorkHeaderInputs header;
      header.hidden = hiddenWorkSummary(summaryList, filter, escapees);
      header.summary = std::move(summary);
      header.view = view;
      header.questionShown = !escapees.empty();
      header.onToggle = inputs.onToggleWork;
      header.onCategoryTap = inputs.onCategoryTap;
      header.onCollapse = inputs.onCollapse;
      header.onShowAll = inputs.onExpandAll;
      header.onTune = inputs.onShowToolVisibility;
      plan.header = std::move(header);
      plan.rows.push_back(fixedRow(TurnRowKind::workHeader, kWorkHeaderRowKey));
    }
    if (footer) {
      // The footer's key is recorded even when the other rows are unkeyed, because it is a fixed
      // one.
      if (options.blockRowKeys) options.blockRowKeys->insert_or_assign(footer.get(), TurnRowId(std::string(kWorkFooterRowKey)));
      auto row = fixedRow(TurnRowKind::workFooter, kWorkFooterRowKey);
      row.block = footer;
      row.view.showTimeInfo = inputs.isLast;
      if (inputs.isLast) row.view.sessionTotalText = inputs.worktimeLabel;
      plan.rows.push_back(std::move(row));
    }
  } else if (!turn.workBlocks.empty()) {
    // Work that cannot collapse is shown whole, with no header or footer. The false flag and
    // missing tail id mean none of its rows is marked as last visible.
    addColumn(WorkRunsColumnPlan{turn.workBlocks, frozen, false, std::nullopt});
  }

  const auto& replies = turn.replyBlocks;
  ChatBlockPtr timed;
  // Searches from the newest reply back for the one that supplies the time: a text with a creation
  // time, or an info notice. It can be an earlier reply, for instance when the last text has no
  // time.
  for (auto it = replies.rbegin(); it != replies.rend() && !timed; ++it) {
    const auto* text = (*it)->as<AssistantTextBlock>();
    if ((text && text->createdAt) || isInfoNotice(*it)) timed = *it;
  }
  const std::string conclusion = conclusionTextOf(replies);
  const bool timedIsText = !conclusion.empty() && timed && timed->is<AssistantTextBlock>();
  const bool timedIsNotice = !conclusion.empty() && timed && timed->is<NoticeBlock>();

  std::vector<TurnRow> replyRows;
  for (const auto& reply : replies) {
    // With a conclusion, the timed notice moves into the bar and gets no reply row.
    if (reply == timed && timedIsNotice) continue;
    BlockViewOptions view;
    // A timed text hides its own time because the bar shows it. With no conclusion, timedIsText is
    // false and the timed reply keeps its time; the other replies hide theirs.
    view.suppressTime = reply == timed ? timedIsText : true;
    if (reply == timed && reply->is<NoticeBlock>() && inputs.isLast) {
      view.showTimeInfo = true;
      view.sessionTotalText = inputs.worktimeLabel;
    }
    replyRows.push_back(blockRow(reply, finalRowBase(reply->id), std::move(view)));
  }
  if (conclusion.empty()) {
    for (auto& row : replyRows) plan.rows.push_back(std::move(row));
    return plan;
  }

  ConclusionBarPlan bar;
  bar.text = conclusion;
  if (timedIsText) {
    bar.time = timed->createdAt;
    bar.blockId = timed->id;
  }
  if (timedIsNotice) {
    bar.notice = std::static_pointer_cast<const NoticeBlock>(timed);
    bar.noticeShowsTimeInfo = inputs.isLast;
    if (inputs.isLast) bar.noticeSessionTotal = inputs.worktimeLabel;
  }
  ChatBlockPtr lastReply = replies.back();
  // The bar merges into the last reply that still has a row. For replies [text, info notice] the
  // notice went to the bar, so the text is checked and merged; a lone notice would leave nothing
  // to merge with.
  if (timedIsNotice && timed == replies.back()) lastReply = replies.size() >= 2 ? replies[replies.size() - 2] : nullptr;
  bar.merged = !replyRows.empty() && lastReply && lastReply->is<AssistantTextBlock>();
  if (timedIsNotice && options.blockRowKeys) {
    // The notice has no row of its own, so its block points to the row that carries the bar. This
    // must read the last reply's key before that row is moved below.
    std::optional<TurnRowId> noticeKey =
        bar.merged ? replyRows.back().key : std::optional<TurnRowId>(std::string(kConclusionActionsRowKey));
    if (noticeKey) options.blockRowKeys->insert_or_assign(timed.get(), *noticeKey);
  }
  if (bar.merged) {
    // The merged row keeps its block, key and view; just the kind changes, and it stays last.
    TurnRow merged = std::move(replyRows.back());
    replyRows.pop_back();
    merged.kind = TurnRowKind::mergedConclusion;
    for (auto& row : replyRows) plan.rows.push_back(std::move(row));
    plan.rows.push_back(std::move(merged));
  } else {
    for (auto& row : replyRows) plan.rows.push_back(std::move(row));
    plan.rows.push_back(fixedRow(TurnRowKind::conclusionBar, kConclusionActionsRowKey));
  }
  plan.conclusion = std::move(bar);
  return plan;
}

}  // namespace vessa
