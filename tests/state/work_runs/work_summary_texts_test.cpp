/*
 * Checks how blocks of work are grouped into categories, worded, filtered and gathered per
 * segment. A summary built from the blocks comes first; view modes are resolved against its
 * categories, a filter is made from the mode, and the filter decides which blocks count as hidden.
 * The tests feed hand-made blocks through these steps and share one set of English texts.
 */
#include "state/work_runs/work_summary_texts.h"

#include <gtest/gtest.h>

#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_summary.h"
#include "support/english_work_summary.h"
#include "support/work_blocks.h"

namespace vessa {
namespace {

using namespace test;

const WorkSummaryTexts& texts = englishWorkSummaryTexts();

// Reduces a summary to its category ids, in the summary's own order, so one comparison covers both
// presence and order.
std::vector<std::string> idsOf(const WorkSummary& summary) {
  std::vector<std::string> ids;
  for (const auto& category : summary.categories) ids.push_back(category.id);
  return ids;
}

// A question still waiting for its answer; filters treat it differently from a finished one.
std::shared_ptr<ToolCallBlock> runningQuestion(std::string id) {
  return toolCall(std::move(id), ToolKind::question, "AskUserQuestion", "Which?", ToolStatus::running);
}

// One call of each kind, listed against the summary's order.
ChatBlocks oneOfEachKind() {
  // The exact reverse of the expected order, so a summary that merely kept the order of its input
  // would fail. The thinking block at the end adds no category.
  return {
      noteBlock("note"),
      toolCall("other", ToolKind::other, "Frobnicate"),
      toolCall("wake", ToolKind::wakeup),
      toolCall("att", ToolKind::attachment),
      toolCall("skill", ToolKind::skill),
      toolCall("mcp", ToolKind::mcp, "mcp__db__query"),
      toolCall("q", ToolKind::question),
      toolCall("plan", ToolKind::plan),
      toolCall("fetch", ToolKind::webFetch),
      toolCall("web", ToolKind::webSearch),
      toolCall("todo", ToolKind::todo),
      toolCall("sub", ToolKind::subagent, "Task"),
      toolCall("grep", ToolKind::fileSearch),
      toolCall("read", ToolKind::fileRead),
      shellCall("sh", "ls"),
      toolCall("edit", ToolKind::fileEdit),
      thinkingBlock("k"),
  };
}

TEST(BuildWorkSummary, lists_categories_in_fixed_order_with_the_catalogues_words) {
  const WorkSummary summary = buildWorkSummary(texts, oneOfEachKind());

  EXPECT_EQ(idsOf(summary), (std::vector<std::string>{"edit", "command", "read", "search", "agent", "todo",
                                                      "webSearch", "webFetch", "plan", "question", "mcp/db", "skill",
                                                      "attachment", "wakeup", "other/Frobnicate", "note"}));
  EXPECT_EQ(summary.text,
            "1 edit \u00b7 1 command \u00b7 1 read \u00b7 1 search \u00b7 1 agent \u00b7 1 todo \u00b7 1 web search \u00b7 "
            "1 web fetch \u00b7 1 plan \u00b7 1 question \u00b7 1 db \u00b7 1 skill \u00b7 1 attachment \u00b7 "
            "1 wakeup \u00b7 1 Frobnicate \u00b7 1 note");
  for (const auto& category : summary.categories) {
    EXPECT_EQ(category.count, 1) << category.id;
    int matched = 0;
    // The blocks are built anew here, so a category has to recognise its block by content and not
    // by identity.
    for (const auto& block : oneOfEachKind()) matched += category.matches(*block) ? 1 : 0;
    EXPECT_EQ(matched, 1) << category.id << " counts exactly its own block";
  }
  // The noun is plural although each count is one; a server's name stays as it is.
  const std::pair<std::string, std::string> nouns[] = {
      {"edit", "edits"}, {"webSearch", "web searches"}, {"mcp/db", "db"}, {"note", "notes"}};
  for (const auto& [id, noun] : nouns) EXPECT_EQ(summary.byId(id)->noun, noun);
  // An unknown id and no id both give a null pointer, so callers must check before using the
  // result.
  EXPECT_EQ(summary.byId("missing"), nullptr);
  EXPECT_EQ(summary.byId(std::nullopt), nullptr);
}

// A shell command that launches an agent leaves the command count: of five commands, s2 and s4
// become agents and three remain.
TEST(BuildWorkSummary, agent_dispatches_count_as_agents_and_mcp_calls_group_by_server) {
  const ChatBlocks work = {
      shellCall("s1", "ls"),           shellCall("s2", "codex exec 'fix it'"), shellCall("s3", "make"),
      shellCall("s4", "claude -p hi"), shellCall("s5", "git status"),
      toolCall("m1", ToolKind::mcp, "mcp__srv__x"), toolCall("m2", ToolKind::mcp, "mcp__srv__x"),
  };
  const WorkSummary summary = buildWorkSummary(texts, work);

  EXPECT_EQ(summary.text, "3 commands \u00b7 2 agents \u00b7 2 srv");
  EXPECT_EQ(summary.byId("command")->count, 3);
  EXPECT_EQ(summary.byId("agent")->count, 2);
  EXPECT_TRUE(summary.byId("agent")->matches(*work[1]));
  // A block belongs to one category only; otherwise it would be counted twice and would show under
  // both filters.
  EXPECT_FALSE(summary.byId("command")->matches(*work[1]));
  const WorkSummaryCategory* mcp = summary.byId("mcp/srv");
  ASSERT_NE(mcp, nullptr);
  // The label carries the count, while the noun below is the bare server name.
  EXPECT_EQ(mcp->label, "2 srv");
  EXPECT_EQ(mcp->noun, "srv");
}

TEST(BuildWorkSummary, work_without_categories_reads_as_steps) {
  EXPECT_EQ(buildWorkSummary(texts, {}), WorkSummary{});
  // Neither thinking nor notices form a category, but each still counts as a step, which makes
  // three.
  const WorkSummary thinking = buildWorkSummary(texts, {thinkingBlock("k1"), thinkingBlock("k2"), noticeBlock("n")});
  EXPECT_TRUE(thinking.categories.empty());
  EXPECT_EQ(thinking.text, "3 steps");
  EXPECT_EQ(buildWorkSummary(texts, {thinkingBlock("k1")}).text, "1 step");
}

// For the server key, a name starting with mcp__ gives the part up to the next double underscore;
// otherwise the title counts, up to its colon if it has one. The other key is the tool name
// untrimmed, or "other" when the name is blank.
TEST(WorkGroupKeys, name_the_mcp_server_or_title_and_the_other_tool) {
  const struct {
    std::string toolName;
    std::string title;
    std::string mcp;
    std::string other;
  } cases[] = {
      {"mcp__srv__x", "", "srv", "mcp__srv__x"},
      {"mcp__a__b__c", "", "a", "mcp__a__b__c"},
      {"mcp__solo", "", "solo", "mcp__solo"},
      {"github_list", "github: list issues", "github", "github_list"},
      {"lookup", "plain title", "plain title", "lookup"},
      {" Frob ", "", "", " Frob "},
      {"  ", "", "", "other"},
  };
  for (const auto& row : cases) {
    const auto call = toolCall("t", ToolKind::mcp, row.toolName, row.title);
    EXPECT_EQ(mcpGroupKey(*call), row.mcp) << row.toolName;
    EXPECT_EQ(otherGroupKey(*call), row.other) << row.toolName;
  }
  // An empty tool name still needs a group, so the fallback word takes the name's place in the id.
  const WorkSummary blank = buildWorkSummary(texts, {toolCall("t", ToolKind::other, "")});
  EXPECT_EQ(idsOf(blank), std::vector<std::string>{"other/other"});
}

// Each row states the stored mode, the conditions around it and the mode that results.
TEST(ResolveWorkView, applies_live_work_always_shown_ids_and_the_summarys_categories) {
  const WorkSummary summary =
      buildWorkSummary(texts, {toolCall("e", ToolKind::fileEdit), shellCall("s", "ls"), noteBlock("n")});
  const auto collapsed = WorkViewMode::collapsed();
  const auto all = WorkViewMode::all();
  const auto preferred = WorkViewMode::preferred({"command", "edit"});
  const struct {
    // Applies only while no view was chosen explicitly and the work is not live; ids without a
    // category in the summary are dropped.
    std::set<std::string> alwaysShow;
    // True when the mode was chosen for this work; it then wins over both live work and the
    // always-shown ids.
    bool explicitView;
    bool live;
    WorkViewMode mode;
    WorkViewMode expected;
  } cases[] = {
      {{}, false, true, collapsed, all},
      {{}, true, true, collapsed, collapsed},
      {{"edit", "note", "plan"}, false, false, collapsed, WorkViewMode::preferred({"note", "edit"})},
      {{"edit"}, true, false, collapsed, collapsed},
      {{"plan", "todo"}, false, false, collapsed, collapsed},
      {{}, false, false, WorkViewMode::solo("read"), collapsed},
      {{}, false, false, WorkViewMode::solo("edit"), WorkViewMode::solo("edit")},
      {{}, true, false, WorkViewMode::preferred({"plan", "todo"}), collapsed},
      {{}, true, false, WorkViewMode::preferred({"edit", "plan"}), WorkViewMode::preferred({"edit"})},
      {{}, true, false, preferred, preferred},
  };
  // A mode is also cut down to the categories present. Preferring edit and plan here leaves edit,
  // since there is no plan; when nothing is left, as with solo read, the view collapses.
  for (const auto& row : cases) {
    EXPECT_EQ(resolveWorkView(row.alwaysShow, row.explicitView, row.live, summary, row.mode), row.expected)
        << "explicit " << row.explicitView << " live " << row.live << " always " << row.alwaysShow.size();
  }
}

TEST(WorkFilterForMode, is_none_one_category_or_their_union) {
  const ChatBlocks work = {toolCall("e", ToolKind::fileEdit), shellCall("s1", "ls"), shellCall("s2", "pwd"),
                           toolCall("r", ToolKind::fileRead)};
  const WorkSummary summary = buildWorkSummary(texts, work);

  // No filter comes back when all is shown, when all is collapsed, or when the wanted category
  // does not occur in this work.
  EXPECT_FALSE(workFilterForMode(summary, WorkViewMode::all()));
  EXPECT_FALSE(workFilterForMode(summary, WorkViewMode::collapsed()));
  EXPECT_FALSE(workFilterForMode(summary, WorkViewMode::solo("plan")));
  EXPECT_EQ(workFilterForMode(summary, WorkViewMode::solo("command")), *summary.byId("command"));

  const auto combined = workFilterForMode(summary, WorkViewMode::preferred({"edit", "command"}));
  ASSERT_TRUE(combined);
  // A union is no single category, so it has neither id nor label; its count is the sum, one edit
  // and two commands.
  EXPECT_EQ(combined->id, "");
  EXPECT_EQ(combined->label, "");
  EXPECT_EQ(combined->count, 3);
  std::vector<bool> accepted;
  for (const auto& block : work) accepted.push_back(combined->matches(*block));
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false}));
}

