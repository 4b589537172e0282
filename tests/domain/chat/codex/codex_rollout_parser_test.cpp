/*
 * Feeds small JSON-lines texts to the Codex rollout parser and compares short descriptions, block
 * ids and session facts of the result with literal expectations. The row builders and describers
 * come from the rows header. Most tests parse a whole text with parseCodexRollout; those on
 * segments call parseCodexRolloutSegment, which also takes a carry and returns a new one, so that
 * rows already taken elsewhere are skipped. Table-driven suites cover row kinds, repeated replies
 * and reasoning, goals and permission profiles, and plain tests cover ids, the carry, prompts,
 * citations and session facts.
 */
#include "domain/chat/codex/codex_rollout_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/chat/codex/codex_rollout_rows.h"

namespace vessa {
namespace {

using namespace codex_rows;
using Strings = std::vector<std::string>;

// --- Rows into blocks --------------------------------------------------------

struct RowCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  // Compared whole and in order, so an extra block fails a case just as a missing one does. An
  // empty list means that the text must give no block.
  Strings blocks;
};

class CodexRowKinds : public ::testing::TestWithParam<RowCase> {};

// The text is parsed as one rollout without a carry, so a case depends on nothing but its own
// rows.
TEST_P(CodexRowKinds, give_their_blocks) {
  EXPECT_EQ(describeAll(parseCodexRollout(GetParam().text, false)), GetParam().blocks);
}

// Besides one case for each plain form, the table pins what odd values do. An image without a URL
// still counts, so two images can come with one path. Local image paths win over remote ones, and
// the entry 7 among them is dropped. A placeholder is removed from the prompt only when there are
// images. Reasoning is partial when it has encrypted content or ends in "...", but an empty
// encrypted_content alone doesn't count. A rollback of 2.9 turns is cut to 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, CodexRowKinds,
    ::testing::Values(
        RowCase{"prompt_event", event(R"({"type":"user_message","message":"Fix the build"})"), {"user:Fix the build"}},
        RowCase{"prompt_event_images_replace_placeholders",
                event(R"({"type":"user_message","message":"[Image #1] look at this ",)"
                      R"("images":["data:image/png;base64,AAAA"],"local_images":["/tmp/a.png",7],)"
                      R"("text_elements":[{"placeholder":"[Image #1]"},{"placeholder":""},"x"]})"),
                {"user:look at this images=1 paths=/tmp/a.png"}},
        RowCase{"prompt_event_remote_images_when_no_local_ones",
                event(R"({"type":"user_message","message":"","images":["https://x/a.png","https://x/b.png"]})"),
                {"user: images=2 paths=https://x/a.png,https://x/b.png"}},
        RowCase{"placeholders_stay_without_images",
                event(R"({"type":"user_message","message":" [Image #1] ","text_elements":[{"placeholder":"[Image #1]"}]})"),
                {"user: [Image #1] "}},
        RowCase{"environment_kind_is_no_prompt",
                event(R"({"type":"user_message","kind":"environment_context","message":"hi"})"), {}},
        RowCase{"injected_context_is_no_prompt",
                lines({event(R"({"type":"user_message","message":"<environment_context>cwd</environment_context>"})"),
                       event(R"({"type":"user_message","message":"# AGENTS.md\nrules"})"),
                       event(R"({"type":"user_message","message":"<permissions instructions>"})")}),
                {}},
        RowCase{"empty_prompt_without_images", event(R"({"type":"user_message","message":""})"), {}},
        RowCase{"prompt_item",
                item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"First"},)"
                     R"({"type":"input_text","text":"<user_instructions>be brief</user_instructions>"},)"
                     R"({"type":"input_text","text":""},{"type":"input_text","text":"Second"},)"
                     R"({"type":"input_image","image_url":"data:image/png;base64,QQ"},{"type":"input_image"}]})"),
                {"user:First\n\nSecond images=2 paths=data:image/png;base64,QQ"}},
        RowCase{"prompt_item_of_injected_context_only",
                item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"<codex_internal_context>x"}]})"),
                {}},
        RowCase{"developer_message_ignored",
                item(R"({"type":"message","role":"developer","content":[{"type":"input_text","text":"x"}]})"), {}},
        RowCase{"reply_item_joins_output_texts",
                item(R"({"type":"message","role":"assistant","phase":"commentary","content":[)"
                     R"({"type":"output_text","text":"Looking"},{"type":"input_text","text":"no"},)"
                     R"({"type":"output_text","text":""},{"type":"output_text","text":"at it"}]})"),
                {"assistant[commentary]:Looking\n\nat it"}},
        RowCase{"reply_event", event(R"({"type":"agent_message","message":"Done."})"), {"assistant:Done."}},
        RowCase{"reply_event_without_text", event(R"({"type":"agent_message","message":42})"), {}},
        RowCase{"reasoning_summary",
                item(R"({"type":"reasoning","summary":[{"type":"summary_text","text":"Plan"},)"
                     R"({"summary_text":"Check"},{"text":""},"stray"]})"),
                {"thinking:Plan\n\nCheck"}},
        RowCase{"reasoning_summary_text_present_but_not_a_string_hides_text",
                item(R"({"type":"reasoning","summary":[{"summary_text":null,"text":"hidden"},{"text":"shown"}]})"),
                {"thinking:shown"}},
        RowCase{"reasoning_encrypted_is_partial",
                item(R"({"type":"reasoning","summary":[{"text":"Plan"}],"encrypted_content":"gAAA"})"),
                {"thinking[partial]:Plan"}},
        RowCase{"reasoning_cut_off_is_partial",
                item(R"({"type":"reasoning","summary":[{"text":"Then I will..."}],"encrypted_content":""})"),
                {"thinking[partial]:Then I will..."}},
        RowCase{"reasoning_without_summary", item(R"({"type":"reasoning","summary":[]})"), {}},
        RowCase{"agent_reasoning", event(R"({"type":"agent_reasoning","text":"Thinking..."})"),
                {"thinking:Thinking..."}},
        RowCase{"agent_reasoning_without_text", event(R"({"type":"agent_reasoning"})"), {"thinking:"}},
        RowCase{"turn_aborted_with_reason", event(R"({"type":"turn_aborted","reason":"interrupted"})"),
                {"notice.interrupt:Turn aborted (interrupted)"}},
        RowCase{"turn_aborted_plain", event(R"({"type":"turn_aborted","reason":""})"),
                {"notice.interrupt:Turn aborted"}},
        RowCase{"error_with_message", event(R"({"type":"error","message":"rate limited"})"),
                {"notice.error:rate limited"}},
        RowCase{"error_without_message", event(R"({"type":"error","message":{"code":1}})"),
                {"notice.error[unknown]:"}},
        RowCase{"rollback", event(R"({"type":"thread_rolled_back","num_turns":2.9})"),
                {"divider.rollback turns=2"}},
        RowCase{"rollback_without_count", event(R"({"type":"thread_rolled_back"})"), {"divider.rollback turns=0"}},
        RowCase{"unknown_kinds_ignored",
                lines({item(R"({"type":"future_thing","id":"f1"})"), event(R"({"type":"future_event"})"),
                       row("future_row", R"({"type":"agent_message","message":"x"})")}),
                {}},
        RowCase{"lines_that_are_no_rows",
                lines({"", "   ", "not json", R"(["type","event_msg"])", R"({"type":"event_msg"})",
                       R"({"type":"event_msg","payload":"text"})", R"({"type":7,"payload":{}})",
                       event(R"({"type":"agent_message","message":"kept"})")}),
                {"assistant:kept"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Block ids ---------------------------------------------------------------

TEST(CodexBlockIds, payload_id_then_call_id_then_position_then_time_and_digest) {
  // Has no id and no call_id but does have a time, so its block id must come from time and digest.
  // The time is written in microseconds since the epoch: 10:00:00.250 on that day is
  // 1772359200250000.
  const std::string digestRow =
      R"({"timestamp":"2026-03-01T10:00:00.250Z","type":"event_msg","payload":{"type":"error","message":"boom"}})";
  // One row for each step of the fallback. The first has both ids and takes "id"; the second has
  // an empty "id" and falls to "call_id"; the third has a number as id and an empty time, which
  // leaves only its position. The blank line counts, so that row is 3 and not 2.
  const std::string text = lines({
      event(R"({"type":"error","message":"a","id":"err-1","call_id":"c"})"),
      event(R"({"type":"error","message":"b","id":"","call_id":"call-2"})"),
      "",
      event(R"({"type":"error","message":"c","id":5})", ""),
      digestRow + "\r",
  });
  // The last row is followed by a carriage return in the text, and the expected id is the same one
  // that the segment parse below must give.
  const Strings expected = {"err-1", "call-2", "~3-error", "error@1772359200250000-1355f37206562805"};
  EXPECT_EQ(idsOf(parseCodexRollout(text, false)), expected);

  // Only the position form depends on the segment.
  const auto segment = parseCodexRolloutSegment(text, true, std::nullopt, std::nullopt, "segment-900-").data;
  // The last argument of the segment call goes in front of the position, so rows at the same place
  // in two segments don't get the same id. The other three ids must come out as in the whole
  // parse.
  EXPECT_EQ(idsOf(segment),
            (Strings{"err-1", "call-2", "segment-900-~3-error", "error@1772359200250000-1355f37206562805"}));
  // Reports the true given as the second argument of the segment call.
  EXPECT_TRUE(segment.truncatedHead);
}

// With neither id nor time, each block is named by its line, counted from 0, and its payload type.
// The type tells events and items apart: a reasoning item gives "reasoning", the matching event
// "agent_reasoning".
TEST(CodexBlockIds, kinds_name_the_block_form) {
  const std::string text = lines({
      event(R"({"type":"user_message","message":"p"})", ""),
      item(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"r"}]})", ""),
      item(R"({"type":"reasoning","summary":[{"text":"t"}]})", ""),
      event(R"({"type":"agent_reasoning","text":"u"})", ""),
      event(R"({"type":"turn_aborted"})", ""),
      event(R"({"type":"thread_rolled_back"})", ""),
  });
  EXPECT_EQ(idsOf(parseCodexRollout(text, false)),
            (Strings{"~0-user_message", "~1-message", "~2-reasoning", "~3-agent_reasoning", "~4-turn_aborted",
                     "~5-thread_rolled_back"}));
}

TEST(CodexBlockIds, only_line_feeds_split_lines) {
  // A lone carriage return does not end a line: both rows become one line
  // that is no JSON value.
  const std::string glued = event(R"({"type":"error","message":"a"})", "") + "\r" +
                            event(R"({"type":"error","message":"b"})", "") + "\n" +
                            event(R"({"type":"error","message":"c"})", "");
  // The glued line gives no block but still takes position 0, which makes the row after the line
  // feed number 1.
  EXPECT_EQ(idsOf(parseCodexRollout(glued, false)), (Strings{"~1-error"}));
}

// --- De-duplication and the carry ---------------------------------------------

TEST(CodexRowDeduplication, repeated_rows_within_a_segment_give_one_block) {
  // The row is repeated byte for byte, but it is the id "e1" that makes it known again.
  const std::string reply = event(R"({"type":"error","id":"e1","message":"once"})");
  const auto result = parseCodexRolloutSegment(lines({reply, reply, event(R"({"type":"error","message":"x"})")}), true);
  EXPECT_EQ(describeAll(result.data), (Strings{"notice.error:once", "notice.error:x"}));
  // The key is built from row type, payload type and the id with the name of its field. The row
  // without an id still gives its block but adds no key, and the repeat adds no second one.
  EXPECT_EQ(result.carry.recentRowIds, (Strings{"event_msg/error/id:e1"}));
}

// The carry names the first two rows as already taken. Skipping them must cover more than blocks:
// the settings row would otherwise set the model to "gpt-5".
TEST(CodexRowDeduplication, rows_the_carry_holds_are_skipped_with_their_facts) {
  const std::string text = lines({
      event(R"({"type":"thread_settings_applied","id":"s1","thread_settings":{"model":"gpt-5"}})"),
      item(R"({"type":"message","role":"assistant","id":"m1","content":[{"type":"output_text","text":"old"}]})"),
      item(R"({"type":"message","role":"assistant","id":"m2","content":[{"type":"output_text","text":"new"}]})"),
      item(R"({"type":"other","call_id":"k1"})"),
  });
  CodexParserCarry carry;
  carry.recentRowIds = {"event_msg/thread_settings_applied/id:s1", "response_item/message/id:m1"};
  // No row here belongs to call-9, so this output must pass through to the returned carry
  // unchanged.
  carry.pendingOutputs = {{"call-9", "out"}};
  const auto result = parseCodexRolloutSegment(text, true, std::nullopt, carry);
  EXPECT_EQ(describeAll(result.data), (Strings{"assistant:new"}));
  EXPECT_FALSE(result.data.model.has_value());
  // Keys new in this segment come first, in row order, followed by the carried ones. The item of
  // type "other" gives no block, yet its key is kept. The two carried keys met again in the text
  // are not listed twice.
  EXPECT_EQ(result.carry.recentRowIds,
            (Strings{"response_item/message/id:m2", "response_item/other/call_id:k1",
                     "event_msg/thread_settings_applied/id:s1", "response_item/message/id:m1"}));
  EXPECT_EQ(result.carry.pendingOutputs, carry.pendingOutputs);
}

// Each row fails one condition: a row type other than item or event, a missing payload type, an
// empty type, and an empty id next to a call_id that is a number. Such rows can't be recognised
// later, so no key may enter the carry.
TEST(CodexRowDeduplication, only_items_and_events_with_a_type_have_stable_ids) {
  const std::string text = lines({
      row("compacted", R"({"id":"c1"})"),
      item(R"({"id":"x1"})"),
      item(R"({"type":"","id":"x2"})"),
      event(R"({"type":"error","id":"","call_id":7})"),
  });
  EXPECT_TRUE(parseCodexRolloutSegment(text, true).carry.recentRowIds.empty());
}

// New keys stand before the carried ones and the list is cut at its front to 512. Carried keys
// therefore win the space, and the first new rows are the ones lost.
TEST(CodexRowDeduplication, the_carry_keeps_the_last512_row_ids) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += event(R"({"type":"error","id":"new)" + std::to_string(i) + R"("})") + "\n";
  // These made-up keys match no row of the text, so nothing is skipped and only the cut is
  // measured.
  const auto carryOf = [](int count) {
    CodexParserCarry carry;
    for (int i = 0; i < count; ++i) carry.recentRowIds.push_back("old" + std::to_string(i));
    return carry;
  };

