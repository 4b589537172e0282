/*
 * Checks where a transcript may be cut so that its newer and older parts can be parsed separately.
 * Small hand-made buffers pin the rule of each agent, and carries are compared and hashed, since
 * they take state from the newer parse to the older one. Recorded Claude and Codex files are then
 * cut where the code under test says, the newer part is parsed first, and its carry goes to the
 * older part. The expected cuts come from a second reading of the same rows written here, so a
 * change to the turn rules must be made in both places.
 */
#include "domain/chat/parsing/turn_boundary.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/parsing/parser_carry.h"
#include "support/transcript_test_helpers.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace transcript_fixtures;

// --- Small buffers --------------------------------------------------------------

const std::string kClaudePrompt = R"({"type":"user","uuid":"u1","message":{"role":"user","content":"hi"}})";
// The quoted word in the reply would fool a plain text search for user rows.
const std::string kClaudeReply =
    R"({"type":"assistant","uuid":"a1","message":{"role":"assistant","content":"the \"user\" asked"}})";
// Tool results also carry the type "user"; the toolUseResult member is what sets them apart from a
// prompt.
const std::string kClaudeToolResult = R"({"type":"user","uuid":"r1","toolUseResult":{"stdout":"ok"}})";
// A null result counts as no result, so this row is a prompt. A test for mere presence of the
// member would skip it.
const std::string kClaudeNullToolResult = R"({"type":"user","uuid":"r2","toolUseResult":null})";
const std::string kClaudeMeta = R"({"type":"user","uuid":"m1","isMeta":true})";
const std::string kClaudeSidechain = R"({"type":"user","uuid":"s1","isSidechain":true})";
// This row looks like a prompt by type and role, but its flag ties it to the entry before it. A
// cut here would split the two.
const std::string kClaudeCompactSummary =
    R"({"type":"user","uuid":"c1","isCompactSummary":true,"message":{"role":"user","content":"Summary: the user"}})";
const std::string kClaudeCommandOutput =
    R"({"type":"user","uuid":"o1","message":{"content":"<local-command-stdout>Set model</local-command-stdout>"}})";
// A prompt typed with a byte that is not UTF-8 inside its text.
const std::string kClaudeBadBytes = "{\"type\":\"user\",\"uuid\":\"b1\",\"message\":{\"content\":\"caf\xE9\"}}";

// Codex writes one user message on two rows, this item and then the event below. A cut between
// them would put one message into both parts.
const std::string kCodexItem =
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}})";
const std::string kCodexAssistantItem =
    R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[]}})";
const std::string kCodexEvent = R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})";
const std::string kCodexOther = R"({"type":"event_msg","payload":{"type":"agent_message","message":"done"}})";
const std::string kCodexTaskStarted = R"({"type":"event_msg","payload":{"type":"task_started","turn_id":"t1"}})";
// Context rows may stand between the start of a turn and its user message, so the search for a cut
// has to step back over them.
const std::string kCodexTurnContext = R"({"type":"turn_context","payload":{"model":"gpt-5"}})";
const std::string kCodexTaskComplete = R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":"t1"}})";
const std::string kCodexDeveloperItem =
    R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[]}})";
// Names the event type without being one.
const std::string kCodexMention = R"({"type":"response_item","payload":{"type":"reasoning","text":"user_message"}})";

const std::string kAntigravityInput = R"({"type":"USER_INPUT","source":"USER_EXPLICIT","content":"hi"})";
// Differs from the input above in its source alone, which is enough to make it no turn start.
const std::string kAntigravitySystemInput = R"({"type":"USER_INPUT","source":"SYSTEM","content":"hi"})";
const std::string kAntigravityReply = R"({"type":"PLANNER_RESPONSE","content":"USER_INPUT seen"})";

const std::string kPiPrompt = R"({"type":"message","message":{"role":"user","content":"hi"}})";

const std::string kGrokTurnCompleted =
    R"({"method":"session/update","params":{"update":{"sessionUpdate":"turn_completed"}}})";
// Holds the name of the completion update as text, so a match anywhere in the line is not enough.
const std::string kGrokChunk =
    R"({"method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","text":"turn_completed"}}})";
const std::string kGrokPrompt = R"({"type":"user","prompt_index":3,"content":"hi"})";
// A null index still counts as present, unlike Claude's null tool result, which counts as absent.
const std::string kGrokNullIndex = R"({"type":"user","prompt_index":null,"content":"hi"})";
// Has a prompt index like a typed prompt, but the synthetic reason keeps it from opening a turn.
const std::string kGrokSynthetic = R"({"type":"user","prompt_index":4,"synthetic_reason":"resume","content":"go on"})";
const std::string kGrokReply = R"({"type":"assistant","content":"the \"user\" prompt_index"})";

