/*
 * Checks how a session's state is derived from its chat: working, completed or failed, since when,
 * and with what reason or preview. Small builders make chat blocks at whole minutes, and a table
 * runs deriveSessionActivity over short chats. The other tests cover the helpers that work on
 * times alone: settling an undecided activity from the last prompt and reply, moving the anchor of
 * a working one, and picking the later of two. The last tests fix which blocks count as prompts or
 * replies and how a reply is flattened into a preview.
 */
#include "domain/discovery/session_activity.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Minutes after 2026-01-02T00:00:00Z, so at(2) is one minute later than at(1) and the order of
// events can be read from the small numbers.
Instant at(int minute) { return Instant::fromSecondsSinceEpoch(1767312000 + minute * 60); }

ChatBlockPtr prompt(int minute, std::string text = "do it") {
  return std::make_shared<UserTextBlock>("u" + std::to_string(minute), at(minute), std::move(text));
}
// Commentary is text written along the way; it must not count as the final reply.
ChatBlockPtr reply(int minute, std::string text = "Done", bool commentary = false) {
  auto block = std::make_shared<AssistantTextBlock>("a" + std::to_string(minute), at(minute), std::move(text));
  block->isCommentary = commentary;
  return block;
}
ChatBlockPtr tool(int minute, ToolKind kind, ToolStatus status = ToolStatus::running) {
  auto block = std::make_shared<ToolCallBlock>("t" + std::to_string(minute), at(minute), "Tool", kind, "a.cpp");
  block->status = status;
  return block;
}
ChatBlockPtr notice(int minute, NoticeKind kind, std::string text) {
  return std::make_shared<NoticeBlock>("n" + std::to_string(minute), at(minute), kind, std::move(text));
}
// A slash command is a user block with empty text and a command name. Once completed it no longer
// stands for a prompt waiting for an answer.
ChatBlockPtr command(int minute, const char* name, bool completed) {
  auto block = std::make_shared<UserTextBlock>("c" + std::to_string(minute), at(minute), "");
  block->commandName = name;
  block->commandCompleted = completed;
  return block;
}