  const auto full = carryOf(512);
  // 10 new and 512 old keys make 522. Dropping the first 10 removes exactly the new ones, so the
  // incoming carry comes back as it was.
  EXPECT_EQ(parseCodexRolloutSegment(text, true, std::nullopt, full).carry, full);

  // 10 new and 505 old keys make 515, so the first three, new0 to new2, go. The seven left fill
  // places 0 to 6, and old0 follows at 7.
  const auto partial = parseCodexRolloutSegment(text, true, std::nullopt, carryOf(505)).carry;
  // Must stop the test on failure, because the fixed places read below need a list of this size.
  ASSERT_EQ(partial.recentRowIds.size(), 512u);
  EXPECT_EQ(partial.recentRowIds.front(), "event_msg/error/id:new3");
  EXPECT_EQ(partial.recentRowIds[6], "event_msg/error/id:new9");
  EXPECT_EQ(partial.recentRowIds[7], "old0");
  EXPECT_EQ(partial.recentRowIds.back(), "old504");
}

// None of the lines is a row; "{}" is valid JSON but has neither type nor payload. The result must
// still be usable: block and interval lists exist and are empty, and the carry isn't lost on the
// way through.
TEST(CodexRowDeduplication, text_without_rows_gives_empty_data_and_the_incoming_carry) {
  CodexParserCarry carry;
  carry.recentRowIds = {"event_msg/error/id:e1"};
  carry.pendingOutputs = {{"call-1", "later"}, {"call-2", "too"}};
  const auto result = parseCodexRolloutSegment("\n  \nnot json\n{}\n", false, std::nullopt, carry);
  EXPECT_EQ(result.data.agent, AgentKind::codex);
  EXPECT_TRUE(result.data.blocks->empty());
  EXPECT_EQ(result.data.sessionId, "");
  EXPECT_FALSE(result.data.usage.has_value());
  EXPECT_TRUE(result.data.worktimeIntervals->empty());
  EXPECT_FALSE(result.data.openTurnStart.has_value());
  EXPECT_EQ(result.carry.recentRowIds, carry.recentRowIds);
  EXPECT_EQ(result.carry.pendingOutputs, carry.pendingOutputs);
}