// Keeps the lines apart so cases can name a line by its index instead of a byte offset that would
// change with any edit to the rows.
struct Buffer {
  std::vector<std::string> lines;
  // False leaves the last line unterminated, as when a file is read while its last row is still
  // being written.
  bool finalLineFeed = true;

  std::string bytes() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (i + 1 < lines.size() || finalLineFeed) text += "\n";
    }
    return text;
  }

  // Where line `index` starts; lines.size() is just past the last line feed.
  std::size_t startOf(std::size_t index) const {
    std::size_t offset = 0;
    // The added 1 is the line feed put in by bytes(). A carriage return belongs to the line text
    // itself and is counted by its size.
    for (std::size_t i = 0; i < index; ++i) offset += lines[i].size() + 1;
    return offset;
  }
};

constexpr std::string_view kChatHistoryPath = "/home/u/.grok/chat_history.jsonl";

struct CutCase {
  const char* name;
  AgentKind agent;
  Buffer buffer;
  // Where the buffer begins in the file. At 0 the first line is known to be whole; at any other
  // value it may be the tail of a longer line, so it cannot be a cut.
  std::uint64_t baseOffset;
  std::optional<std::size_t> expectedLine;  // Base offset + start of this line.
  // The default is not a chat history path, so Grok cases without a path of their own are read as
  // updates.
  std::string_view path = "/home/u/session.jsonl";
};

std::optional<std::uint64_t> expectedOffset(const CutCase& c) {
  if (!c.expectedLine) return std::nullopt;
  return c.baseOffset + c.buffer.startOf(*c.expectedLine);
}