TEST(FilteredWork, a_running_question_escapes_the_filter_and_is_not_counted_hidden) {
  const ChatBlocks work = {
      toolCall("e", ToolKind::fileEdit),
      runningQuestion("q"),
      toolCall("done-q", ToolKind::question),
      shellCall("s", "sleep 9", ToolStatus::running),
      noticeBlock("info"),
      noticeBlock("warn", NoticeKind::warning),
  };
  const WorkSummary summary = buildWorkSummary(texts, work);
  const auto filter = workFilterForMode(summary, WorkViewMode::solo("edit"));
  ASSERT_TRUE(filter);

  // Only the question still running escapes. The finished one stays hidden like other work.
  const auto escapees = questionEscapees(work, filter);
  EXPECT_EQ(escapees, std::set<std::string>{"q"});
  // The first number is all hidden items, the second those among them still running. The escaped
  // question is in neither, because it remains visible.
  EXPECT_EQ(hiddenWorkSummary(work, filter, escapees), (HiddenWorkSummary{3, 1}))
      << "the answered question, the running command and the warning; never the info notice";

  const auto questions = workFilterForMode(summary, WorkViewMode::solo("question"));
  EXPECT_TRUE(questionEscapees(work, questions).empty()) << "a question the filter shows needs no escape";
  EXPECT_TRUE(questionEscapees(work, std::nullopt).empty());
  // Without a filter nothing is hidden, so both counts stay at their defaults.
  EXPECT_EQ(hiddenWorkSummary(work, std::nullopt, {}), HiddenWorkSummary{});
}

