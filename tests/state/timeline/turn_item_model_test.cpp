/*
 * Checks how planTurnItem decides what one turn shows: its view mode, the key that mode is stored
 * under, its worktime label and its tail block. The facts passed in hold plain pointers to the
 * turn, the overrides and the reading snapshot, so those objects must outlive the call. Planning
 * also writes to the snapshot, which makes the order of calls matter while the reader is scrolled
 * back. The finished plan and the callbacks of a context then become the inputs of a turn section,
 * for a single turn or for the turns of a prompt segment.
 */
#include "state/timeline/turn_item_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/work_blocks.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using test::noticeBlock;
using test::promptBlock;
using test::replyBlock;
using test::shellCall;
using test::toolCall;

const WorkSummaryTexts texts = workSummaryTextsOf(*test::english);

std::string modeText(const WorkViewMode& mode) {
  // There is no default label, so compilers that check enum switches can point out a new kind. The
  // "?" below serves a value outside the enum.
  switch (mode.kind()) {
    case WorkViewKind::all: return "all";
    case WorkViewKind::collapsed: return "collapsed";
    case WorkViewKind::solo: return "solo:" + *mode.soloCategory();
    case WorkViewKind::preferred: {
      std::string text = "preferred";
      for (const auto& id : mode.categories()) text += ":" + id;
      return text;
    }
  }
  return "?";
}

std::shared_ptr<ToolCallBlock> question(std::string id, ToolStatus status) {
  return toolCall(std::move(id), ToolKind::question, "AskUserQuestion", "Which?", status);
}

TEST(BubbleReplyHeights, follow_the_viewport_with_a_floor_and_a_stored_choice) {
  struct Case {
    double viewport;
    std::optional<double> stored;
    double reply;
    double max;
  };
  // The maxima fit the viewport less 180, with 96 as the floor: 430 gives 250, while 250 would
  // give 70 and is raised. Replies without a stored choice stay between 200 and 320 here, and a
  // stored 500 goes beyond that.
  const Case cases[] = {
      {250, std::nullopt, 200, 96},  // too small a viewport still allows 96
      {430, std::nullopt, 200, 250},
      {600, std::nullopt, 240, 420},
      {1000, std::nullopt, 320, 820},
      {1000, 500, 500, 820},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewport);
    EXPECT_EQ(bubbleReplyHeights(c.viewport, c.stored), (BubbleReplyHeights{c.reply, c.max}));
  }
}

TEST(TurnItemWorktime, shows_the_total_only_beyond_a_minute_over_the_agents_own) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  struct Case {
    std::optional<SessionWorktime> worktime;
    std::optional<std::string> label;
  };
  // The first duration is the agent's own time, the second the total. 160 against 100 is exactly a
  // minute more and shows nothing; one microsecond further shows the total, cut to whole minutes:
  // 160 seconds read "2m".
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {SessionWorktime{seconds(100), seconds(160)}, std::nullopt},
      {SessionWorktime{seconds(100), seconds(160) + microseconds(1)}, "2m"},
      {SessionWorktime{seconds(600), seconds(3900)}, "1h 5m"},
  };
  for (const auto& c : cases) EXPECT_EQ(worktimeLabelOf(c.worktime), c.label);

  ChatTurn turn{{promptBlock("p1")}, {shellCall("s1", "make")}, {replyBlock("r1")}};
  WorkViewOverrides none;
  TurnItemFacts facts;
  facts.turn = &turn;
  facts.overrides = &none;
  // The totals lie ten minutes apart, well over the limit, so isLast alone decides below.
  facts.worktime = SessionWorktime{seconds(0), seconds(600)};
  facts.isLast = false;
  EXPECT_EQ(planTurnItem(facts, texts).worktimeLabel, std::nullopt) << "only the newest turn shows worktime";
  facts.isLast = true;
  EXPECT_EQ(planTurnItem(facts, texts).worktimeLabel, "10m");
}