TEST(LastSafeFreezeOffset, cuts_at_the_last_user_turn_of_each_agent) {
  // clang-format off
  const std::vector<CutCase> cases = {
      {"claude_last_line_is_the_prompt", AgentKind::claude,
       {{kClaudeReply, kClaudeReply, kClaudePrompt}}, 0, 2},
      {"claude_tool_result_is_skipped", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeReply, kClaudeToolResult}}, 0, 1},
      {"claude_meta_is_skipped", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeReply, kClaudeMeta}}, 0, 1},
      {"claude_sidechain_is_skipped", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeSidechain, kClaudeReply}}, 0, 1},
      {"claude_null_tool_result_is_a_prompt", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply, kClaudeNullToolResult}}, 0, 2},
      {"claude_quoted_user_in_a_reply_is_no_prompt", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeReply, kClaudeReply}}, 0, 1},
      {"claude_unterminated_last_prompt_counts", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply, kClaudePrompt}, false}, 0, 2},
      {"claude_broken_json_is_skipped", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply, R"({"type":"user",)"}}, 0, 0},
      {"claude_padded_line_with_carriage_return", AgentKind::claude,
       {{kClaudeReply, "  " + kClaudePrompt + "\r", kClaudeReply}}, 0, 1},
      {"claude_bytes_that_are_not_utf8_decode_leniently", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply, kClaudeBadBytes}}, 0, 2},
      {"claude_prompt_on_the_first_line_at_file_start", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply}}, 0, 0},
      {"claude_first_line_of_a_window_may_be_cut", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply}}, 500, std::nullopt},
      {"claude_prompt_after_the_first_line_of_a_window", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeReply}}, 500, 1},
      {"claude_compaction_summary_stays_with_its_boundary", AgentKind::claude,
       {{kClaudePrompt, kClaudeReply, kClaudeCompactSummary, kClaudeReply}}, 0, 0},
      {"claude_command_output_stays_with_its_command", AgentKind::claude,
       {{kClaudeReply, kClaudePrompt, kClaudeCommandOutput}}, 0, 1},
      {"claude_no_prompt", AgentKind::claude,
       {{kClaudeReply, kClaudeToolResult}}, 0, std::nullopt},

      {"codex_item_and_event_cut_before_the_item", AgentKind::codex,
       {{kCodexOther, kCodexItem, kCodexEvent, kCodexOther}}, 0, 1},
      {"codex_event_alone", AgentKind::codex,
       {{kCodexOther, kCodexOther, kCodexEvent}}, 0, 2},
      {"codex_assistant_item_before_the_event_stays_behind", AgentKind::codex,
       {{kCodexOther, kCodexAssistantItem, kCodexEvent}}, 0, 2},
      {"codex_empty_line_between_item_and_event", AgentKind::codex,
       {{kCodexItem, "", kCodexEvent}}, 0, 2},
      {"codex_item_on_a_window_first_line", AgentKind::codex,
       {{kCodexItem, kCodexEvent, kCodexOther}}, 500, std::nullopt},
      {"codex_item_on_the_file_first_line", AgentKind::codex,
       {{kCodexItem, kCodexEvent, kCodexOther}}, 0, 0},
      {"codex_event_on_a_window_second_line", AgentKind::codex,
       {{kCodexOther, kCodexEvent, kCodexOther}}, 500, std::nullopt},
      {"codex_later_event_in_a_window", AgentKind::codex,
       {{kCodexOther, kCodexEvent, kCodexOther, kCodexItem, kCodexEvent}}, 500, 3},
      {"codex_event_on_the_file_first_line", AgentKind::codex,
       {{kCodexEvent, kCodexOther}}, 0, 0},
      {"codex_task_started_before_context_item_and_event", AgentKind::codex,
       {{kCodexOther, kCodexTaskStarted, kCodexTurnContext, kCodexItem, kCodexEvent}}, 0, 1},
      {"codex_task_started_right_before_the_event", AgentKind::codex,
       {{kCodexOther, kCodexTaskStarted, kCodexEvent}}, 0, 1},
      {"codex_message_sent_while_a_turn_runs_opens_no_turn", AgentKind::codex,
       {{kCodexTaskStarted, kCodexItem, kCodexEvent, kCodexOther, kCodexItem, kCodexEvent}}, 0, 0},
      {"codex_message_after_a_turn_ended_opens_one", AgentKind::codex,
       {{kCodexTaskStarted, kCodexOther, kCodexTaskComplete, kCodexItem, kCodexEvent}}, 0, 3},
      {"codex_instructions_written_before_the_start_open_the_turn", AgentKind::codex,
       {{kCodexOther, kCodexTaskComplete, kCodexDeveloperItem, kCodexItem, kCodexTaskStarted, kCodexTurnContext,
         kCodexItem, kCodexEvent}}, 0, 2},
      {"codex_instructions_after_the_start_stay_with_it", AgentKind::codex,
       {{kCodexOther, kCodexTaskStarted, kCodexDeveloperItem, kCodexTurnContext, kCodexItem, kCodexEvent}}, 0, 1},
      {"codex_turn_after_one_that_never_ended_is_no_cut", AgentKind::codex,
       {{kCodexTaskStarted, kCodexItem, kCodexEvent, kCodexOther, kCodexTaskStarted, kCodexItem, kCodexEvent}}, 0, 0},
      {"codex_message_without_turn_events_opens_one", AgentKind::codex,
       {{kCodexItem, kCodexEvent, kCodexAssistantItem, kCodexItem, kCodexItem, kCodexEvent}}, 0, 3},
      {"codex_task_started_on_a_window_first_line", AgentKind::codex,
       {{kCodexTaskStarted, kCodexTurnContext, kCodexEvent}}, 500, std::nullopt},
      {"codex_mention_of_the_event_type", AgentKind::codex,
       {{kCodexEvent, kCodexOther, kCodexMention}}, 0, 0},

      {"antigravity_explicit_input", AgentKind::antigravity,
       {{kAntigravityInput, kAntigravityReply, kAntigravityInput, kAntigravityReply}}, 0, 2},
      {"antigravity_system_input_is_skipped", AgentKind::antigravity,
       {{kAntigravityInput, kAntigravityReply, kAntigravitySystemInput}}, 0, 0},

      {"pi_never", AgentKind::pi,
       {{kPiPrompt, kPiPrompt, kClaudePrompt}}, 0, std::nullopt},

      {"grok_updates_after_the_last_completed_turn", AgentKind::grok,
       {{kGrokChunk, kGrokTurnCompleted, kGrokChunk, kGrokTurnCompleted, kGrokChunk}}, 0, 4},
      {"grok_updates_unterminated_last_line_is_ignored", AgentKind::grok,
       {{kGrokTurnCompleted, kGrokChunk, kGrokTurnCompleted}, false}, 0, 1},
      {"grok_updates_first_line_of_a_window_is_skipped", AgentKind::grok,
       {{kGrokTurnCompleted, kGrokChunk}}, 500, std::nullopt},
      {"grok_updates_after_the_window_first_line", AgentKind::grok,
       {{kGrokChunk, kGrokTurnCompleted}}, 500, 2},
      {"grok_history_prompt", AgentKind::grok,
       {{kGrokPrompt, kGrokReply, kGrokPrompt, kGrokReply}}, 0, 2, kChatHistoryPath},
      {"grok_history_synthetic_prompt_is_skipped", AgentKind::grok,
       {{kGrokPrompt, kGrokReply, kGrokSynthetic, kGrokReply}}, 0, 0, kChatHistoryPath},
      {"grok_history_null_index_is_present", AgentKind::grok,
       {{kGrokPrompt, kGrokReply, kGrokNullIndex, kGrokReply}}, 0, 2, kChatHistoryPath},
      {"grok_history_lines_read_as_updates", AgentKind::grok,
       {{kGrokPrompt, kGrokReply}}, 0, std::nullopt},
      {"grok_updates_read_as_history", AgentKind::grok,
       {{kGrokTurnCompleted, kGrokChunk}}, 0, std::nullopt, kChatHistoryPath},
  };
  // clang-format on
  for (const CutCase& c : cases) {
    // Names the case in any failure, since all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lastSafeFreezeOffset(c.agent, c.buffer.bytes(), c.baseOffset, c.path), expectedOffset(c));
  }
}

