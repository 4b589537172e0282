/*
 * Covers the items a timeline shows for an agent at work before the transcript has them: the
 * assumed thinking after a send, the adjusted live activity, question cards and live text cards.
 * The functions are pure and get the time and the transcript's signature as arguments. The assumed
 * thinking feeds both the presence and the activity, so the tests pass the same flag and send time
 * to each. Keys and signatures are compared as whole strings.
 */
#include "state/agent_presence/live_agent_items.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/timeline/timeline_items.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const Instant sent = Instant::fromSecondsSinceEpoch(1'800'000'000);

Instant after(Duration elapsed) { return Instant::fromMicrosecondsSinceEpoch(sent.microsecondsSinceEpoch() + elapsed.count()); }

AgentPresence presenceOf(AgentPresenceKind kind) {
  AgentPresence presence;
  presence.presenceKind = kind;
  // The label is set so that a test can see it cleared when the presence is replaced and kept when
  // it is not.
  presence.activityLabel = "Reading files";
  return presence;
}

AgentPromptMenu menuOf(std::optional<std::string> question, std::vector<std::string> labels,
                       std::optional<std::string> requestId = std::nullopt) {
  AgentPromptMenu menu;
  menu.question = std::move(question);
  // Options are numbered from 0 in the order of the labels.
  for (std::size_t i = 0; i < labels.size(); ++i) menu.options.push_back({static_cast<int>(i), labels[i]});
  menu.hookRequestId = std::move(requestId);
  return menu;
}

