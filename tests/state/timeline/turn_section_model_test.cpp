/*
 * Checks how buildTurnRows lays out one turn as a list of rows, with a header for its work and a
 * conclusion for its replies. Section inputs carry the turn and the chosen view, while the options
 * carry state that outlives a build. With a run state the work is spread into keyed rows whose
 * long runs fold and unfold; without one it stays a single column in the plan's workRuns. Tapping
 * a folded run changes that state, and the new rows appear at the next build. The header is
 * finally turned into the text a reader sees by workHeaderFace.
 */
#include "state/timeline/turn_section_model.h"

#include <gtest/gtest.h>

#include "state/work_runs/work_summary_texts.h"
#include "support/english_work_summary.h"
#include "support/work_blocks.h"

namespace vessa {
namespace {

using namespace test;

const WorkSummaryTexts& texts = englishWorkSummaryTexts();

std::string keyText(const std::optional<TurnRowId>& key) {
  // A key is either a plain string for a row that occurs once, such as "work-footer", or a base
  // with an occurrence number, printed like "work:s1#0".
  if (!key) return "-";
  if (const auto* text = std::get_if<std::string>(&*key)) return *text;
  const auto& pair = std::get<TurnRowKey>(*key);
  return pair.base + "#" + std::to_string(pair.occurrence);
}

std::string kindText(TurnRowKind kind) {
  switch (kind) {
    case TurnRowKind::block: return "block";
    case TurnRowKind::promptGap: return "gap";
    case TurnRowKind::workRuns: return "runs";
    case TurnRowKind::collapsedRun: return "collapsed";
    case TurnRowKind::workHeader: return "header";
    case TurnRowKind::workFooter: return "footer";
    case TurnRowKind::conclusionBar: return "bar";
    case TurnRowKind::mergedConclusion: return "merged";
  }
  return "?";
}

// Rows as words: the kind, then the key, or the block id for unkeyed rows.
std::string shown(const std::vector<TurnRow>& rows) {
  std::string text;
  for (const auto& row : rows) {
    if (!text.empty()) text += ' ';
    text += kindText(row.kind);
    if (row.kind == TurnRowKind::block || row.kind == TurnRowKind::mergedConclusion) {
      // Rows built without a run state have no key, so the block's id stands in. Other kinds print
      // their name alone, which keeps this from reading a block they may not have.
      text += "(" + (row.key ? keyText(row.key) : row.block->id) + ")";
    }
  }
  return text;
}

std::shared_ptr<AssistantTextBlock> timedReply(std::string id, std::string text = "done") {
  auto reply = replyBlock(std::move(id), std::move(text));
  reply->createdAt = Instant::fromSecondsSinceEpoch(100);
  return reply;
}

TurnSectionInputs inputsOf(ChatBlocks prompts, ChatBlocks work, ChatBlocks replies,
                           WorkViewMode view = WorkViewMode::all()) {
  TurnSectionInputs inputs;
  inputs.turn = ChatTurn{std::move(prompts), std::move(work), std::move(replies)};
  // The view is set without hasOverride, so it counts as a default that running work may open.
  // Tests that need it kept set the flag themselves.
  inputs.workView = std::move(view);
  return inputs;
}

ChatBlocks shellRun(int count, ToolStatus status = ToolStatus::success) {
  ChatBlocks calls;
  for (int i = 1; i <= count; ++i) calls.push_back(shellCall("s" + std::to_string(i), "make", status));
  return calls;
}

TEST(TurnSectionRows, rows_of_each_turn_shape_come_in_display_order) {
  auto info = noticeBlock("i1");
  auto warning = noticeBlock("w1", NoticeKind::warning);
  struct Case {
    const char* name;
    TurnSectionInputs inputs;
    std::string rows;
  };
  // The gap appears when something follows the prompts, so a lone prompt has none. The header
  // stands below the work column, and an info notice that ends the work becomes the footer. Among
  // the replies an info notice goes into the bar, while a warning keeps a row and, at the end,
  // prevents the merge: the bar then stands alone.
  const Case cases[] = {
      {"prompt only", inputsOf({promptBlock("u1")}, {}, {}), "block(u1)"},
      {"notes only: one plain column, no header or footer",
       inputsOf({promptBlock("u1")}, {noteBlock("n1"), warning, info}, {}, WorkViewMode::collapsed()),
       "block(u1) gap runs"},
      {"collapsed: no work rows, header and footer stay",
       inputsOf({promptBlock("u1")}, {shellCall("s1", "ls"), info}, {}, WorkViewMode::collapsed()),
       "block(u1) gap header footer"},
      {"all: the work column, then its header", inputsOf({}, {shellCall("s1", "ls"), info}, {}),
       "runs header footer"},
      {"a timed final reply merges with the bar", inputsOf({promptBlock("u1")}, {}, {timedReply("a1")}),
       "block(u1) gap merged(a1)"},
      {"an info notice ending the replies is embedded in the bar",
       inputsOf({}, {}, {replyBlock("a1"), noticeBlock("i2")}), "merged(a1)"},
      {"a notice before the last text still merges",
       inputsOf({}, {}, {noticeBlock("i2"), replyBlock("a2")}), "merged(a2)"},
      {"a conclusion after a notice that stands alone gets its own bar",
       inputsOf({}, {}, {noticeBlock("i2", NoticeKind::warning), timedReply("a1"), noticeBlock("w2", NoticeKind::warning)}),
       "block(i2) block(a1) block(w2) bar"},
      {"commentary only: no conclusion, no bar", inputsOf({}, {}, {noteBlock("n1"), noteBlock("n2")}),
       "block(n1) block(n2)"},
  };
  for (const auto& c : cases) {
    auto plan = buildTurnRows(c.inputs, texts);
    EXPECT_EQ(shown(plan.rows), c.rows) << c.name;
    EXPECT_EQ(plan.header.has_value(), c.inputs.turn.hasCollapsibleWork()) << c.name;
  }
}

TEST(TurnSectionRows, times_and_the_worktime_go_only_where_the_turn_says) {
  auto endNotice = noticeBlock("i1");
  for (bool isLast : {false, true}) {
    auto inputs = inputsOf({}, {shellCall("s1", "ls"), endNotice}, {replyBlock("a1"), noticeBlock("i2")});
    inputs.isLast = isLast;
    inputs.worktimeLabel = "12m total";
    auto plan = buildTurnRows(inputs, texts);
    // The rows are runs, header, footer and merged reply, so index 2 is the footer. The assertion
    // on its kind guards the checks after it should that order change.
    const auto& footer = plan.rows[2];
    ASSERT_EQ(footer.kind, TurnRowKind::workFooter);
    EXPECT_EQ(footer.block, endNotice);
    EXPECT_EQ(footer.view.showTimeInfo, isLast);
    EXPECT_EQ(footer.view.sessionTotalText, isLast ? std::optional<std::string>("12m total") : std::nullopt);
    ASSERT_TRUE(plan.conclusion);
    EXPECT_EQ(plan.conclusion->notice->id, "i2");
    EXPECT_EQ(plan.conclusion->noticeShowsTimeInfo, isLast);
    EXPECT_EQ(plan.conclusion->noticeSessionTotal, footer.view.sessionTotalText);
    EXPECT_FALSE(plan.conclusion->time) << "the notice is the bar's meta";
    EXPECT_TRUE(plan.conclusion->merged);
  }

  // The timed text lends the bar its time and hides its own; the others never show one.
  auto early = timedReply("a1", "first");
  auto last = timedReply("a2", "second");
  // Neither text ends in a notice, so the bar takes its time and id from the last one. Its text
  // joins both replies with an empty line between them.
  auto plan = buildTurnRows(inputsOf({}, {}, {early, last}), texts);
  EXPECT_EQ(plan.conclusion->text, "first\n\nsecond");
  EXPECT_EQ(plan.conclusion->blockId, "a2");
  EXPECT_EQ(plan.conclusion->time, last->createdAt);
  EXPECT_TRUE(plan.rows[0].view.suppressTime);
  EXPECT_TRUE(plan.rows[1].view.suppressTime);

  // Without a conclusion the timed reply keeps its own time.
  auto live = timedReply("a3", "streaming");
  // A reply that is still live forms no conclusion. With no bar to show the time, the row must
  // keep it.
  live->isLive = true;
  plan = buildTurnRows(inputsOf({}, {}, {live}), texts);
  EXPECT_FALSE(plan.conclusion);
  EXPECT_FALSE(plan.rows[0].view.suppressTime);

  // A lone info notice as the reply is a row of its own with the time info.
  auto lone = inputsOf({}, {}, {noticeBlock("i3")});
  lone.isLast = true;
  lone.worktimeLabel = "3m";
  plan = buildTurnRows(lone, texts);
  ASSERT_EQ(shown(plan.rows), "block(i3)");
  EXPECT_TRUE(plan.rows[0].view.showTimeInfo);
  EXPECT_EQ(plan.rows[0].view.sessionTotalText, "3m");
}

TEST(TurnSectionRows, keyed_rows_number_repeats_and_record_where_each_block_is) {
  // Two prompts share the id u1 on purpose: the occurrence number is what keeps their row keys
  // apart. The key map goes by block address, so it can still tell the two blocks apart.
  auto prompt = promptBlock("u1");
  auto again = promptBlock("u1");
  auto footer = noticeBlock("i1");
  auto text = replyBlock("a1");
  auto notice = noticeBlock("i2");
  auto call = shellCall("s1", "ls");
  auto inputs = inputsOf({prompt, again}, {call, footer}, {text, notice});
  TurnWorkRunState state;
  BlockRowKeys keys;
  int changes = 0;
  TurnRowsOptions options;
  options.workRunState = &state;
  options.onWorkRunChanged = [&] { ++changes; };
  options.blockRowKeys = &keys;
  auto plan = buildTurnRows(inputs, texts, options);
  // With a run state the call has a row of its own instead of a shared "runs" row. The closing
  // notice i2 has no row, so its entry leads to the merged reply that shows it.
  EXPECT_EQ(shown(plan.rows), "block(user:u1#0) block(user:u1#1) gap block(work:s1#0) header footer merged(final:a1#0)");
  EXPECT_EQ(keyText(keys.at(again.get())), "user:u1#1");
  EXPECT_EQ(keyText(keys.at(call.get())), "work:s1#0");
  EXPECT_EQ(keyText(keys.at(footer.get())), "work-footer");
  EXPECT_EQ(keyText(keys.at(notice.get())), "final:a1#0") << "the merged reply's key";

  // Not merged (the reply before the notice is no text): the bar's key.
  keys.clear();
  buildTurnRows(inputsOf({}, {}, {replyBlock("a1"), noticeBlock("w1", NoticeKind::warning), notice}), texts, options);
  EXPECT_EQ(keyText(keys.at(notice.get())), "conclusion-actions");

  // Without a run state, prompts and replies carry no key and are not recorded.
  keys.clear();
  TurnRowsOptions unkeyed;
  unkeyed.blockRowKeys = &keys;
  plan = buildTurnRows(inputs, texts, unkeyed);
  EXPECT_EQ(shown(plan.rows), "block(u1) block(u1) gap runs header footer merged(a1)");
  EXPECT_FALSE(keys.contains(prompt.get()));
  EXPECT_EQ(keyText(keys.at(footer.get())), "work-footer");
  // Building rows does not report a change; the callback is for changes to the run state.
  EXPECT_EQ(changes, 0);
}

TEST(TurnSectionRows, folded_runs_unfold_through_the_run_state_and_group_with_their_neighbours) {
  ChatBlocks work = {noteBlock("n1"), shellCall("t1", "ls"), noteBlock("n2")};
  // The note n2 ends the group of t1, so the seven calls after it form a group of their own. s1
  // stays visible at its head and s6 and s7 at its end, while s2 to s5 fold into one row.
  for (auto& call : shellRun(7)) work.push_back(call);
  TurnWorkRunState state;
  int changes = 0;
  TurnRowsOptions options;
  options.workRunState = &state;
  options.onWorkRunChanged = [&] { ++changes; };
  auto plan = buildTurnRows(inputsOf({}, work, {}), texts, options);
  std::vector<std::pair<std::string, ToolCardGroupPosition>> positions;
  for (const auto& row : plan.rows) {
    // The header is left out, and a folded run is named "run", as neither stands for a single
    // block.
    if (row.kind == TurnRowKind::workHeader) continue;
    positions.emplace_back(row.kind == TurnRowKind::collapsedRun ? "run" : row.block->id, row.view.groupPosition);
  }
  using P = ToolCardGroupPosition;
  EXPECT_EQ(positions, (std::vector<std::pair<std::string, P>>{{"n1", P::single},
                                                                {"t1", P::single},
                                                                {"n2", P::single},
                                                                {"s1", P::first},
                                                                {"run", P::middle},
                                                                {"s6", P::middle},
                                                                {"s7", P::last}}));
  // Index 4 follows n1, t1, n2 and s1. The reference points into the plan's rows, so it must not
  // be used after `plan` is assigned again below. The key names the run by its first call s1 and
  // the first hidden call s2.
  const auto& run = plan.rows[4];
  ASSERT_EQ(run.kind, TurnRowKind::collapsedRun);
  EXPECT_EQ(keyText(run.key), "collapsed:s1:s2#0");
  EXPECT_EQ(run.hiddenBlocks.size(), 4u);
  run.onTap();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(state.expandedRunIds().contains("s1"));
  // The tap altered the state and not the finished plan, so a new build is needed. Ten blocks and
  // the header make 11 rows.
  plan = buildTurnRows(inputsOf({}, work, {}), texts, options);
  EXPECT_EQ(plan.rows.size(), 11u) << "every call is a row once unfolded, then the header";
}

TEST(TurnSectionRows, the_last_visible_row_is_the_tail_block_or_the_end_of_a_waiting_turn) {
  ChatBlocks work = {shellCall("s1", "ls"), shellCall("s2", "ls"), noteBlock("n1")};
  struct Case {
    const char* name;
    bool isLast;
    ChatBlocks replies;
    std::optional<std::string> tail;
    std::vector<std::string> lastVisible;
  };
  // A tail id decides by itself: s1 is marked although s2 and n1 come after it, and it works in a
  // finished turn too. Without one, the last work row is marked just in the newest turn that still
  // waits for a reply.
  const Case cases[] = {
      {"newest turn, no reply yet", true, {}, std::nullopt, {"n1"}},
      {"newest turn with a reply", true, {replyBlock("a1")}, std::nullopt, {}},
      {"an older turn", false, {}, std::nullopt, {}},
      {"a tail id picks its row", true, {}, "s1", {"s1"}},
      {"a tail id in a finished turn", false, {replyBlock("a1")}, "s2", {"s2"}},
  };
  for (const auto& c : cases) {
    auto inputs = inputsOf({}, work, c.replies);
    inputs.isLast = c.isLast;
    inputs.tailBlockId = c.tail;
    TurnWorkRunState state;
    TurnRowsOptions options;
    // The run state gives each block a row of its own; in a single work column there would be no
    // row per block to mark.
    options.workRunState = &state;
    options.onWorkRunChanged = [] {};
    std::vector<std::string> marked;
    for (const auto& row : buildTurnRows(inputs, texts, options).rows) {
      if (row.view.isLastVisible) marked.push_back(row.block->id);
    }
    EXPECT_EQ(marked, c.lastVisible) << c.name;
  }
}

TEST(TurnSectionRows, the_view_resolves_from_the_section_or_the_callers_facts) {
  auto running = shellCall("s1", "sleep 9", ToolStatus::running);
  std::vector<WorkViewMode> reported;
  TurnRowsOptions options;
  options.onResolvedView = [&](const WorkViewMode& view) { reported.push_back(view); };

  auto inputs = inputsOf({}, {running}, {}, WorkViewMode::collapsed());
  auto plan = buildTurnRows(inputs, texts, options);
  EXPECT_EQ(plan.resolvedView, WorkViewMode::all()) << "live work opens a turn the user did not set";
  EXPECT_EQ(shown(plan.rows), "runs header");

  // The same collapsed view now counts as the user's choice, so running work no longer opens it.
  inputs.hasOverride = true;
  EXPECT_EQ(buildTurnRows(inputs, texts, options).resolvedView, WorkViewMode::collapsed());

  inputs.hasOverride = false;
  // Replaces what the section would find by itself: the call is still running, but with liveWork
  // false the collapsed default stays.
  options.liveWork = false;
  EXPECT_EQ(buildTurnRows(inputs, texts, options).resolvedView, WorkViewMode::collapsed()) << "the caller's facts win";

  // The value has to be reset, or it would still keep the view closed and the frozen view would
  // prove nothing. The section now asks for "all" with live work, and the frozen collapsed view
  // wins over both.
  options.liveWork.reset();
  options.frozenView = WorkViewMode::collapsed();
  inputs.workView = WorkViewMode::all();
  plan = buildTurnRows(inputs, texts, options);
  EXPECT_EQ(plan.resolvedView, WorkViewMode::collapsed()) << "a frozen view is explicit";
  ASSERT_FALSE(plan.workRuns);
  // One report for each of the four builds made with these options.
  EXPECT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported.back(), WorkViewMode::collapsed());