TEST(LastSafeFreezeOffset, nothing_without_a_complete_line_in_a_window) {
  for (const AgentKind agent :
       {AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi, AgentKind::antigravity}) {
    for (const std::string& line : {kClaudePrompt, kCodexEvent, kGrokTurnCompleted, kGrokPrompt, kAntigravityInput}) {
      SCOPED_TRACE(line);
      // The single line is the first of a window at base 700 and has no line feed, so its start
      // cannot be relied on and its end may be missing. No agent may cut there, even at a row it
      // would otherwise accept.
      EXPECT_EQ(lastSafeFreezeOffset(agent, line, 700, "/h/chat_history.jsonl"), std::nullopt);
      EXPECT_EQ(lastSafeFreezeOffset(agent, line, 700, "/h/updates.jsonl"), std::nullopt);
    }
    // At base 0 the first line would be allowed, so this shows that empty text alone gives
    // nothing.
    EXPECT_EQ(lastSafeFreezeOffset(agent, "", 0, "/h/updates.jsonl"), std::nullopt);
  }
}

TEST(LastUserTurnStartOffset, grok_has_no_user_turn_starts) {
  const Buffer buffer{{kGrokPrompt, kGrokTurnCompleted, kClaudePrompt}};
  // Grok is cut after completed turns and not before prompts, so this function gives nothing for
  // it even where a prompt row exists.
  EXPECT_EQ(lastUserTurnStartOffset(AgentKind::grok, buffer.bytes(), 0), std::nullopt);
  // The same bytes do have a turn start for Claude, so the empty Grok answer above comes from the
  // agent and not from the buffer.
  EXPECT_EQ(lastUserTurnStartOffset(AgentKind::claude, buffer.bytes(), 0), buffer.startOf(2));
}