ChatSessionData chat(ChatBlocks blocks) {
  ChatSessionData data;
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

struct ActivityCase {
  const char* name;
  ChatBlocks blocks;
  SessionActivity expected;
};

void PrintTo(const ActivityCase& value, std::ostream* out) { *out << value.name; }

class SessionActivityDerivation : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(SessionActivityDerivation, reads_the_last_deciding_block) {
  EXPECT_EQ(deriveSessionActivity(chat(GetParam().blocks)), GetParam().expected);
}

using State = SessionActivityState;

// The last block that decides sets the state, and `anchorAt` is the prompt being worked on. A
// finished tool still means working, since no reply has followed. A warning decides nothing, so
// the search goes back to the reply at minute 1 and takes its time, while an info notice
// "Completed" decides with its own time and borrows the earlier reply's preview. Dividers alone
// give the default activity.
INSTANTIATE_TEST_SUITE_P(
    Chats, SessionActivityDerivation,
    ::testing::Values(
        ActivityCase{"running_tool", {prompt(1), tool(2, ToolKind::fileRead)},
                     {.state = State::working, .at = at(2), .reason = "Reading a.cpp", .anchorAt = at(1)}},
        ActivityCase{"finished_tool_still_works", {prompt(1), tool(2, ToolKind::shell, ToolStatus::success)},
                     {.state = State::working, .at = at(2), .reason = "Running a.cpp", .anchorAt = at(1)}},
        ActivityCase{"commentary", {reply(1), prompt(2), reply(3, "x", true)},
                     {.state = State::working, .at = at(3), .reason = "Working", .anchorAt = at(2)}},
        ActivityCase{"final_reply", {prompt(1), reply(2, "## Done\n\n- see [docs](http://x) `now`")},
                     {.state = State::completed, .at = at(2), .replyPreview = "Done see docs now"}},
        ActivityCase{"finished_slash_command", {reply(1, "before"), command(2, "/model", true)},
                     {.state = State::completed, .at = at(2), .replyPreview = "before"}},
        ActivityCase{"finished_command_without_reply", {command(2, "/model", true)},
                     {.state = State::completed, .at = at(2)}},
        ActivityCase{"compact_prompt", {reply(1), prompt(2, "/compact keep the plan")},
                     {.state = State::working, .at = at(2), .reason = "Compacting", .anchorAt = at(2)}},
        ActivityCase{"plain_prompt", {reply(1), prompt(2)},
                     {.state = State::working, .at = at(2), .anchorAt = at(2)}},
        ActivityCase{"error_notice", {prompt(1), notice(2, NoticeKind::apiError, "Overloaded")},
                     {.state = State::error, .at = at(2), .reason = "Overloaded"}},
        ActivityCase{"completed_notice", {reply(1, "r"), notice(2, NoticeKind::info, "Completed")},
                     {.state = State::completed, .at = at(2), .replyPreview = "r"}},
        ActivityCase{"warning_is_skipped", {reply(1, "r"), notice(2, NoticeKind::warning, "w")},
                     {.state = State::completed, .at = at(1), .replyPreview = "r"}},
        ActivityCase{"only_dividers", {std::make_shared<DividerBlock>("d", at(1), DividerKind::compact)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionActivityDerivation, pending_prompt_is_queuing) {
  // The text would read as "Compacting" if the prompt had been sent; being pending takes
  // precedence.
  auto queued = std::make_shared<UserTextBlock>("q", at(3), "/compact");
  queued->pending = true;
  const SessionActivity activity = deriveSessionActivity(chat({reply(1), queued}));
  EXPECT_EQ(activity.reason, "Queuing");
}

TEST(SessionActivityTail, empty_activity_is_resolved_from_the_tail) {
  const SessionActivity empty;
  EXPECT_EQ(resolveUnclassifiedTailExchange(empty, std::nullopt, std::nullopt), empty);
  // The arguments are prompt time, then reply time. On a tie the reply counts as the later one, so
  // the activity gets a time but is not working; a prompt one minute later makes it working.
  EXPECT_EQ(resolveUnclassifiedTailExchange(empty, at(1), at(1)), (SessionActivity{.at = at(1)}));
  EXPECT_EQ(resolveUnclassifiedTailExchange(empty, at(2), at(1)),
            (SessionActivity{.state = State::working, .at = at(2), .anchorAt = at(2)}));
  // Having a time is enough to count as decided, so the later prompt is ignored.
  const SessionActivity decided{.at = at(0)};
  EXPECT_EQ(resolveUnclassifiedTailExchange(decided, at(2), at(1)), decided);
}

TEST(SessionActivityTail, merge_moves_a_working_anchor_to_a_later_exchange) {
  const SessionActivity working{.state = State::working, .at = at(5), .anchorAt = at(1)};
  // The reply has the anchor's own time: the anchor stays put and is marked as a reply. In the
  // next line a prompt at that time leaves it unmarked.
  EXPECT_EQ(mergeSessionActivityExchangeSignals(working, std::nullopt, at(1)).anchorIsReply, true);
  EXPECT_EQ(mergeSessionActivityExchangeSignals(working, at(1), std::nullopt).anchorIsReply, false);
  EXPECT_EQ(mergeSessionActivityExchangeSignals(working, at(3), at(2)).anchorAt, at(3));
  // This activity is not in the working state, so even much later signals leave it unchanged.
  const SessionActivity done{.at = at(5)};
  EXPECT_EQ(mergeSessionActivityExchangeSignals(done, at(9), at(9)), done);
}

TEST(SessionActivityOrder, anchor_and_latest) {
  EXPECT_EQ(exchangeAnchorOf(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(exchangeAnchorOf(at(1), at(1)), (ExchangeAnchor{at(1), true}));
  EXPECT_EQ(exchangeAnchorOf(at(2), at(1)), (ExchangeAnchor{at(2), false}));
  const SessionActivity none;
  const SessionActivity early{.at = at(1)};
  // Has no `at`, so its anchor has to serve as its time in the comparison.
  const SessionActivity lateByAnchor{.state = State::working, .anchorAt = at(2)};
  // Comparing addresses shows that the result refers to one of the arguments, so both must outlive
  // it.
  EXPECT_EQ(&latestSessionActivity(none, early), &early);
  EXPECT_EQ(&latestSessionActivity(early, lateByAnchor), &lateByAnchor);
  const SessionActivity sameTime{.at = at(1), .reason = "x"};
  // On equal times the first argument wins, which makes the order of the arguments matter.
  EXPECT_EQ(&latestSessionActivity(early, sameTime), &early);
}

TEST(SessionActivitySignals, prompts_exclude_finished_commands) {
  // The command at minute 3 and the commentary at minute 4 are later but do not count, which
  // leaves minutes 1 and 2.
  const ExchangeSignals signals =
      sessionExchangeSignals(chat({prompt(1), reply(2), command(3, "/cost", true), reply(4, "c", true)}));
  EXPECT_EQ(signals.lastPromptAt, at(1));
  EXPECT_EQ(signals.lastReplyAt, at(2));
}

TEST(ReplyPreview, flattens_markdown_to_one_bounded_line) {
  EXPECT_EQ(flattenReplyPreview("## Title\n\n* item with [link](http://a) and `code`\n> quote\n1. one"),
            "Title item with link and code quote one");
  // Text made of nothing but marks and spaces has no preview at all, rather than an empty one.
  EXPECT_EQ(flattenReplyPreview(" \n** ~~ "), std::nullopt);
  const std::string longText(250, 'x');
  // The limit is 200 units, and the ellipsis comes on top of it.
  EXPECT_EQ(flattenReplyPreview(longText), std::string(200, 'x') + "…");
  // Cut by UTF-16 units: an emoji is two.
  std::string emojis;
  // 150 emojis are 300 UTF-16 units. The cut at 200 keeps 100 of them, and each takes 4 bytes in
  // UTF-8, so the expected text is the first 400 bytes.
  for (int i = 0; i < 150; ++i) emojis += "😀";
  EXPECT_EQ(flattenReplyPreview(emojis), emojis.substr(0, 100 * 4) + "…");
}

}  // namespace
}  // namespace vessa