// The reader scrolls back while the agent works: views stay as they were
// when reading began, except that a running question opens its work.
TEST(TurnItemReadingFreeze, keeps_the_view_from_when_reading_began) {
  ChatTurn running{{promptBlock("p1")}, {shellCall("s1", "make", ToolStatus::running)}, {}};
  ChatTurn finished{{promptBlock("p1")}, {shellCall("s1", "make")}, {replyBlock("r1")}};
  ChatTurn asking{{promptBlock("p1")}, {shellCall("s1", "make"), question("q1", ToolStatus::running)}, {replyBlock("r1")}};
  struct Step {
    const ChatTurn* turn;
    bool following;
    std::optional<WorkViewMode> override;
    std::string mode;
    bool frozen;
    std::string snapshot;  // the entry for "p1" afterwards, "-" for none
  };
  // The steps share one snapshot and depend on their order. The second stores "all" when following
  // stops, and the third keeps it although the turn has finished. Following again applies the
  // rules but leaves the entry in place. An override wins over the freeze without touching the
  // entry, so the last step still finds "all".
  const Step steps[] = {
      {&running, true, std::nullopt, "all", false, "-"},
      {&running, false, std::nullopt, "all", true, "all"},
      // Finished while read: the rules would fold it, the freeze does not.
      {&finished, false, std::nullopt, "all", true, "all"},
      {&finished, true, std::nullopt, "collapsed", false, "all"},
      {&finished, false, WorkViewMode::solo("command"), "solo:command", false, "all"},
      {&asking, false, std::nullopt, "all", true, "all"},
  };
  ReadingViewSnapshot snapshot;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE(i);
    WorkViewOverrides overrides;
    if (step.override) overrides.emplace("p1", *step.override);
    TurnItemFacts facts;
    facts.turn = step.turn;
    facts.isLast = true;
    facts.overrides = &overrides;
    facts.readingSnapshot = &snapshot;
    facts.following = step.following;
    auto plan = planTurnItem(facts, texts);
    EXPECT_EQ(modeText(plan.mode), step.mode);
    EXPECT_EQ(plan.frozen, step.frozen);
    EXPECT_EQ(plan.hasOverride, step.override.has_value());
    auto entry = snapshot.find("p1");
    EXPECT_EQ(entry == snapshot.end() ? "-" : modeText(entry->second), step.snapshot);
  }

  // A frozen collapsed view opens for a question that starts running.
  ReadingViewSnapshot folded{{"p1", WorkViewMode::collapsed()}};
  ChatTurn askingNow{{promptBlock("p1")}, {question("q1", ToolStatus::running)}, {}};
  WorkViewOverrides none;
  TurnItemFacts facts;
  facts.turn = &askingNow;
  facts.overrides = &none;
  facts.readingSnapshot = &folded;
  facts.following = false;
  EXPECT_EQ(modeText(planTurnItem(facts, texts).mode), "all");
  EXPECT_EQ(modeText(folded.at("p1")), "all");
}

TEST(TurnItemViewKey, a_segment_keeps_the_choice_under_its_head) {
  ChatTurn first{{promptBlock("p1")}, {shellCall("s1", "make")}, {}};
  // Without a prompt this turn is keyed by its first work block, s2, but it belongs to the segment
  // headed by p1. Its view is read and stored under p1, so one choice covers the whole segment.
  ChatTurn second{{}, {shellCall("s2", "test")}, {replyBlock("r2")}};
  auto segments = groupTurnSegments({first, second});
  WorkViewOverrides overrides{{"p1", WorkViewMode::all()}};
  TurnItemFacts facts;
  facts.turn = &second;
  facts.segment = segments.at("s2");
  facts.overrides = &overrides;
  auto plan = planTurnItem(facts, texts);
  EXPECT_EQ(plan.key, "s2");
  EXPECT_EQ(plan.viewKey, "p1");
  EXPECT_TRUE(plan.hasOverride);
  EXPECT_EQ(plan.topGap < planTurnItem({.turn = &first, .overrides = &overrides}, texts).topGap, true)
      << "less space above a turn without prompts";

  std::vector<std::pair<std::string, std::string>> set;
  TurnItemContext context;
  context.onSetTurnView = [&](const std::string& key, const WorkViewMode& mode) { set.emplace_back(key, modeText(mode)); };
  auto inputs = turnItemSectionInputs(second, false, facts, plan, context);
  // The plan is in mode "all", so the toggle asks for collapsed. The callbacks report under the
  // view key p1, not under s2.
  inputs.onToggleWork();
  inputs.onCategoryTap("command");
  inputs.onExpandAll();
  EXPECT_EQ(set, (std::vector<std::pair<std::string, std::string>>{
                     {"p1", "collapsed"}, {"p1", "solo:command"}, {"p1", "all"}}));
  EXPECT_EQ(inputs.segmentWork->size(), 2u);
  EXPECT_TRUE(inputs.isSegmentTail);
}