TEST(PairSafeSegmentStart, moves_past_a_codex_event_whose_item_lies_before) {
  struct Case {
    const char* name;
    AgentKind agent;
    Buffer buffer;
    std::size_t line;
    // Given in bytes and not as a line, because an unterminated event moves the start to the
    // length of the buffer, where no line begins.
    std::size_t expected;  // Byte offset.
  };
  // A segment that starts at this event would show a message whose item lies in the part before
  // it. The start therefore moves to the next line.
  const Buffer eventFirst{{kCodexEvent, kCodexOther}};
  // No line follows the event, so the start can only move to the end, which leaves an empty
  // segment.
  const Buffer eventLast{{kCodexOther, kCodexEvent}, false};
  const std::vector<Case> cases = {
      {"event_line_is_passed", AgentKind::codex, eventFirst, 0, eventFirst.startOf(1)},
      {"unterminated_event_line_gives_the_length", AgentKind::codex, eventLast, 1, eventLast.bytes().size()},
      {"item_line_stays", AgentKind::codex, {{kCodexItem, kCodexEvent}}, 0, 0},
      {"mention_of_the_event_type_stays",
       AgentKind::codex,
       {{kCodexOther, kCodexMention}},
       1,
       Buffer{{kCodexOther}}.startOf(1)},
      {"broken_event_line_stays",
       AgentKind::codex,
       {{R"({"type":"event_msg","payload":{"type":"user_message")", kCodexOther}},
       0,
       0},
      {"empty_line_stays", AgentKind::codex, {{"", kCodexEvent}}, 0, 0},
      {"end_of_buffer_stays", AgentKind::codex, eventFirst, 2, eventFirst.startOf(2)},
      {"other_agents_stay", AgentKind::claude, eventFirst, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start handed in must be the beginning of a line. A start that needs no move comes back
    // unchanged, also when it is the end of the buffer.
    EXPECT_EQ(pairSafeSegmentStart(c.agent, c.buffer.bytes(), c.buffer.startOf(c.line)), c.expected);
  }
}

// --- Carries --------------------------------------------------------------------

TEST(SameSegmentBoundary, compares_carries_of_one_kind_by_what_crosses_the_cut) {
  ClaudeParserCarry claude;
  claude.recentUuids = {"a", "b"};
  ClaudeParserCarry claudeSame = claude;
  ClaudeParserCarry claudeReordered;
  // Holds the same ids in another order, which must count as a different boundary.
  claudeReordered.recentUuids = {"b", "a"};

  CodexParserCarry codex;
  codex.pendingOutputs = {{"call-1", "one"}, {"call-2", "two"}};
  codex.recentRowIds = {"r1", "r2"};
  CodexParserCarry codexOtherRows;
  // The same two outputs in reverse order, with other row ids below. The boundary comparison must
  // overlook both differences.
  codexOtherRows.pendingOutputs = {{"call-2", "two"}, {"call-1", "one"}};
  codexOtherRows.recentRowIds = {"r9"};
  CodexParserCarry codexOtherOutput = codex;
  // The three variants from here each differ from the first carry in one way: the output text, the
  // call id, and the number of outputs.
  codexOtherOutput.pendingOutputs[1].second = "changed";
  CodexParserCarry codexOtherCall = codex;
  codexOtherCall.pendingOutputs[1].first = "call-3";
  CodexParserCarry codexFewer = codex;
  codexFewer.pendingOutputs.pop_back();

  PiParserCarry pi;
  pi.parentId = "p1";
  pi.configRoot = "/root";
  PiParserCarry piSame = pi;
  PiParserCarry piOtherRoot = pi;
  // An absent root is not the same as a root with a value, so the two carries must differ.
  piOtherRoot.configRoot.reset();

  AntigravityParserCarry antigravity;
  antigravity.pendingToolOutput = "out";
  AntigravityParserCarry antigravitySame = antigravity;
  AntigravityParserCarry antigravityNone;

  // Holds pointers to the carries above, which must outlive the table. A null pointer stands for a
  // parse that gave no carry.
  struct Case {
    const char* name;
    const ChatParserCarry* a;
    const ChatParserCarry* b;
    bool expected;
  };
  // Unequal pairs of different size are tried both ways round. A comparison that looked up the
  // outputs of the first carry in the second would accept codexFewer against codex and fail only
  // in the other direction. The same holds for pairs of different kinds.
  const std::vector<Case> cases = {
      {"none_and_none", nullptr, nullptr, true},
      {"none_and_claude", nullptr, &claude, false},
      {"claude_and_none", &claude, nullptr, false},
      {"claude_equal", &claude, &claudeSame, true},
      {"claude_order_matters", &claude, &claudeReordered, false},
      {"claude_and_pi", &claude, &pi, false},
      {"pi_and_claude", &pi, &claude, false},
      {"codex_rows_do_not_matter", &codex, &codexOtherRows, true},
      {"codex_other_output", &codex, &codexOtherOutput, false},
      {"codex_other_call", &codex, &codexOtherCall, false},
      {"codex_fewer_outputs", &codex, &codexFewer, false},
      {"codex_fewer_outputs_reversed", &codexFewer, &codex, false},
      {"codex_and_claude", &codex, &claude, false},
      {"pi_equal", &pi, &piSame, true},
      {"pi_other_root", &pi, &piOtherRoot, false},
      {"antigravity_equal", &antigravity, &antigravitySame, true},
      {"antigravity_other_output", &antigravity, &antigravityNone, false},
      {"antigravity_and_codex", &antigravityNone, &codex, false},
      {"codex_and_antigravity", &codex, &antigravityNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sameSegmentBoundary(c.a, c.b), c.expected);
  }
  // The live parse's carry must match exactly; only the boundary ignores rows.
  EXPECT_FALSE(codex == codexOtherRows);
}

TEST(CodexParserCarry, hash_agrees_with_equality) {
  CodexParserCarry carry;
  carry.pendingOutputs = {{"call-1", "one"}, {"call-2", "two"}};
  carry.recentRowIds = {"r1", "r2"};
  CodexParserCarry outputsReordered = carry;
  // The swap is made on the original after the copy, so the two now list the same outputs in
  // opposite order.
  std::swap(carry.pendingOutputs[0], carry.pendingOutputs[1]);
  // Equality ignores the order of pending outputs, so the hash must too, or equal carries could
  // land in different buckets of a hash table.
  ASSERT_EQ(carry, outputsReordered);
  EXPECT_EQ(std::hash<CodexParserCarry>{}(carry), std::hash<CodexParserCarry>{}(outputsReordered));

  // Unequal carries that a careless combination would collide on.
  CodexParserCarry rowsReordered = carry;
  // Row ids do count in order, unlike the outputs, so this carry is unequal and should hash
  // differently.
  rowsReordered.recentRowIds = {"r2", "r1"};
  CodexParserCarry keyAndValueSwapped = carry;
  keyAndValueSwapped.pendingOutputs = {{"one", "call-1"}, {"call-2", "two"}};
  CodexParserCarry valuesCrossed = carry;
  // Adding up the hashes of all call ids and texts would give the same sum here, since the same
  // four strings occur. The hash has to bind each call to its own text.
  valuesCrossed.pendingOutputs = {{"call-1", "two"}, {"call-2", "one"}};
  CodexParserCarry rowsAsOutputs;
  // Leaves the outputs empty, so a hash built from the row ids alone would collide with the full
  // carry.
  rowsAsOutputs.recentRowIds = carry.recentRowIds;
  for (const CodexParserCarry* other : {&rowsReordered, &keyAndValueSwapped, &valuesCrossed, &rowsAsOutputs}) {
    EXPECT_FALSE(carry == *other);
    // Unequal values may share a hash in general. This holds for these chosen carries and is a
    // check on how the hash mixes its parts.
    EXPECT_NE(carry.hash(), other->hash());
  }
}

// --- Recorded transcripts -----------------------------------------------------------

const fs::path kFixtures = VESSA_TRANSCRIPT_FIXTURES_DIR;

// Accepts the JSON value true alone. A missing member, null, or the text "true" all count as
// false.
bool isTrueMember(const Json& object, const char* key) {
  const Json* found = member(object, key);
  return found != nullptr && found->is_boolean() && found->get<bool>();
}

// A compaction summary and a local command's output belong to the entry
// before them.
bool isClaudePrompt(const Json& entry) {
  const Json* result = member(entry, "toolUseResult");
  const Json* message = member(entry, "message");
  // A message that is missing or no object gives no content, which keeps the lookup from being
  // made on a value without members.
  const Json* content = message != nullptr && message->is_object() ? member(*message, "content") : nullptr;
  // Content may also be a list. It then reads as empty text here, so such an entry can still be a
  // prompt but never command output.
  const std::string text = content != nullptr && content->is_string() ? content->get<std::string>() : "";
  const bool commandOutput = text.find("<local-command-stdout>") != std::string::npos ||
                             text.find("<local-command-stderr>") != std::string::npos;
  return stringMember(entry, "type") == "user" && (result == nullptr || result->is_null()) &&
         !isTrueMember(entry, "isMeta") && !isTrueMember(entry, "isSidechain") &&
         !isTrueMember(entry, "isCompactSummary") && !commandOutput;
}

bool isCodexRow(const Json& row, std::string_view type, std::string_view payloadType) {
  // The payload is checked to be an object before its type is read. Callers rely on this: after a
  // true answer they may use the payload without a check of their own.
  const Json* payload = member(row, "payload");
  return stringMember(row, "type") == type && payload != nullptr && payload->is_object() &&
         stringMember(*payload, "type") == payloadType;
}

// Two places are kept because they can lie on different rows: a Codex turn starts at its first
// opening row but is recognised by the event some rows later. A window that ends before lineEnd
// does not hold the proof of the turn.
struct TurnStart {
  std::size_t offset;
  std::size_t lineEnd;  // End of the line that makes it a turn start.
};

// Where user turns open, read with another JSON reader: a Codex turn opens
// with the rows before its user message event that open turns (its start,
// context rows, developer and user items), unless a turn still runs
// before them (started, with no end since).
bool isCodexOpening(const Json& row) {
  const std::string type = stringMember(row, "type");
  if (type == "turn_context" || isCodexRow(row, "event_msg", "task_started")) return true;
  if (!isCodexRow(row, "response_item", "message")) return false;
  // The payload can be used directly because isCodexRow has just shown that it exists and is an
  // object.
  const std::string role = stringMember(*member(row, "payload"), "role");
  return role == "user" || role == "developer" || role == "system";
}

// Gives the turn starts in file order, which lets callers take the last one as the newest. Claude
// needs one row at a time, while Codex needs the running state of the rows before the turn, so
// that state is worked out for all lines in a first pass.
std::vector<TurnStart> userTurnStarts(AgentKind agent, const std::vector<JsonLine>& lines) {
  std::vector<TurnStart> starts;
  // Whether a turn runs after each line: started and not yet ended.
  std::vector<bool> running(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The state is carried over before the row is looked at, so an empty or broken line keeps the
    // state of the line before it.
    running[i] = i > 0 && running[i - 1];
    if (!lines[i].json) continue;
    const Json& row = *lines[i].json;
    if (isCodexRow(row, "event_msg", "task_started")) running[i] = true;
    if (isCodexRow(row, "event_msg", "task_complete") || isCodexRow(row, "event_msg", "turn_aborted")) {
      running[i] = false;
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].json) continue;
    const Json& row = *lines[i].json;
    const std::size_t lineEnd = lines[i].offset + lines[i].text.size();
    if (agent == AgentKind::claude) {
      if (isClaudePrompt(row)) starts.push_back({lines[i].offset, lineEnd});
      continue;
    }
    if (!isCodexRow(row, "event_msg", "user_message")) continue;
    // Steps back from the event over rows that open a turn and stops at any other row, at a line
    // without JSON, or at the file start. For other, start, context, item, event it goes from 4 to
    // 1.
    std::size_t first = i;
    while (first > 0 && lines[first - 1].json && isCodexOpening(*lines[first - 1].json)) --first;
    if (first == 0 || !running[first - 1]) starts.push_back({lines[first].offset, lineEnd});
  }
  return starts;
}