TEST(WorkViewOnCategoryTap, solos_a_category_and_a_second_tap_collapses) {
  const auto once = workViewOnCategoryTap(WorkViewMode::all(), "edit");
  EXPECT_EQ(once, WorkViewMode::solo("edit"));
  EXPECT_EQ(workViewOnCategoryTap(once, "edit"), WorkViewMode::collapsed());
  EXPECT_EQ(workViewOnCategoryTap(once, "read"), WorkViewMode::solo("read"));
  // A preferred view of the same single category is not a solo, so the tap narrows to it instead
  // of collapsing.
  EXPECT_EQ(workViewOnCategoryTap(WorkViewMode::preferred({"edit"}), "edit"), WorkViewMode::solo("edit"));
}

TEST(SegmentWorkFacts, are_computed_once_per_segment_from_all_its_work) {
  // A turn without a prompt continues the segment before it, so the first two turns form one
  // segment and the third another. Facts are looked up by the id of the segment's prompt.
  const std::vector<ChatTurn> turns = {
      {{promptBlock("A")}, {toolCall("A1", ToolKind::fileEdit)}, {}},
      {{}, {shellCall("B", "codex exec go")}, {replyBlock("B2")}},
      {{promptBlock("C")}, {runningQuestion("C1")}, {}},
  };
  const auto segments = groupTurnSegments(turns);

  const auto finished = buildSegmentWorkFacts(segments, texts);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_FALSE(finished.at("A").live);
  EXPECT_FALSE(finished.at("A").runningQuestion);
  // The edit comes from the first turn and the agent from the second, which shows that the summary
  // spans the whole segment.
  EXPECT_EQ(finished.at("A").summary.text, "1 edit \u00b7 1 agent");
  EXPECT_TRUE(finished.at("C").live) << "a running call is live work";
  EXPECT_TRUE(finished.at("C").runningQuestion);

  // Reports running for every call it is asked about. None of segment A's own blocks is running,
  // so this lookup alone turns it live.
  const SpawnedWorkLookup childRuns = [](const ToolCallBlock&) { return SpawnedWork{.status = "running"}; };
  EXPECT_TRUE(buildSegmentWorkFacts(segments, texts, childRuns).at("A").live)
      << "the agent it started still works";
}

}  // namespace
}  // namespace vessa