// --- Prompts: event or item ---------------------------------------------------

TEST(CodexPrompts, the_event_wins_over_the_item_in_its_segment) {
  // The item comes first and is one second older, so the checks below can tell which of the two
  // forms the block was made from.
  const std::string promptItem =
      item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Fix it"}]})", "10:00:00");
  const std::string promptEvent = event(R"({"type":"user_message","message":"Fix it"})", "10:00:01");
  EXPECT_EQ(describeAll(parseCodexRollout(lines({promptItem, promptEvent}), false)), (Strings{"user:Fix it"}));
  // Neither row has an id, so the block id starts with the payload type. The 13 characters are the
  // length of "user_message@"; a block made from the item would start with "message@".
  EXPECT_EQ(idsOf(parseCodexRollout(lines({promptItem, promptEvent}), false)).front().substr(0, 13),
            "user_message@");
  // The time must be that of the event too, not that of the earlier item with the same text.
  EXPECT_EQ(parseCodexRollout(lines({promptItem, promptEvent}), false).blocks->front()->createdAt,
            at("10:00:01"));

  // Each segment decides for itself: the older one holds only the item.
  EXPECT_EQ(describeAll(parseCodexRolloutSegment(lines({promptItem}), true).data), (Strings{"user:Fix it"}));
}