struct RecordedFile {
  AgentKind agent;
  fs::path path;
};

std::vector<RecordedFile> recordedFiles() {
  std::vector<RecordedFile> files;
  for (const auto& [agent, dir] : {std::pair{AgentKind::claude, "claude-code"}, std::pair{AgentKind::codex, "codex"}}) {
    // The directory comes from the agent's entry in the list above, so each file is later parsed
    // by the parser that belongs to it.
    for (const std::string& name : jsonlFileNames(kFixtures / dir)) {
      // A sub-agent's own file has no typed prompt of the main line.
      if (name.find("__agent-") == std::string::npos) files.push_back({agent, kFixtures / dir / name});
    }
  }
  return files;
}

struct SplitParse {
  std::vector<std::string> olderIds;
  std::vector<std::string> newerIds;
};

// Ids that name one entry wherever it is parsed. Claude "L" ids count lines
// of the parsed text and reply texts are numbered per parse.
std::vector<std::string> entryIds(AgentKind agent, const ChatSessionData& data) {
  // The ids keep the order of the blocks and may repeat. Repeats must survive here, because the
  // final check counts them.
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) {
    if (agent == AgentKind::claude) {
      const auto* reply = block->as<AssistantTextBlock>();
      // Claude replies marked as narration keep their ids in the list, so they are still checked
      // across a cut.
      if (block->id.starts_with("L") || (reply != nullptr && !reply->isNarration)) continue;
    }
    ids.push_back(block->id);
  }
  return ids;
}