  // Not the segment's tail: no header; the summary counts the whole segment.
  auto middle = inputsOf({}, {shellCall("s2", "ls")}, {}, WorkViewMode::all());
  middle.isSegmentTail = false;
  EXPECT_EQ(shown(buildTurnRows(middle, texts).rows), "runs");
  middle.isSegmentTail = true;
  // The turn itself holds one command. The summary counts s0, e1 and s2 from the segment, hence
  // one edit and two commands.
  middle.segmentWork = ChatBlocks{shellCall("s0", "ls"), toolCall("e1", ToolKind::fileEdit), shellCall("s2", "ls")};
  EXPECT_EQ(buildTurnRows(middle, texts).header->summary.text, "1 edit · 2 commands");
}

TEST(TurnSectionRows, a_filter_keeps_its_category_and_running_questions_and_says_what_it_hides) {
  auto edit = toolCall("e1", ToolKind::fileEdit, "Edit");
  auto question = toolCall("q1", ToolKind::question, "AskUserQuestion", "", ToolStatus::running);
  struct Case {
    const char* name;
    WorkViewMode view;
    ChatBlocks extra;
    std::string rows;
    std::optional<std::string> status;
    bool primary;
  };
  // The status counts hidden calls that are running, with singular and plural wording, and is
  // absent when that count is 0, whether the calls have finished or are shown. A running question
  // comes first: s9 is hidden and running too, yet the text speaks of the question and is marked
  // primary.
  const Case cases[] = {
      {"one running hidden call", WorkViewMode::solo("edit"), shellRun(1, ToolStatus::running), "e1",
       "1 hidden item running", false},
      {"three running hidden calls", WorkViewMode::solo("edit"), shellRun(3, ToolStatus::running), "e1",
       "3 hidden items running", false},
      {"nothing running hidden", WorkViewMode::solo("edit"), shellRun(2), "e1", std::nullopt, false},
      {"a question passes the filter", WorkViewMode::solo("edit"), {question, shellCall("s9", "x", ToolStatus::running)},
       "e1 q1", "Filter paused for a question", true},
      {"all shows no status", WorkViewMode::all(), shellRun(2, ToolStatus::running), "e1 s1 s2", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ChatBlocks work = {edit};
    work.insert(work.end(), c.extra.begin(), c.extra.end());
    auto inputs = inputsOf({}, work, {}, c.view);
    // Marks the filter as the user's choice, since most of these cases contain running work.
    inputs.hasOverride = true;
    auto plan = buildTurnRows(inputs, texts);
    std::string ids;
    for (const auto& block : plan.workRuns->blocks) ids += (ids.empty() ? "" : " ") + block->id;
    EXPECT_EQ(ids, c.rows) << c.name;
    // An assertion and not an expectation, because the header is dereferenced on the next line.
    ASSERT_TRUE(plan.header) << c.name;
    auto face = workHeaderFace(*plan.header, false, false);
    EXPECT_EQ(face.statusText, c.status) << c.name;
    EXPECT_EQ(face.statusIsPrimary, c.primary) << c.name;
  }

  // Collapsed while calls run (explicitly, so live work does not open it): no status line.
  auto collapsed = inputsOf({}, {edit, shellCall("s1", "x", ToolStatus::running)}, {}, WorkViewMode::collapsed());
  collapsed.hasOverride = true;
  EXPECT_FALSE(workHeaderFace(*buildTurnRows(collapsed, texts).header, false, false).statusText);
}

}  // namespace
}  // namespace vessa