TEST(CodexPrompts, only_a_real_prompt_event_hides_items) {
  const std::string promptItem =
      item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Fix it"}]})");
  // The words alone, in a reply or in another event, decide nothing.
  const std::string mention = event(R"({"type":"agent_message","message":"no user_message here"})");
  // Has the payload type of a prompt event but the wrong row type, so it must not hide the item.
  const std::string otherRow = row("session_meta", R"({"type":"user_message","id":"s"})");
  EXPECT_EQ(describeAll(parseCodexRollout(lines({promptItem, mention, otherRow}), false)),
            (Strings{"user:Fix it", "assistant:no user_message here"}));

  // A prompt event the carry already took is skipped here, so the item shows.
  const std::string carriedEvent = event(R"({"type":"user_message","id":"u1","message":"Fix it"})");
  CodexParserCarry carry;
  carry.recentRowIds = {"event_msg/user_message/id:u1"};
  // Hiding looks at the events this segment really uses. If the skipped event still hid the item,
  // this segment would show no prompt at all.
  EXPECT_EQ(describeAll(parseCodexRolloutSegment(lines({promptItem, carriedEvent}), true, std::nullopt, carry).data),
            (Strings{"user:Fix it"}));
}

// --- Replies ------------------------------------------------------------------

std::string replyEvent(std::string_view text, std::string_view phase = "final_answer") {
  return event(R"({"type":"agent_message","phase":")" + std::string(phase) + R"(","message":")" + std::string(text) +
               R"("})");
}