// The newer part first, its carry handed to the older part.
SplitParse parseSplit(AgentKind agent, std::string_view text, std::size_t cut) {
  const std::string_view older = text.substr(0, cut);
  const std::string_view newer = text.substr(cut);
  if (agent == AgentKind::claude) {
    // The arguments say that this is no sub-agent file and that text before this part has been cut
    // off. For the older part the second flag is false, because it begins at the file start.
    const ClaudeSessionParseResult newerResult = parseClaudeTranscriptSegment(newer, false, true);
    const ClaudeSessionParseResult olderResult = parseClaudeTranscriptSegment(older, false, false, newerResult.carry);
    return {entryIds(agent, olderResult.data), entryIds(agent, newerResult.data)};
  }
  // The newer part gets a prefix made from its start offset, while the older part starts at 0 and
  // takes the default. The empty optionals leave out a session start and a carry, as nothing newer
  // exists.
  const CodexSessionParseResult newerResult =
      parseCodexRolloutSegment(newer, true, std::nullopt, std::nullopt, segmentPrefix(cut));
  const CodexSessionParseResult olderResult = parseCodexRolloutSegment(older, false, std::nullopt, newerResult.carry);
  return {entryIds(agent, olderResult.data), entryIds(agent, newerResult.data)};
}

std::vector<std::string> wholeIds(AgentKind agent, std::string_view text) {
  // Uses the same filter as the split parse, so ids that depend on the parsed range are missing
  // from both sides of the comparison.
  return entryIds(agent,
                  agent == AgentKind::claude ? parseClaudeTranscript(text, false) : parseCodexRollout(text, false));
}