// The newest turn without replies marks where its filtered work ends.
TEST(TurnItemTailBlock, is_the_last_block_the_filter_shows) {
  auto notice = noticeBlock("n1");
  struct Case {
    std::string name;
    ChatBlocks work;
    ChatBlocks replies;
    std::optional<WorkViewMode> override;
    std::optional<std::string> tail;
  };
  // In the first case e1 is hidden and the notice does not count, which leaves s2 although two
  // blocks follow s1 and one follows s2. In the second, q1 stays visible while it runs and e1
  // after it is hidden. Without a filter, or once a reply exists, there is no tail.
  const Case cases[] = {
      {"filtered to commands, an info notice skipped",
       {shellCall("s1", "make"), toolCall("e1", ToolKind::fileEdit, "Edit"), shellCall("s2", "test"), notice},
       {}, WorkViewMode::solo("command"), "s2"},
      {"a running question escapes the filter",
       {shellCall("s1", "make"), question("q1", ToolStatus::running), toolCall("e1", ToolKind::fileEdit, "Edit")},
       {}, WorkViewMode::solo("command"), "q1"},
      {"no filter", {shellCall("s1", "make")}, {}, WorkViewMode::all(), std::nullopt},
      {"replies came", {shellCall("s1", "make")}, {replyBlock("r1")}, WorkViewMode::solo("command"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatTurn turn{{promptBlock("p1")}, c.work, c.replies};
    auto segments = groupTurnSegments({turn});
    WorkViewOverrides overrides;
    if (c.override) overrides.emplace("p1", *c.override);
    TurnItemFacts facts;
    facts.turn = &turn;
    facts.isLast = true;
    facts.segment = segments.at("p1");
    facts.overrides = &overrides;
    EXPECT_EQ(planTurnItem(facts, texts).tailBlockId, c.tail);
  }
}

TEST(SegmentTurnBodies, leave_the_prompts_to_the_bubble) {
  PromptSegment promptOnly{{ChatTurn{{promptBlock("p1")}, {}, {}}}};
  // With the prompts taken out nothing is left, so there is no body, whereas segmentPromptTurn
  // returns the prompts on their own.
  EXPECT_EQ(segmentTurnBody(promptOnly, 0), std::nullopt);
  EXPECT_FALSE(promptOnly.hasReplyContent());
  ASSERT_TRUE(segmentPromptTurn(promptOnly));
  EXPECT_EQ(segmentPromptTurn(promptOnly)->userBlocks.size(), 1u);

  PromptSegment answered{{ChatTurn{{promptBlock("p1")}, {shellCall("s1", "make")}, {}},
                          ChatTurn{{}, {}, {replyBlock("r2")}}}};
  auto first = segmentTurnBody(answered, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->userBlocks.empty());
  // Removing the prompts changes the turn's key from p1 to s1, the first block left. Overrides for
  // the body are looked up under this new key.
  EXPECT_EQ(turnKey(*first), "s1");
  EXPECT_EQ(turnKey(*segmentTurnBody(answered, 1)), "r2");
  EXPECT_EQ(segmentTurnBody(answered, 2), std::nullopt);

  // The overlay starts from the timeline's choices for the reply's turns
  // only, and keeps its own.
  WorkViewOverrides timeline{{"s1", WorkViewMode::all()}, {"elsewhere", WorkViewMode::all()}};
  auto local = segmentReplyOverrides(answered, timeline);
  EXPECT_EQ(local, (WorkViewOverrides{{"s1", WorkViewMode::all()}}));

  ReadingViewSnapshot snapshot;
  TurnItemFacts shared;
  // The `true` reaches the segment's last turn alone; the turn before it gets isLast = false.
  auto items = segmentTurnItems(answered, true, local, snapshot, shared, {}, texts);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].inputs.isLast);
  EXPECT_TRUE(items[1].inputs.isLast);
  EXPECT_TRUE(items[0].plan.hasOverride);
}

}  // namespace
}  // namespace vessa