// The same reply in its item form, with the same rule for escapes. Neither builder sets an id, so
// the parser has to find repeats by their text and not by row keys.
std::string replyItem(std::string_view text, std::string_view phase = "final_answer") {
  return item(R"({"type":"message","role":"assistant","phase":")" + std::string(phase) +
              R"(","content":[{"type":"output_text","text":")" + std::string(text) + R"("}]})");
}

struct ReplyCase {
  const char* name;
  // Each entry is one line of the text, and an empty string is a blank line that still takes up a
  // position.
  Strings rows;
  Strings blocks;
};

// Used by two tables, one for replies and one for reasoning, since both need the same check of
// rows against blocks.
class CodexReplyDeduplication : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(CodexReplyDeduplication, gives_the_expected_blocks) {
  EXPECT_EQ(describeAll(parseCodexRollout(lines(GetParam().rows), false)), GetParam().blocks);
}

// A repeat is merged up to two lines after the reply. With the event at 0, an item at 2 is dropped
// and one at 3 stays. In the chained case the replies stand at 0, 2 and 4: the last is four lines
// from the first but only two from the repeat before it. Phase and text must match, with outer
// white space ignored; the first block's text is kept. A different reply in between ends the
// match, even at distance 2.
INSTANTIATE_TEST_SUITE_P(
    Replies, CodexReplyDeduplication,
    ::testing::Values(
        ReplyCase{"next_row", {replyEvent("Done"), replyItem("Done")}, {"assistant:Done"}},
        ReplyCase{"two_rows_later", {replyEvent("Done"), event(R"({"type":"token_count"})"), replyItem("Done")},
                  {"assistant:Done"}},
        ReplyCase{"three_rows_later",
                  {replyEvent("Done"), event(R"({"type":"token_count"})"), event(R"({"type":"token_count"})"),
                   replyItem("Done")},
                  {"assistant:Done", "assistant:Done"}},
        // Each repeat moves the window on.
        ReplyCase{"chained_repeats",
                  {replyEvent("Done"), "", replyItem("Done"), "", replyEvent("Done")}, {"assistant:Done"}},
        ReplyCase{"commentary_then_answer", {replyEvent("Done", "commentary"), replyItem("Done")},
                  {"assistant[commentary]:Done", "assistant:Done"}},
        ReplyCase{"white_space_around_the_same_text", {replyEvent("Done\\n"), replyItem("  Done")},
                  {"assistant:Done\n"}},
        ReplyCase{"another_text_between",
                  {replyEvent("Done"), replyEvent("Other"), replyItem("Done")},
                  {"assistant:Done", "assistant:Other", "assistant:Done"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reasoning ------------------------------------------------------------------

std::string reasoningEvent(std::string_view text) {
  return event(R"({"type":"agent_reasoning","text":")" + std::string(text) + R"("})");
}

// Builds one item from several summary parts. Encrypted content is on by default and makes the
// thought partial, and in the cases below that mark passes to earlier event blocks: after the
// events A and B, an item with both parts adds no block but turns both into partial ones.
std::string reasoningItem(const Strings& parts, bool encrypted = true) {
  std::string summary;
  for (const auto& part : parts) {
    // The comma is chosen by whether anything was written before, which keeps the array valid for
    // a single part and for none.
    summary += std::string(summary.empty() ? "" : ",") + R"({"type":"summary_text","text":")" + part + R"("})";
  }
  // Either branch must bring the closing brace of the payload.
  return item(R"({"type":"reasoning","summary":[)" + summary + "]" +
              (encrypted ? R"(,"encrypted_content":"gAAA"})" : "}"));
}

// Reasoning is written as an event and as an item too: one thought each.
INSTANTIATE_TEST_SUITE_P(
    Reasoning, CodexReplyDeduplication,
    ::testing::Values(
        // The item tells that the thought is only a summary.
        ReplyCase{"event_then_item", {reasoningEvent("Plan"), replyEvent("x"), reasoningItem({"Plan"})},
                  {"thinking[partial]:Plan", "assistant:x"}},
        ReplyCase{"item_then_event", {reasoningItem({"Plan"}), reasoningEvent("Plan")}, {"thinking[partial]:Plan"}},
        ReplyCase{"one_event_per_part", {reasoningEvent("A"), reasoningEvent("B"), reasoningItem({"A", "B"})},
                  {"thinking[partial]:A", "thinking[partial]:B"}},
        ReplyCase{"another_text", {reasoningEvent("Plan"), reasoningItem({"Other"}, false)},
                  {"thinking:Plan", "thinking:Other"}},
        ReplyCase{"same_form_twice", {reasoningEvent("Plan"), reasoningEvent("Plan")},
                  {"thinking:Plan", "thinking:Plan"}},
        ReplyCase{"same_text_in_the_next_turn",
                  {reasoningEvent("Plan"), event(R"({"type":"user_message","message":"again"})"),
                   reasoningItem({"Plan"})},
                  {"thinking:Plan", "user:again", "thinking[partial]:Plan"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodexReplyCitations, a_repeated_reply_gains_the_citation_only_once) {
  // In these raw strings \n stays as two characters, which makes it a JSON escape; the parser sees
  // real line feeds between the tags.
  const std::string cited =
      R"(Done\n\n<oai-mem-citation><citation_entries>\nnotes/build.md:4-9|note=[flags]\n</citation_entries>)"
      R"(<rollout_ids>\nr-1\n</rollout_ids></oai-mem-citation>)";
  const std::string citedItem = item(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
                                     cited + R"("}]})");
  // The plain event comes first, so the cited item is a repeat. It must give no second block, but
  // its citation has to reach the block already there.
  const auto data = parseCodexRollout(lines({replyEvent("Done"), citedItem}), false);
  // Also shows that the citation is cut from the text and the line feeds before it with it: "Done"
  // is left. Stops the test on failure, as the next line reads the first block.
  ASSERT_EQ(describeAll(data), (Strings{"assistant[cited]:Done"}));
  const auto& citation = *data.blocks->front()->as<AssistantTextBlock>()->memoryCitation;
  EXPECT_EQ(citation.entries, (std::vector<MemoryCitationEntry>{{"notes/build.md", 4, 9, "flags"}}));
  EXPECT_EQ(citation.rolloutIds, (Strings{"r-1"}));

  // A block that has a citation keeps it.
  const std::string otherCitation =
      event(R"({"type":"agent_message","message":"Done","memory_citation":{"entries":[{"path":"other.md"}]}})");
  // Now the cited item comes first and the event brings a different citation. The texts match, so
  // the event is dropped, and its "other.md" must not replace what the block has.
  const auto kept = parseCodexRollout(lines({citedItem, otherCitation}), false);
  ASSERT_EQ(kept.blocks->size(), 1u);
  EXPECT_EQ(kept.blocks->front()->as<AssistantTextBlock>()->memoryCitation, citation);
}

TEST(CodexReplyCitations, a_citation_without_text_is_a_reply_and_a_broken_one_loses_its_row) {
  // An empty message is no reply, whatever the event cites.
  const auto empty = parseCodexRollout(
      event(R"({"type":"agent_message","message":"","memory_citation":{"rolloutIds":["r-2"]}})"), false);
  EXPECT_TRUE(empty.blocks->empty());

  // The message isn't empty before the citation is cut out, so a block is made even though no text
  // remains. This is the difference from the empty message above.
  const auto hidden = parseCodexRollout(
      event(R"({"type":"agent_message","message":"<oai-mem-citation><citation_entries>\na.md:1\n</citation_entries>"})"),
      false);
  EXPECT_EQ(describeAll(hidden), (Strings{"assistant[cited]:"}));

  // Here rolloutIds is a string instead of a list. The whole row is lost, including its readable
  // text, but the parse goes on with the next row.
  const auto broken = parseCodexRollout(
      lines({event(R"({"type":"agent_message","message":"Lost","memory_citation":{"rolloutIds":"r-3"}})"),
             replyEvent("Kept")}),
      false);
  EXPECT_EQ(describeAll(broken), (Strings{"assistant:Kept"}));
}

// --- Goals --------------------------------------------------------------------

struct GoalCase {
  const char* name;
  Strings rows;
  // Only ids are compared, as the id is what decides whether a goal is a repeat.
  Strings ids;
};

class CodexGoals : public ::testing::TestWithParam<GoalCase> {};

TEST_P(CodexGoals, are_keyed_by_thread_and_creation_time) {
  EXPECT_EQ(idsOf(parseCodexRollout(lines(GetParam().rows), false)), GetParam().ids);
}

// The id is made of thread and time, each with its own fallbacks. The goal's own threadId wins
// over the payload's, and the session id comes last. The time is createdAt, as number or string,
// then the row's time in microseconds, then the line position: after session_meta at 0 and a blank
// line at 1, the goal is at 2. A second goal with the same id is dropped even if its objective
// changed. A blank objective, or a goal that is no object, gives no block.
INSTANTIATE_TEST_SUITE_P(
    Goals, CodexGoals,
    ::testing::Values(
        GoalCase{"goal_thread_and_time",
                 {event(R"({"type":"thread_goal_updated","threadId":"t0","goal":{"objective":"Ship","threadId":"t1","createdAt":1700}})")},
                 {"codex-goal:t1:1700"}},
        GoalCase{"repeat_is_dropped",
                 {event(R"({"type":"thread_goal_updated","goal":{"objective":"Ship","threadId":"t1","createdAt":"c"}})"),
                  event(R"({"type":"thread_goal_updated","goal":{"objective":"Ship more","threadId":"t1","createdAt":"c"}})"),
                  event(R"({"type":"thread_goal_updated","goal":{"objective":"Ship","threadId":"t2","createdAt":"c"}})")},
                 {"codex-goal:t1:c", "codex-goal:t2:c"}},
        GoalCase{"payload_thread_and_row_time",
                 {event(R"({"type":"thread_goal_updated","threadId":"t9","goal":{"objective":"Ship"}})", "10:00:00.250")},
                 {"codex-goal:t9:1772359200250000"}},
        GoalCase{"session_and_row_index",
                 {row("session_meta", R"({"id":"sess"})"), "",
                  event(R"({"type":"thread_goal_updated","goal":{"objective":"Ship"}})", "")},
                 {"codex-goal:sess:2"}},
        GoalCase{"blank_objective",
                 {event(R"({"type":"thread_goal_updated","goal":{"objective":" \n "}})"),
                  event(R"({"type":"thread_goal_updated","goal":"Ship"})")},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// White space is looked at only to find a blank objective. The text of an accepted goal must keep
// its outer spaces and line feed.
TEST(CodexGoals, keep_the_objective_as_written) {
  const auto data = parseCodexRollout(
      event(R"({"type":"thread_goal_updated","goal":{"objective":"  Ship it\n","threadId":"t","createdAt":1}})"),
      false);
  EXPECT_EQ(describeAll(data), (Strings{"user:  Ship it\n"}));
}

// --- Session facts ------------------------------------------------------------

TEST(CodexSessionFacts, session_meta_gives_id_directory_and_branch) {
  // The second row changes only what it gives in usable form. Its null id counts as absent, so
  // session_id "def" replaces "abc", while the empty cwd and the number as branch leave the
  // earlier values.
  const auto data = parseCodexRollout(
      lines({row("session_meta", R"({"id":"abc","cwd":"/work/app","git":{"branch":"main"}})"),
             row("session_meta", R"({"id":null,"session_id":"def","cwd":"","git":{"branch":7}})")}),
      false);
  EXPECT_EQ(data.sessionId, "def");
  EXPECT_EQ(data.cwd, "/work/app");
  EXPECT_EQ(data.gitBranch, "main");

  // A present id of the wrong type leaves no fallback to "session_id".
  EXPECT_EQ(parseCodexRollout(row("session_meta", R"({"id":5,"session_id":"def"})"), false).sessionId, "");
}

TEST(CodexSessionFacts, turn_context_sets_model_effort_and_permissions) {
  // The second row has a new model, no effort, and empty policies, which separates values that are
  // cleared from values that are kept.
  const auto data = parseCodexRollout(
      lines({row("turn_context",
                 R"({"model":"gpt-5","effort":"high","sandbox_policy":{"type":"workspace-write"},"approval_policy":"on-request"})",
                 "10:00:00"),
             row("turn_context", R"({"model":"gpt-5-codex","sandbox_policy":{"type":""},"approval_policy":""})",
                 "10:05:00")}),
      false);
  EXPECT_EQ(data.model, "gpt-5-codex");
  EXPECT_EQ(data.modelAt, at("10:05:00"));
  // A new model without an effort clears the level.
  EXPECT_FALSE(data.thinkingLevel.has_value());
  EXPECT_EQ(data.thinkingLevelAt, at("10:05:00"));
  // Empty policies don't overwrite the earlier ones, but the time of the permissions still moves
  // on to the second row.
  EXPECT_EQ(data.sandboxPolicy, "workspace-write");
  EXPECT_EQ(data.approvalPolicy, "on-request");
  EXPECT_EQ(data.permissionAt, at("10:05:00"));

  // Here the effort is cleared by an explicit null, without a new model. The last row names
  // neither model nor effort, so the level keeps its time of 10:01, while its own missing time
  // empties the permission time.
  const auto effortOnly = parseCodexRollout(
      lines({row("turn_context", R"({"model":"gpt-5","effort":"low"})", "10:00:00"),
             row("turn_context", R"({"effort":null})", "10:01:00"), row("turn_context", R"({})", "")}),
      false);
  EXPECT_EQ(effortOnly.model, "gpt-5");
  EXPECT_FALSE(effortOnly.thinkingLevel.has_value());
  EXPECT_EQ(effortOnly.thinkingLevelAt, at("10:01:00"));
  // Every turn context stamps the permissions, also without a time.
  EXPECT_FALSE(effortOnly.permissionAt.has_value());
}

struct SettingsCase {
  const char* name;
  // Raw JSON pasted into the row as it is, so a profile that is a string must bring its own
  // quotes.
  std::string profile;
  // Without a value the profile must leave the sandbox policy unset, not set it to an empty
  // string.
  std::optional<std::string> sandbox;
  bool stampsPermissions;
};

class CodexThreadSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(CodexThreadSettings, permission_profile_gives_the_sandbox) {
  // The settings event names the effort reasoning_effort, unlike a turn context. Model, effort and
  // directory are the same in each case and must be read whatever the profile holds, even when it
  // is no object.
  const auto data = parseCodexRollout(
      event(R"({"type":"thread_settings_applied","thread_settings":{"model":"gpt-5","reasoning_effort":"medium",)"
            R"("cwd":"/srv","permission_profile":)" +
                GetParam().profile + "}}",
            "10:02:00"),
      false);
  EXPECT_EQ(data.model, "gpt-5");
  EXPECT_EQ(data.thinkingLevel, "medium");
  EXPECT_EQ(data.thinkingLevelAt, at("10:02:00"));
  EXPECT_EQ(data.cwd, "/srv");
  EXPECT_EQ(data.sandboxPolicy, GetParam().sandbox);
  // The row has no approval policy, so only a profile that yields a sandbox can set the permission
  // time.
  EXPECT_EQ(data.permissionAt.has_value(), GetParam().stampsPermissions);
}

// For a managed profile one entry with write access is enough for workspace-write, also after a
// read entry. A file_system without entries counts as read-only, but with no file_system at all
// nothing can be told, and neither policy nor time is set.
INSTANTIATE_TEST_SUITE_P(
    Profiles, CodexThreadSettings,
    ::testing::Values(
        SettingsCase{"disabled", R"({"type":"disabled"})", "danger-full-access", true},
        SettingsCase{"managed_writable",
                     R"({"type":"managed","file_system":{"entries":[{"access":"read"},{"access":"write"}]}})",
                     "workspace-write", true},
        SettingsCase{"managed_read_only", R"({"type":"managed","file_system":{"entries":[{"access":"read"}]}})",
                     "read-only", true},
        SettingsCase{"managed_without_entries", R"({"type":"managed","file_system":{}})", "read-only", true},
        SettingsCase{"managed_without_file_system", R"({"type":"managed"})", std::nullopt, false},
        SettingsCase{"other_type", R"({"type":"custom"})", std::nullopt, false},
        SettingsCase{"not_an_object", R"("disabled")", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An approval policy sets the permission time by itself, without a permission profile. The second
// rename is empty and must not wipe the title given by the first.
TEST(CodexSessionFacts, approval_policy_in_settings_stamps_permissions_and_titles_follow_renames) {
  const auto data = parseCodexRollout(
      lines({event(R"({"type":"thread_settings_applied","thread_settings":{"approval_policy":"never"}})", "10:03:00"),
             event(R"({"type":"thread_name_updated","thread_name":"Build fix"})"),
             event(R"({"type":"thread_name_updated","thread_name":""})")}),
      false);
  EXPECT_EQ(data.approvalPolicy, "never");
  EXPECT_EQ(data.permissionAt, at("10:03:00"));
  EXPECT_EQ(data.title, "Build fix");
}

}  // namespace
}  // namespace vessa