TEST(LastSafeFreezeOffset, recorded_transcripts_cut_at_their_last_user_turn_and_parse_each_entry_once) {
  const std::vector<RecordedFile> files = recordedFiles();
  // Without this check the loop would pass without testing anything if the fixture directory were
  // empty or wrong.
  ASSERT_FALSE(files.empty()) << "no recorded transcripts under " << kFixtures;
  for (const RecordedFile& file : files) {
    SCOPED_TRACE(file.path.filename().string());
    const std::string text = readFile(file.path);
    const std::vector<TurnStart> starts = userTurnStarts(file.agent, readJsonLines(text));
    if (starts.empty()) {
      // An excerpt of tool traffic only.
      EXPECT_EQ(lastSafeFreezeOffset(file.agent, text, 0, file.path.string()), std::nullopt);
      continue;
    }
    // The ids of a parse of the whole file are the measure for all cuts of that file, so they are
    // gathered once, before the loop over windows.
    const std::set<std::string> onePass = [&] {
      const std::vector<std::string> ids = wholeIds(file.agent, text);
      return std::set<std::string>(ids.begin(), ids.end());
    }();

    // Windows over the whole file, its tail from mid-line and from a
    // turn start, and a window that ends inside a line.
    std::vector<std::pair<std::size_t, std::size_t>> windows = {{0, text.size()},
                                                                {text.size() / 2 + 7, text.size()},
                                                                {starts.back().offset, text.size()},
                                                                {0, starts.back().lineEnd - 1}};
    // This window ends right where the last turn begins, so that turn must not be found. With
    // exactly two turns the middle one is also the last: begin equals end, the window is empty,
    // and no cut is expected.
    if (starts.size() > 1) windows.push_back({starts[starts.size() / 2].offset, starts.back().offset});
    for (const auto& [begin, end] : windows) {
      SCOPED_TRACE("window " + std::to_string(begin) + ".." + std::to_string(end));
      const std::string_view window = std::string_view(text).substr(begin, end - begin);
      // The window's start is passed as the base, so the answer is an offset in the file and can
      // be compared and used without conversion.
      const auto offset = lastSafeFreezeOffset(file.agent, window, begin, file.path.string());

      // The last turn start whose line is whole inside the window; one on
      // the window's first line does not count unless it opens the file.
      std::optional<std::uint64_t> expected;
      for (const TurnStart& start : starts) {
        // The starts are in ascending order, so the last one that fits wins. In the window that
        // stops one byte before the last turn's lineEnd, that turn fails the first condition and
        // the turn before it is expected.
        if (start.lineEnd <= end && (start.offset > begin || begin == 0)) expected = start.offset;
      }
      EXPECT_EQ(offset, expected);
      if (!offset) continue;
      // A cut inside a line would break one row into two pieces, neither of which is valid JSON.
      // The byte before the cut must therefore be a line feed.
      ASSERT_TRUE(*offset == 0 || text[*offset - 1] == '\n');
      // A cut at the file start leaves no older part, so there is nothing to join.
      if (*offset == 0) continue;

      // The cut found in the window is applied to the whole file, so the older part reaches back
      // to the file start even when the window did not.
      const SplitParse split = parseSplit(file.agent, text, *offset);
      ASSERT_FALSE(split.newerIds.empty());
      std::map<std::string, int> seen;
      for (const auto* ids : {&split.olderIds, &split.newerIds}) {
        for (const std::string& id : *ids) {
          // Ids that the whole parse did not give are left out, since a part may name some of its
          // blocks in its own way.
          if (onePass.contains(id)) ++seen[id];
        }
      }
      // Looking up an id that neither part produced adds it with 0, so a lost entry fails here
      // just as one held twice does.
      for (const std::string& id : onePass) EXPECT_EQ(seen[id], 1) << id;
    }
  }
}

}  // namespace
}  // namespace vessa