// The signature stored at the send is compared with the current one: "b1:40" against "b2:12" means
// that the transcript moved, which ends the assumption after 3 s already. Otherwise it holds up to
// and including 90 s and ends one microsecond later.
TEST(OptimisticThinkingTest, an_idle_agent_works_from_the_send_until_the_transcript_moves_or_90_s) {
  struct Case {
    const char* what;
    Duration sinceSend;
    const char* dataSig;
    bool optimistic;
  } cases[] = {
      {"right after the send", seconds(0), "b1:40", true},
      {"at 90 s", seconds(90), "b1:40", true},
      {"just past 90 s", seconds(90) + microseconds(1), "b1:40", false},
      {"the transcript moved", seconds(3), "b2:12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool optimistic = isOptimisticThinking(sent, std::string("b1:40"), c.dataSig, after(c.sinceSend));
    EXPECT_EQ(optimistic, c.optimistic);
    const auto shown = timelineAgentPresence(presenceOf(AgentPresenceKind::idle), optimistic, sent);
    EXPECT_EQ(shown.presenceKind, c.optimistic ? AgentPresenceKind::working : AgentPresenceKind::idle);
    if (c.optimistic) {
      // The replacement counts from the send, and it drops the old label, which belonged to the
      // time before it.
      EXPECT_EQ(shown.activeSince, sent);
      EXPECT_EQ(shown.activityLabel, std::nullopt);
      EXPECT_FALSE(shown.fromLiveTurn);
    }
  }
  EXPECT_FALSE(isOptimisticThinking(std::nullopt, std::nullopt, "0", sent)) << "no send, no pulse";
}

TEST(OptimisticThinkingTest, only_an_idle_presence_is_replaced) {
  for (auto kind : {AgentPresenceKind::needsInput, AgentPresenceKind::stopped, AgentPresenceKind::disconnected,
                    AgentPresenceKind::working}) {
    // The flag is true here, and still the whole presence comes back equal, label included.
    EXPECT_EQ(timelineAgentPresence(presenceOf(kind), true, sent), presenceOf(kind));
  }
}

TEST(LiveActivityTest, a_stopped_agent_is_completed_and_a_send_makes_a_running_one_work) {
  SessionActivity working;
  working.state = SessionActivityState::working;
  working.at = after(seconds(5));
  working.anchorAt = after(seconds(4));
  working.replyPreview = "half a reply";
  SessionActivity completed;
  // The state is left at its default, which is completed.
  completed.at = after(seconds(1));

  // Stopping in the middle of a turn closes the activity and discards the half reply, but keeps
  // both times, so its place in time does not change.
  const auto stoppedMidTurn = timelineLiveActivity(working, AgentRuntimeStatus::stopped, false, std::nullopt);
  EXPECT_EQ(stoppedMidTurn.state, SessionActivityState::completed);
  EXPECT_EQ(stoppedMidTurn.reason, "Stopped");
  EXPECT_EQ(stoppedMidTurn.at, working.at);
  EXPECT_EQ(stoppedMidTurn.anchorAt, working.anchorAt);
  EXPECT_EQ(stoppedMidTurn.replyPreview, std::nullopt);

  EXPECT_EQ(timelineLiveActivity(completed, AgentRuntimeStatus::stopped, true, sent).reason, "Stopped")
      << "a send to a stopped agent does not make it work";
  // Already completed and with no send assumed, it is returned untouched, without a "Stopped"
  // reason.
  EXPECT_EQ(timelineLiveActivity(completed, AgentRuntimeStatus::stopped, false, sent), completed);

  const auto afterSend = timelineLiveActivity(completed, AgentRuntimeStatus::running, true, sent);
  EXPECT_EQ(afterSend.state, SessionActivityState::working);
  // Both times move to the send, replacing those of the finished turn.
  EXPECT_EQ(afterSend.at, sent);
  EXPECT_EQ(afterSend.anchorAt, sent);
  // While the status is still being checked, a working activity is left alone.
  EXPECT_EQ(timelineLiveActivity(working, AgentRuntimeStatus::checking, false, sent), working);
}

TEST(LiveActivityTest, the_signature_holds_every_published_field_in_whole_milliseconds) {
  SessionActivity activity;
  activity.state = SessionActivityState::working;
  // Negative on purpose: -1500 µs is -1.5 ms, which rounds down to -2, where plain integer
  // division would give -1. The other time, 1999 µs, becomes 1.
  activity.at = Instant::fromMicrosecondsSinceEpoch(-1500);
  activity.reason = "Reading files";
  activity.anchorAt = Instant::fromMicrosecondsSinceEpoch(1'999);
  activity.anchorIsReply = true;
  activity.replyPreview = "Done";
  EXPECT_EQ(liveActivitySig(activity), "working|Reading files|-2|1|true|Done") << "rounded towards the past";
  // A missing time is written as -1, and missing texts leave their place empty, so the number of
  // separators stays the same.
  EXPECT_EQ(liveActivitySig(SessionActivity{}), "completed||-1|-1|false|");
}

TEST(LiveQuestionsTest, one_running_question_per_menu_with_options_keyed_by_its_request) {
  // The three menus differ in what they lack: the first has padding to trim and a request id, the
  // second has no options, the third has neither question nor id.
  const std::vector<AgentPromptMenu> menus = {menuOf("  Which colour?  ", {"Red", "Blue"}, "r"),
                                              menuOf("Only text", {}), menuOf(std::nullopt, {"Yes", "No"})};
  const auto blocks = liveQuestionBlocks(menus, nullptr, *test::english);
  ASSERT_EQ(blocks.size(), 2u) << "a menu without options gives no card";
  const auto* first = blocks[0]->as<ToolCallBlock>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, "live-question:r");
  // The item key puts a prefix before the block id; without a request id both shrink to their bare
  // form, as the second card shows.
  EXPECT_EQ(liveQuestionItemKey(first->id), "live-question-card:live-question:r");
  EXPECT_EQ(first->toolName, "AskUserQuestion");
  EXPECT_EQ(first->kind, ToolKind::question);
  EXPECT_EQ(first->status, ToolStatus::running);
  EXPECT_EQ(first->title, "Which colour?");
  ASSERT_TRUE(first->questions);
  ASSERT_EQ(first->questions->size(), 1u);
  EXPECT_EQ(first->questions->front().question, "Which colour?");
  // The card carries the question alone. The menu keeps the options and is found again through the
  // block's id.
  EXPECT_TRUE(first->questions->front().options.empty());
  EXPECT_FALSE(first->questions->front().multiSelect);

  const auto* second = blocks[1]->as<ToolCallBlock>();
  EXPECT_EQ(second->id, "live-question");
  EXPECT_EQ(liveQuestionItemKey(second->id), "live-question-card");
  EXPECT_EQ(second->title, "Question");
  // The result points into the given vector, so it is valid just as long as that vector is
  // unchanged.
  EXPECT_EQ(menuOfLiveQuestion(menus, "live-question:r"), &menus[0]);
  EXPECT_EQ(menuOfLiveQuestion(menus, "live-question:gone"), nullptr);
}

TEST(LiveQuestionsTest, a_question_the_transcript_still_asks_gives_no_card) {
  // Without a request id, the question text is what ties this menu to the transcript's block.
  const std::vector<AgentPromptMenu> menus = {menuOf("Which colour?", {"Red", "Blue"})};
  auto asked = std::make_shared<ToolCallBlock>("toolu_ask", std::nullopt, "AskUserQuestion", ToolKind::question,
                                               "Which colour?");
  QuestionItem item;
  item.question = "Which colour?";
  asked->questions = std::vector<QuestionItem>{item};
  const ChatBlocks open = {asked};
  EXPECT_TRUE(liveQuestionBlocks(menus, &open, *test::english).empty());

  // A copy, so that the block in open stays unanswered.
  auto answered = std::make_shared<ToolCallBlock>(*asked);
  item.answer = "Red";
  answered->questions = std::vector<QuestionItem>{item};
  const ChatBlocks done = {answered};
  EXPECT_EQ(liveQuestionBlocks(menus, &done, *test::english).size(),
      1u) << "an answered question leaves the menu's card";
  // A menu with a question but no options does not count.
  EXPECT_FALSE(anyMenuHasOptions({menuOf("Only text", {})}));
}

TEST(LiveTextCardTest, a_live_text_card_is_a_turn_with_one_live_reply_keyed_as_its_item) {
  // The item key doubles as the block id, so "m1" gives "live-text-m1" in both places.
  const auto block = liveTextReplyBlock(liveTextItemKey("m1"), "Writing the parser");
  const auto turn = liveReplyTurn(block);
  ASSERT_EQ(turn.replyBlocks.size(), 1u);
  EXPECT_TRUE(turn.userBlocks.empty());
  EXPECT_TRUE(turn.workBlocks.empty());
  const auto* text = turn.replyBlocks[0]->as<AssistantTextBlock>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->id, "live-text-m1");
  EXPECT_EQ(text->text, "Writing the parser");
  // Marked live but neither commentary nor narration, so the text stands as the turn's reply and
  // not as part of its work.
  EXPECT_TRUE(text->isLive);
  EXPECT_FALSE(text->isCommentary);
  EXPECT_FALSE(text->isNarration);
}

}  // namespace
}  // namespace vessa
