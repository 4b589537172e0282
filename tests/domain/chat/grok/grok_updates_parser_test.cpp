/*
 * Feeds JSON-lines text to parseGrokUpdates and compares the returned ChatSessionData with
 * expected values, then checks grokTrustedBranch on its own. Small builders turn a chunk or tool
 * call into an update object, row() wraps that into a protocol line, and lines() joins rows into
 * one input text. On the way back, describe() flattens a block into a string, so whole block lists
 * can be compared as vectors. Block ids often contain the row number, so adding or moving a row in
 * an input changes the expected ids. The later tests pass a summary.json text as well and check
 * which source wins for each value.
 */
#include "domain/chat/grok/grok_updates_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

using transcript_fixtures::readFile;
using transcript_fixtures::lines;
using transcript_fixtures::LinesCase;

// Equals 2025-12-17T07:40:00Z, which the tests of textual timestamps rely on. It is the default
// time of row(), so changing it means changing those ISO strings and the written-out millisecond
// values too.
constexpr std::int64_t kSeconds = 1765957200;

Instant at(std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(seconds); }

// The path starts at the VESSA_TESTS_DIR macro, so the fixture is found whatever directory the
// test binary runs from.
std::string fixtureText(const char* name) {
  return readFile(std::filesystem::path(VESSA_TESTS_DIR) / "domain/chat/fixtures" / name);
}

// One protocol row; `meta` is the params "_meta" object.
std::string row(const std::string& update, const std::string& meta = "{}",
                const std::string& timestamp = std::to_string(kSeconds)) {
  // All three arguments are pasted in as raw JSON. That lets a test pass a timestamp of null, true
  // or 1e300, but a textual timestamp must bring its own quotes.
  return R"({"method":"session/update","timestamp":)" + timestamp + R"(,"params":{"_meta":)" + meta +
         R"(,"update":)" + update + "}}";
}

// The text is not escaped: a quote, backslash or line break in it would break the JSON row, and
// the test would then check a skipped row instead of a chunk.
std::string chunk(const char* kind, const std::string& text) {
  return R"({"sessionUpdate":")" + std::string(kind) + R"(","content":{"type":"text","text":")" + text + R"("}})";
}

std::string userChunk(const std::string& text) { return chunk("user_message_chunk", text); }
std::string textChunk(const std::string& text) { return chunk("agent_message_chunk", text); }
std::string thoughtChunk(const std::string& text) { return chunk("agent_thought_chunk", text); }
// Has no "_meta", status or output, so the card it makes shows up in describe() as "Read fileRead
// running title=Read".
std::string toolCall(const std::string& id) {
  return R"({"sessionUpdate":"tool_call","toolCallId":")" + id + R"(","title":"Read","kind":"read"})";
}
// Carries no event id of its own; unless row() is given one in its meta, the block becomes "turn-"
// plus the row number.
const std::string kTurnCompleted = R"({"sessionUpdate":"turn_completed"})";

// Optional parts are printed just when they are set, so an expected string without " exit=" or "
// background" also asserts that the field is unset. A new field added here in the same way leaves
// existing expectations valid as long as it is unset in them.
std::string describe(const ChatBlock& block) {
  if (const auto* user = block.as<UserTextBlock>()) {
    std::string out = "user " + user->id + " [" + user->text + "]";
    // The count and the paths are printed separately because they are separate fields: an image
    // counted without a path shows as "images=1" alone.
    if (user->imageCount > 0) out += " images=" + std::to_string(user->imageCount);
    for (const auto& path : user->imagePaths) out += " " + path;
    return out;
  }
  if (const auto* text = block.as<AssistantTextBlock>()) {
    return "text " + text->id + " [" + text->text + "]" + (text->isCommentary ? " commentary" : "");
  }
  if (const auto* thinking = block.as<ThinkingBlock>()) {
    return "thinking " + thinking->id + " [" + thinking->text + "]" + (thinking->isPartial ? " partial" : "");
  }
  if (const auto* tool = block.as<ToolCallBlock>()) {
    std::string out = "tool " + tool->id + " " + tool->toolName + " " + std::string(enumName(tool->kind)) + " " +
                      std::string(enumName(tool->status)) + " title=" + tool->title;
    if (tool->exitCode) out += " exit=" + std::to_string(*tool->exitCode);
    if (tool->output) out += " output=" + *tool->output;
    // The result summary is expected to equal the output. Printing a marker on a mismatch makes
    // each expected tool string check this without repeating the text.
    if (tool->output != tool->resultSummary) out += " result differs";
    if (tool->todos) {
      out += " todos=";
      for (const auto& todo : *tool->todos) out += todo.text + ":" + todo.status + ";";
    }
    if (tool->isBackground) out += " background";
    if (tool->backgroundDone) out += " done";
    if (tool->backgroundOutputFile) out += " file=" + *tool->backgroundOutputFile;
    if (tool->isTruncated) out += " truncated";
    // Printed in microseconds, so a 13.5 second task reads "duration=13500000us".
    if (tool->duration) out += " duration=" + std::to_string(tool->duration->count()) + "us";
    return out;
  }
  if (const auto* notice = block.as<NoticeBlock>()) {
    // The two flags share one marker. No expected string contains "flagged", so a notice with
    // either flag set fails its comparison.
    return "notice " + notice->id + " " + std::string(enumName(notice->kind)) + " [" + notice->text + "]" +
           (notice->unknownError || notice->centered ? " flagged" : "");
  }
  if (const auto* divider = block.as<DividerBlock>()) {
    // A missing label and an empty label both print as "[]"; a test that must tell them apart has
    // to read the field itself.
    std::string out = "divider " + divider->id + " " + std::string(enumName(divider->kind)) + " [" +
                      divider->label.value_or("") + "]";
    if (divider->detail) out += " detail=" + *divider->detail;
    return out;
  }
  // Reached by whatever block type matched none of the casts above, so a new block type would also
  // print as "turn" until it gets its own branch.
  return "turn " + block.id;
}

// Keeps the order of the blocks, so comparing the result checks order and count as well as
// content.
std::vector<std::string> describeAll(const ChatSessionData& data) {
  std::vector<std::string> out;
  for (const auto& block : *data.blocks) out.push_back(describe(*block));
  return out;
}

// Returns a reference into the blocks held by data, so data must outlive it. A missing id throws,
// which gtest reports as a failure of the running test, rather than returning something the caller
// would have to check.
const ChatBlock& blockWithId(const ChatSessionData& data, const std::string& id) {
  for (const auto& block : *data.blocks) {
    if (block->id == id) return *block;
  }
  throw std::runtime_error("no block " + id);
}

// --- A recorded-style session ---

TEST(GrokUpdatesSessionTest, turns_into_merged_blocks_tool_cards_and_notices) {
  // The second argument is true just in this test, and truncatedHead is expected to be true below.
  // The prefix is expected on user, thinking, text, tool and plan ids, but not on turn, divider or
  // notice ids.
  const ChatSessionData data =
      parseGrokUpdates(fixtureText("grok_updates_session.jsonl"), true, {.blockIdPrefix = "segment-100-"});

  // Ids ending in "ev-N" come from event ids. The last three blocks end in 25, 26 and 27 because
  // their rows have no event id and fall back to the row number. Texts followed by a tool card are
  // marked commentary, while "Fixed the assertion." closes its turn and stays unmarked.
  const std::vector<std::string> expected = {
      "user segment-100-user-p1 [Fix the failing test]",
      "thinking segment-100-thought-ev-4 [Looking at the test... it asserts the wrong sum.] partial",
      "text segment-100-assistant-ev-6 [Let me run the tests.] commentary",
      "tool segment-100-tool-call-1 run_terminal_command shell error title=Run the test suite exit=2 "
      "output=1 test failed",
      "tool segment-100-plan-ev-10 plan todo running title=3 todos todos=Find the bad assertion:completed;"
      "Fix it:in_progress;Rerun:pending;",
      "tool segment-100-tool-call-2 run_terminal_command shell success title=Watch the tests exit=0 "
      "output=all 12 tests passed background done file=/tmp/grok/call-2.log truncated duration=13500000us",
      "text segment-100-assistant-ev-15 [Fixed the assertion.]",
      "turn ev-16",
      "divider ev-17 compact [Context compacted: 90000 \u2192 12000 tokens] detail=Fixed a failing test.",
      "divider ev-19 modelChange [Mode: plan]",
      "notice ev-20 warning [Hook failed: lint]",
      "notice ev-21 info [Recap: Fixed the failing test.]",
      "user segment-100-user-user-25 [Now add docs]",
      "tool segment-100-plan-26 plan todo running title=1 todos todos=Write docs:pending;",
      "text segment-100-assistant-assistant-27 [Docs added.]",
  };
  EXPECT_EQ(describeAll(data), expected);

  EXPECT_EQ(data.agent, AgentKind::grok);
  EXPECT_EQ(data.sessionId, "grok-s1");
  EXPECT_TRUE(data.truncatedHead);
  // The replayed row's count is not taken.
  ASSERT_TRUE(data.usage);
  // Compared as a count of context tokens; the ASSERT before it guards the dereference, since
  // usage is optional.
  EXPECT_EQ(data.usage->contextTokens, 5400);
  EXPECT_EQ(data.model, "grok-code-fast-1");
  EXPECT_EQ(data.modelAt, at(kSeconds));
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.permissionMode, "plan");
  // The half second shows that this time came from a millisecond value: row timestamps are cut to
  // whole seconds. The mode divider must carry the same instant as the permission change it
  // reports.
  EXPECT_EQ(data.permissionAt, Instant::fromMillisecondsSinceEpoch(1765957319500));
  EXPECT_EQ(blockWithId(data, "ev-19").createdAt, data.permissionAt);
  EXPECT_EQ(blockWithId(data, "ev-17").createdAt, at(1765957300));
  EXPECT_EQ(blockWithId(data, "segment-100-user-p1").createdAt, at(kSeconds));
  // The second prompt is still open.
  EXPECT_EQ(data.openTurnStart, Instant::parseIso8601("2025-12-17T07:45:00Z")->toLocal());
  // Nine seconds after the start of the open turn, which itself lies five minutes after kSeconds.
  EXPECT_EQ(data.openTurnLastActivity, Instant::parseIso8601("2025-12-17T07:45:09Z")->toLocal());
  EXPECT_FALSE(data.title);
  EXPECT_FALSE(data.cwd);
  EXPECT_FALSE(data.runningBackgroundCount);
  // Dereferenced without a null check, so the parser must hand back a list here even when it has
  // no intervals.
  EXPECT_TRUE(data.worktimeIntervals->empty());
}

// --- Rows and blocks ---

class GrokUpdatesLinesTest : public ::testing::TestWithParam<LinesCase> {};

// Ids in the expected strings follow the position of the row in the input, counted from 1. In a
// case of text, turn end, text, the blocks are therefore numbered 1, 2 and 3, with "P-" in front
// of the text ids but not the turn id.
TEST_P(GrokUpdatesLinesTest, gives_blocks) {
  EXPECT_EQ(describeAll(parseGrokUpdates(lines(GetParam().lines), false, {.blockIdPrefix = "P-"})),
            GetParam().blocks);
}

// Skipped rows still take a number: seven unusable rows come before "kept", so its id ends in 8.
// CR LF is one line break, not two, or the turn end would be row 3 instead of 2. Empty chunks
// neither open a block nor split one: rows 4 to 6 hold "a", an empty chunk and "b", and give one
// block "ab" named after row 4. The partial mark of a thought is judged per chunk with trailing
// blanks ignored, and sticks when later text follows. A turn end closes the current plan card, but
// not a running compaction.
INSTANTIATE_TEST_SUITE_P(
    Rows, GrokUpdatesLinesTest,
    ::testing::Values(
        LinesCase{"a repeated event id drops the whole second row",
                  {row(textChunk("one"), R"({"eventId":"e1"})"), row(kTurnCompleted),
                   row(textChunk("two"), R"({"eventId":"e1"})")},
                  {"text P-assistant-e1 [one]", "turn turn-2"}},
        LinesCase{"an empty event id counts as none",
                  {row(textChunk("one"), R"({"eventId":""})"), row(kTurnCompleted),
                   row(textChunk("two"), R"({"eventId":""})")},
                  {"text P-assistant-assistant-1 [one]", "turn turn-2", "text P-assistant-assistant-3 [two]"}},
        LinesCase{"updates of a call before the tail are ignored",
                  {row(R"({"sessionUpdate":"tool_call_update","toolCallId":"gone","status":"completed"})"),
                   row(R"({"sessionUpdate":"task_backgrounded","tool_call_id":"gone"})"),
                   row(R"({"sessionUpdate":"task_completed","task_snapshot":{"task_id":"gone","exit_code":1}})")},
                  {}},
        LinesCase{"text before a tool call becomes commentary",
                  {row(textChunk("Checking.")), row(toolCall("c1"))},
                  {"text P-assistant-assistant-1 [Checking.] commentary",
                   "tool P-tool-c1 Read fileRead running title=Read"}},
        LinesCase{"text before a thought becomes commentary, passing over other blocks",
                  {row(textChunk("Checking.")), row(toolCall("c1")), row(thoughtChunk("Hmm"))},
                  {"text P-assistant-assistant-1 [Checking.] commentary",
                   "tool P-tool-c1 Read fileRead running title=Read", "thinking P-thought-thought-3 [Hmm]"}},
        LinesCase{"text before a plan becomes commentary",
                  {row(textChunk("Planning.")), row(R"({"sessionUpdate":"plan","entries":[{"content":"a"}]})")},
                  {"text P-assistant-assistant-1 [Planning.] commentary",
                   "tool P-plan-2 plan todo running title=1 todos todos=a:pending;"}},
        LinesCase{"text before a task event becomes commentary",
                  {row(toolCall("c1")), row(textChunk("Waiting.")),
                   row(R"({"sessionUpdate":"task_backgrounded","task_id":"c1"})")},
                  {"tool P-tool-c1 Read fileRead running title=Read background",
                   "text P-assistant-assistant-2 [Waiting.] commentary"}},
        LinesCase{"text that ends its turn stays the answer",
                  {row(textChunk("Done.")), row(kTurnCompleted), row(toolCall("c1"))},
                  {"text P-assistant-assistant-1 [Done.]", "turn turn-2",
                   "tool P-tool-c1 Read fileRead running title=Read"}},
        LinesCase{"a prompt between text and a tool call keeps the text an answer",
                  {row(textChunk("Done.")), row(userChunk("more")), row(toolCall("c1"))},
                  {"text P-assistant-assistant-1 [Done.]", "user P-user-user-2 [more]",
                   "tool P-tool-c1 Read fileRead running title=Read"}},
        LinesCase{"two prompts with nothing between them merge, images added up",
                  {row(userChunk("first ")),
                   row(R"({"sessionUpdate":"user_message_chunk","content":[{"type":"text","text":"second"},)"
                       R"({"type":"image","uri":"/home/me/shot.png"}]})")},
                  {"user P-user-user-1 [first second] images=1 /home/me/shot.png"}},
        LinesCase{"empty chunks add nothing",
                  {row(userChunk("")), row(textChunk("")), row(thoughtChunk("")), row(textChunk("a")),
                   row(textChunk("")), row(textChunk("b"))},
                  {"text P-assistant-assistant-4 [ab]"}},
        LinesCase{"a thought looks partial when any chunk ends in an ellipsis",
                  {row(thoughtChunk("Weighing options\u2026  ")), row(thoughtChunk(" settled"))},
                  {"thinking P-thought-thought-1 [Weighing options\u2026   settled] partial"}},
        LinesCase{"a repeated tool call id keeps the first card",
                  {row(toolCall("c1")),
                   row(R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Other","kind":"edit"})")},
                  {"tool P-tool-c1 Read fileRead running title=Read"}},
        LinesCase{"a tool update folds into its card",
                  {row(toolCall("c1")),
                   row(R"({"sessionUpdate":"tool_call_update","toolCallId":"c1","status":"completed",)"
                       R"("rawOutput":{"output":"42 lines"}})")},
                  {"tool P-tool-c1 Read fileRead success title=Read output=42 lines"}},
        LinesCase{"a plan after a turn end starts a new card",
                  {row(R"({"sessionUpdate":"plan","entries":[{"content":"a"}]})"), row(kTurnCompleted),
                   row(R"({"sessionUpdate":"plan","entries":[{"content":"b"},{"content":"c"}]})")},
                  {"tool P-plan-1 plan todo running title=1 todos todos=a:pending;", "turn turn-2",
                   "tool P-plan-3 plan todo running title=2 todos todos=b:pending;c:pending;"}},
        LinesCase{"a plan after a new prompt starts a new card",
                  {row(R"({"sessionUpdate":"plan","entries":[{"content":"a"}]})"), row(userChunk("next")),
                   row(R"({"sessionUpdate":"plan","entries":[{"content":"b","status":"completed"}]})")},
                  {"tool P-plan-1 plan todo running title=1 todos todos=a:pending;", "user P-user-user-2 [next]",
                   "tool P-plan-3 plan todo running title=1 todos todos=b:completed;"}},
        LinesCase{"a plan without a list of entries adds nothing",
                  {row(R"({"sessionUpdate":"plan","entries":{"content":"a"}})")},
                  {}},
        LinesCase{"a compaction stays pending across a turn end",
                  {row(R"({"sessionUpdate":"auto_compact_started"})"), row(kTurnCompleted),
                   row(R"({"sessionUpdate":"compaction_checkpoint"})"),
                   row(R"({"sessionUpdate":"auto_compact_completed","tokens_before":5})")},
                  {"divider compact-1 compact [Context compacted]", "turn turn-2"}},
        LinesCase{"a compaction after a completed one gets its own divider",
                  {row(R"({"sessionUpdate":"auto_compact_started"})"),
                   row(R"({"sessionUpdate":"auto_compact_completed"})"),
                   row(R"({"sessionUpdate":"auto_compact_started"})")},
                  {"divider compact-1 compact [Context compacted]", "divider compact-3 compact [Context compacting]"}},
        LinesCase{"a started compaction shows while it runs",
                  {row(R"({"sessionUpdate":"compaction_checkpoint"})", R"({"eventId":"cp"})")},
                  {"divider cp compact [Context compacting]"}},
        LinesCase{"a recap is trimmed; a blank one adds nothing",
                  {row(R"({"sessionUpdate":"session_recap","summary":"  \n"})"),
                   row(R"({"sessionUpdate":"session_recap","summary":"\tWrote docs.\n"})")},
                  {"notice recap-2 info [Recap: Wrote docs.]"}},
        LinesCase{"rows of other methods, without params or update, or without a kind are skipped",
                  {R"({"method":"session/prompt","params":{"update":{"sessionUpdate":"agent_message_chunk",)"
                   R"("content":{"text":"x"}}}})",
                   R"({"method":"session/update","params":{"sessionUpdate":"agent_message_chunk"}})",
                   R"({"method":"session/update","params":"text"})", R"(["not an object"])",
                   row(R"({"content":{"text":"no kind"}})"), row(R"({"sessionUpdate":"agent_message"})"),
                   "   ", row(textChunk("kept"))},
                  {"text P-assistant-assistant-8 [kept]"}},
        LinesCase{"lines split at CR LF and lone CR count as rows",
                  {row(textChunk("a")) + "\r\n" + row(kTurnCompleted) + "\r" + row(textChunk("b"))},
                  {"text P-assistant-assistant-1 [a]", "turn turn-2", "text P-assistant-assistant-3 [b]"}}));

// The two expected ids belong to the same update, sent once with an event id and once without.
// Equal values mean that this kind of block ignores the event id.
struct IdCase {
  const char* name;
  std::string update;
  std::string withEvent;
  std::string withoutEvent;
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it must stay in the
// same namespace as IdCase. Without it gtest would dump the bytes of the struct.
void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class GrokUpdatesIdTest : public ::testing::TestWithParam<IdCase> {};

// The block is made on the third row, after a blank and a broken line.
TEST_P(GrokUpdatesIdTest, takes_event_id_or_row_number) {
  // JSON that stops after a key. It yields no block and must not end the parse, yet it counts as
  // row 2.
  const std::string broken = "{\"method\":";
  // Gives "none" for an empty list, so an update that makes no block fails the comparison instead
  // of calling back() on an empty vector, which is undefined behaviour.
  const auto idOf = [](const std::string& text) {
    const auto data = parseGrokUpdates(text, false, {.blockIdPrefix = "P-"});
    return data.blocks->empty() ? std::string("none") : data.blocks->back()->id;
  };
  // Both inputs differ just in the row's meta, so a difference between the ids can come from the
  // event id alone.
  EXPECT_EQ(idOf(lines({"", broken, row(GetParam().update, R"({"eventId":"E9"})")})), GetParam().withEvent);
  EXPECT_EQ(idOf(lines({"", broken, row(GetParam().update)})), GetParam().withoutEvent);
}

// Three sources of ids show here. A prompt takes its prompt id, or else the row number, even when
// an event id is present. A tool call takes its call id, since later updates look the card up by
// it. The others take the event id and fall back to the row number, as in "P-plan-E9" and
// "P-plan-3". Turn ends, dividers and notices use a bare event id such as "E9", with no prefix and
// no kind in front.
INSTANTIATE_TEST_SUITE_P(
    Blocks, GrokUpdatesIdTest,
    ::testing::Values(
        IdCase{"user prompt", userChunk("hi"), "P-user-user-3", "P-user-user-3"},
        IdCase{"user prompt with a prompt id",
               R"({"sessionUpdate":"user_message_chunk","content":{"text":"hi"},"_meta":{"promptId":"q7"}})",
               "P-user-q7", "P-user-q7"},
        IdCase{"assistant text", textChunk("hi"), "P-assistant-E9", "P-assistant-assistant-3"},
        IdCase{"thought", thoughtChunk("hi"), "P-thought-E9", "P-thought-thought-3"},
        IdCase{"tool call", toolCall("call_5"), "P-tool-call_5", "P-tool-call_5"},
        IdCase{"plan", R"({"sessionUpdate":"plan","entries":[]})", "P-plan-E9", "P-plan-3"},
        IdCase{"compaction", R"({"sessionUpdate":"auto_compact_started"})", "E9", "compact-3"},
        IdCase{"mode", R"({"sessionUpdate":"current_mode_update","currentModeId":"auto"})", "E9", "mode-3"},
        IdCase{"recap", R"({"sessionUpdate":"session_recap","summary":"x"})", "E9", "recap-3"},
        IdCase{"hook", R"({"sessionUpdate":"hook_execution","runs":[{"status":{"status":"error"}}]})", "E9",
               "hook-3"},
        IdCase{"turn end", kTurnCompleted, "E9", "turn-3"}));

// Both times carry the same number, 1765957200.9, so the unit used for each field is visible. Read
// as seconds it gives 2025 for the block; read as milliseconds it gives a date in January 1970 for
// the model. The fraction is cut in both, not rounded up.
TEST(GrokUpdatesParserTest, row_time_is_seconds_and_agent_time_is_milliseconds) {
  const std::string update =
      R"({"sessionUpdate":"user_message_chunk","content":{"text":"hi"},"_meta":{"modelId":"grok-4"}})";
  const auto data = parseGrokUpdates(row(update, R"({"agentTimestampMs":1765957200.9})", "1765957200.9"), false);
  ASSERT_EQ(data.blocks->size(), 1u);
  EXPECT_EQ(data.blocks->front()->createdAt, at(kSeconds));
  EXPECT_EQ(data.modelAt, Instant::fromMillisecondsSinceEpoch(kSeconds));
  EXPECT_FALSE(data.blocks->front()->createdAt->isUtc());
  // The open turn starts at the row time, like the prompt block, and not at the agent time.
  EXPECT_EQ(data.openTurnStart, at(kSeconds));
}

TEST(GrokUpdatesParserTest, row_time_from_text_or_none) {
  // Calls front() straight away, so it also needs the block to exist when the time is unusable: a
  // bad timestamp costs the row its time, not its text.
  const auto timeOf = [](const std::string& timestamp) {
    return parseGrokUpdates(row(textChunk("a"), "{}", timestamp), false).blocks->front()->createdAt;
  };
  // The inner quotes belong to the JSON value; without them the row would not parse.
  EXPECT_EQ(timeOf(R"("2025-12-17T07:40:00Z")"), at(kSeconds));
  EXPECT_FALSE(timeOf(R"("2025-12-17T07:40:00Z")")->isUtc());
  // A value of the wrong type and a text that is no date both give an empty time, rather than a
  // zero or current one.
  EXPECT_EQ(timeOf("true"), std::nullopt);
  EXPECT_EQ(timeOf(R"("yesterday")"), std::nullopt);
}

// The prompt id names the block only; a later chunk's id or time does not move it.
TEST(GrokUpdatesParserTest, merged_prompt_keeps_the_first_chunks_id_and_fills_a_missing_time) {
  // Sets a prompt id inside the update's own "_meta", which is a different object from the params
  // "_meta" that row() fills.
  const auto prompt = [](const char* text, const char* promptId) {
    return R"({"sessionUpdate":"user_message_chunk","content":{"text":")" + std::string(text) +
           R"("},"_meta":{"promptId":")" + promptId + R"("}})";
  };
  // Three chunks with three prompt ids and the times null, kSeconds and kSeconds + 60. The
  // differing prompt ids do not split the block.
  const auto data = parseGrokUpdates(
      lines({row(prompt("first ", "q7"), "{}", "null"), row(prompt("second", "q8")),
             row(prompt(" third", "q9"), "{}", std::to_string(kSeconds + 60))}),
      false);
  ASSERT_EQ(data.blocks->size(), 1u);
  const auto* user = data.blocks->front()->as<UserTextBlock>();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, "user-q7");
  EXPECT_EQ(user->text, "first second third");
  // Taken from the second chunk, as the first has a null timestamp. The third, 60 seconds later,
  // finds the time already set and leaves it.
  EXPECT_EQ(user->createdAt, at(kSeconds));
  // Stays unset although the block's id was built from "q7".
  EXPECT_FALSE(user->promptId);
  EXPECT_FALSE(user->pending);
  EXPECT_FALSE(user->commandOutput);
}

// A timestamp of 1e300 is valid JSON but makes the row fail, and its prompt is lost. By then the
// event id and the token count are already taken. That is why the second row is dropped as a
// repeat of "e1" and the count stays 77 instead of becoming 88. Moving the time handling ahead of
// those two steps in the parser would change both results.
TEST(GrokUpdatesParserTest, row_failing_part_way_keeps_what_it_took_before) {
  const std::string text = lines({
      row(userChunk("lost"), R"({"eventId":"e1","totalTokens":77})", "1e300"),
      row(userChunk("also dropped"), R"({"eventId":"e1","totalTokens":88})"),
  });
  const auto data = parseGrokUpdates(text, false);
  EXPECT_TRUE(data.blocks->empty());
  ASSERT_TRUE(data.usage);
  EXPECT_EQ(data.usage->contextTokens, 77);
}

// A total of 0 and a fractional total of 12.5 both leave usage unset. Without a session id in the
// rows or a summary, the id is the text "unknown", not an empty string.
TEST(GrokUpdatesParserTest, session_id_and_tokens_only_from_their_rows) {
  const auto bare = parseGrokUpdates(lines({row(textChunk("a"), R"({"totalTokens":0})")}), false);
  EXPECT_EQ(bare.sessionId, "unknown");
  EXPECT_FALSE(bare.usage);

  // Written out by hand because row() has no place for a session id. The update is an empty
  // object, so the id must be read before the row is skipped for having no kind.
  const std::string sessionRow =
      R"({"method":"session/update","params":{"sessionId":"s-2","_meta":{"totalTokens":12.5},"update":{}}})";
  const auto fractional = parseGrokUpdates(sessionRow, false);
  EXPECT_EQ(fractional.sessionId, "s-2");
  EXPECT_FALSE(fractional.usage);
}

// Model and effort are read before the check for a kind, so a row that makes no block can still
// change them. With no agent time in the meta, the time of the effort falls back to the row's
// timestamp.
TEST(GrokUpdatesParserTest, update_metadata_counts_even_without_a_kind) {
  const std::string update = R"({"_meta":{"modelId":"grok-4","reasoningEffort":"low"}})";
  const auto data = parseGrokUpdates(row(update), false);
  EXPECT_EQ(data.model, "grok-4");
  EXPECT_EQ(data.thinkingLevel, "low");
  EXPECT_EQ(data.thinkingLevelAt, at(kSeconds));
  EXPECT_TRUE(data.blocks->empty());
}

// The name says which rule a case covers and is streamed into each check, since the cases run in
// one loop and gtest would not tell them apart.
struct ToolNameCase {
  const char* name;
  std::string update;
  std::string toolName;
  ToolKind kind;
  std::string title;
};

// The name comes from the vendor object, then "tool", then "title", then the fixed text "Tool".
// The title prefers the vendor label, then "title", then the name already found, as in the second
// case, which has neither and shows "mystery". The kind works the other way round: the protocol's
// "read" beats the vendor's "write". Empty strings count as missing, so the third case moves on to
// the next source instead of showing a blank card.
TEST(GrokUpdatesParserTest, tool_name_kind_and_title_from_vendor_object_then_update) {
  const ToolNameCase cases[] = {
      {"vendor name, kind and label first",
       R"({"sessionUpdate":"tool_call","toolCallId":"t","tool":"grep","title":"Search",)"
       R"("_meta":{"x.ai/tool":{"name":"mystery","kind":"write","label":"Vendor label"}}})",
       "mystery", ToolKind::fileEdit, "Vendor label"},
      {"the protocol kind before the vendor kind",
       R"({"sessionUpdate":"tool_call","toolCallId":"t","kind":"read",)"
       R"("_meta":{"x.ai/tool":{"name":"mystery","kind":"write"}}})",
       "mystery", ToolKind::fileRead, "mystery"},
      {"tool field when the vendor object has no name",
       R"({"sessionUpdate":"tool_call","toolCallId":"t","tool":"mystery","title":"Look around",)"
       R"("_meta":{"x.ai/tool":{"name":"","label":""}}})",
       "mystery", ToolKind::other, "Look around"},
      {"title last", R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Search"})", "Search", ToolKind::other,
       "Search"},
      {"another vendor's object is not read",
       R"({"sessionUpdate":"tool_call","toolCallId":"t","_meta":{"example.com/tool":{"name":"x","kind":"read"}}})",
       "Tool", ToolKind::other, "Tool"},
  };
  for (const auto& c : cases) {
    const auto data = parseGrokUpdates(row(c.update), false);
    ASSERT_EQ(data.blocks->size(), 1u) << c.name;
    const auto* tool = data.blocks->front()->as<ToolCallBlock>();
    EXPECT_EQ(tool->toolName, c.toolName) << c.name;
    EXPECT_EQ(tool->kind, c.kind) << c.name;
    EXPECT_EQ(tool->title, c.title) << c.name;
    EXPECT_EQ(tool->createdAt, at(kSeconds)) << c.name;
  }
}

// The relative "src/main.c" is joined to the directory given by the caller. The same directory is
// returned as the session's cwd, since no summary is passed.
TEST(GrokUpdatesParserTest, tool_paths_resolve_against_the_directory) {
  const std::string update =
      R"({"sessionUpdate":"tool_call","toolCallId":"t","kind":"read","title":"Read",)"
      R"("locations":[{"path":"src/main.c","line":4}]})";
  const auto data = parseGrokUpdates(row(update), false, {.cwd = std::string("/repo")});
  EXPECT_EQ(data.blocks->front()->as<ToolCallBlock>()->filePath, "/repo/src/main.c");
  EXPECT_EQ(data.cwd, "/repo");
}

// Holds what the card should show after the completion row. An empty optional means that the field
// must be unset, so a case that expects a kept value has to name the old one.
struct TaskCase {
  const char* name;
  std::string snapshot;
  ToolStatus status;
  std::optional<std::int64_t> exitCode;
  std::optional<std::string> output;
  std::optional<ChatDuration> duration;
  std::optional<std::string> outputFile;
};

// Values missing from the snapshot leave the card as the earlier rows set it, which is why
// "started" and "/tmp/t.log" recur. An empty output counts as missing too. The exit code 0.7 is
// cut to 0 and so counts as success. For the duration, 12 - 10 seconds gives 2,000,000
// microseconds, and 1999 - 999 = 1000 nanoseconds adds one more, giving 2,000,001.
TEST(GrokUpdatesParserTest, completed_task_takes_snapshot_values_or_keeps_old_ones) {
  const TaskCase cases[] = {
      {"non-zero exit fails", R"({"task_id":"t","exit_code":3,"output":"boom"})", ToolStatus::error, 3, "boom",
       std::nullopt, "/tmp/t.log"},
      {"no exit code succeeds and keeps the old output", R"({"task_id":"t","output":""})", ToolStatus::success,
       std::nullopt, "started", std::nullopt, "/tmp/t.log"},
      {"fractional exit code is cut", R"({"task_id":"t","exit_code":0.7,"output_file":"/tmp/new.log"})",
       ToolStatus::success, 0, "started", std::nullopt, "/tmp/new.log"},
      {"whole seconds and nanoseconds",
       R"({"task_id":"t","start_time":{"secs_since_epoch":10,"nanos_since_epoch":999},)"
       R"("end_time":{"secs_since_epoch":12,"nanos_since_epoch":1999}})",
       ToolStatus::success, std::nullopt, "started", ChatDuration(2'000'001), "/tmp/t.log"},
      {"an end before the start gives no duration",
       R"({"task_id":"t","start_time":{"secs_since_epoch":12},"end_time":{"secs_since_epoch":10}})",
       ToolStatus::success, std::nullopt, "started", std::nullopt, "/tmp/t.log"},
      {"a time without seconds gives no duration",
       R"({"task_id":"t","start_time":{"nanos_since_epoch":5},"end_time":{"secs_since_epoch":10}})",
       ToolStatus::success, std::nullopt, "started", std::nullopt, "/tmp/t.log"},
  };
  for (const auto& c : cases) {
    // The order matters: the call row must come first, because updates for an unknown id are
    // ignored. The next two rows then set the output and the log file that the snapshot may
    // replace.
    const std::string text = lines({
        row(R"({"sessionUpdate":"tool_call","toolCallId":"t","title":"Build","rawInput":{"command":"make"}})"),
        row(R"({"sessionUpdate":"tool_call_update","toolCallId":"t","rawOutput":{"output":"started"}})"),
        row(R"({"sessionUpdate":"task_backgrounded","task_id":"t","output_file":"/tmp/t.log"})"),
        row(R"({"sessionUpdate":"task_completed","task_snapshot":)" + c.snapshot + "}"),
    });
    const auto data = parseGrokUpdates(text, false);
    const auto* tool = data.blocks->front()->as<ToolCallBlock>();
    EXPECT_EQ(tool->status, c.status) << c.name;
    EXPECT_EQ(tool->exitCode, c.exitCode) << c.name;
    EXPECT_EQ(tool->output, c.output) << c.name;
    EXPECT_EQ(tool->duration, c.duration) << c.name;
    EXPECT_EQ(tool->backgroundOutputFile, c.outputFile) << c.name;
    // Completion must not clear the background flag; it sets the done flag beside it.
    EXPECT_TRUE(tool->isBackground && tool->backgroundDone) << c.name;
    EXPECT_FALSE(tool->isTruncated) << c.name;
  }
}

// An empty tool_call_id falls through to task_id, which finds the card "t". An empty output_file
// is treated as none, so the optional stays unset rather than holding an empty path.
TEST(GrokUpdatesParserTest, backgrounded_task_stays_running) {
  const std::string text = lines({
      row(toolCall("t")),
      row(R"({"sessionUpdate":"task_backgrounded","tool_call_id":"","task_id":"t","output_file":""})"),
  });
  const auto data = parseGrokUpdates(text, false);
  const auto* tool = data.blocks->front()->as<ToolCallBlock>();
  EXPECT_TRUE(tool->isBackground);
  EXPECT_FALSE(tool->backgroundDone);
  EXPECT_FALSE(tool->backgroundOutputFile);
  // The first number of the pair must count this card, so a backgrounded tool that is not done
  // still has to be seen as running.
  EXPECT_EQ(countRunningFooterTools(*data.blocks).first, 1);
}

struct CompactCase {
  const char* name;
  std::string completion;
  std::string label;
};

// The counts appear in the label just when both are numbers; one missing or given as text drops
// both, not the bad one alone. The fraction of 180000.9 is cut. A completion that finds no pending
// divider makes its own, already labelled as finished, with the id taken from row 1.
TEST(GrokUpdatesParserTest, completion_without_start_gives_one_labelled_divider) {
  const CompactCase cases[] = {
      {"both counts", R"({"sessionUpdate":"auto_compact_completed","tokens_before":180000.9,"tokens_after":9000})",
       "Context compacted: 180000 \u2192 9000 tokens"},
      {"count after missing", R"({"sessionUpdate":"auto_compact_completed","tokens_before":180000})",
       "Context compacted"},
      {"count given as text", R"({"sessionUpdate":"auto_compact_completed","tokens_before":"1","tokens_after":2})",
       "Context compacted"},
  };
  for (const auto& c : cases) {
    const auto data = parseGrokUpdates(row(c.completion), false);
    ASSERT_EQ(data.blocks->size(), 1u) << c.name;
    const auto* divider = data.blocks->front()->as<DividerBlock>();
    EXPECT_EQ(divider->label, c.label) << c.name;
    EXPECT_EQ(divider->id, "compact-1") << c.name;
    EXPECT_EQ(divider->createdAt, at(kSeconds)) << c.name;
    EXPECT_FALSE(divider->detail) << c.name;
  }
}

// The second row repeats the current mode and adds no divider, hence no "mode-2". The third does
// add one, but "architect" has no permission mode to map to, so the permission stays as it was.
// The fourth is a change again because the mode before it was "architect", and it moves the
// permission time to 40.
TEST(GrokUpdatesParserTest, mode_changes_set_permission_for_known_modes_only) {
  const auto mode = [](const char* id, std::int64_t seconds) {
    return row(R"({"sessionUpdate":"current_mode_update","currentModeId":")" + std::string(id) + R"("})", "{}",
               std::to_string(seconds));
  };
  const auto data = parseGrokUpdates(lines({mode("always-approve", 10), mode("always-approve", 20),
                                            mode("architect", 30), mode("always-approve", 40)}),
                                     false);
  EXPECT_EQ(describeAll(data), (std::vector<std::string>{"divider mode-1 modelChange [Mode: always-approve]",
                                                         "divider mode-3 modelChange [Mode: architect]",
                                                         "divider mode-4 modelChange [Mode: always-approve]"}));
  EXPECT_EQ(data.permissionMode, "bypassPermissions");
  EXPECT_EQ(data.permissionAt, at(40));

  // The first row does map to a permission mode; the unmapped one after it must leave both that
  // value and its time of 10 untouched.
  const auto unknownOnly = parseGrokUpdates(lines({mode("default", 10), mode("architect", 30)}), false);
  EXPECT_EQ(unknownOnly.permissionMode, "default");
  EXPECT_EQ(unknownOnly.permissionAt, at(10));
}

// An empty text means that no block at all is expected, as opposed to a notice with empty text.
struct HookCase {
  const char* name;
  std::string runs;
  std::optional<std::string> text;
};

// Five failures print three names and the rest as a number: 5 - 3 gives "+2 more", and exactly
// three print no suffix. The status is trimmed and compared without regard to case, so " SUCCESS "
// is no failure. It must be a non-blank "status" text inside a "status" object; a plain string in
// that place is passed over. Other words, such as "timeout", count as failures.
TEST(GrokUpdatesParserTest, hook_failures_name_the_first_three) {
  const auto run = [](const char* name, const char* status) {
    return R"({"name":")" + std::string(name) + R"(","status":{"status":")" + status + R"("}})";
  };
  const HookCase cases[] = {
      {"five failures", "[" + run("a", "failed") + "," + run("b", "error") + "," + run("c", "timeout") + "," +
                            run("d", "failed") + "," + run("e", "failed") + "]",
       "Hook failed: a, b, c +2 more"},
      {"exactly three", "[" + run("a", "failed") + "," + run("b", "failed") + "," + run("c", "failed") + "]",
       "Hook failed: a, b, c"},
      {"success in any case is passed over",
       "[" + run("a", " SUCCESS ") + "," + run("b", "Success") + "," + run("c", "failed") + "]",
       "Hook failed: c"},
      {"unnamed run", R"([{"status":{"status":"failed"}},{"name":"","status":{"status":"failed"}}])",
       "Hook failed: Unknown hook, Unknown hook"},
      {"runs without a status are passed over",
       R"([{"name":"a"},{"name":"b","status":"failed"},{"name":"c","status":{"status":"  "}}])", std::nullopt},
      {"only successes", "[" + run("a", "success") + "]", std::nullopt},
      {"runs not a list", R"({"name":"a","status":{"status":"failed"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto data = parseGrokUpdates(row(R"({"sessionUpdate":"hook_execution","runs":)" + c.runs + "}"), false);
    // Skips the checks below, which would read the first element of an empty list.
    if (!c.text) {
      EXPECT_TRUE(data.blocks->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(data.blocks->size(), 1u) << c.name;
    const auto* notice = data.blocks->front()->as<NoticeBlock>();
    EXPECT_EQ(notice->kind, NoticeKind::warning) << c.name;
    EXPECT_EQ(notice->text, *c.text) << c.name;
  }
}

// The two halves are each 10 characters under the limit and are merged into one block. Their sum,
// twice the limit minus 20, goes past it and must still be kept whole. The single chunk one
// character over the limit is cut by truncateChatTextPayload. Applying the cut to the merged text
// instead would fail the first check.
TEST(GrokUpdatesParserTest, only_each_chunk_is_cut_to_the_payload_limit) {
  const std::string half(kChatTextPayloadLimit - 10, 'a');
  const std::string over(kChatTextPayloadLimit + 1, 'b');
  const auto data = parseGrokUpdates(lines({row(textChunk(half)), row(textChunk(half)), row(thoughtChunk(over))}),
                                     false);
  EXPECT_EQ(data.blocks->at(0)->as<AssistantTextBlock>()->text, half + half);
  EXPECT_EQ(data.blocks->at(1)->as<ThinkingBlock>()->text, truncateChatTextPayload(over));
}

// --- summary.json ---

const std::string kSummary = R"({
  "info": {"id": "sum-id", "cwd": "/repo/app"},
  "session_id": "other-id",
  "git_root_dir": "/repo",
  "head_branch": " main ",
  "generated_title": "Fix tests",
  "session_summary": "not taken",
  "current_model_id": "grok-summary",
  "reasoning_effort": "medium",
  "sandbox_profile": "workspace-write",
  "updated_at": "2025-12-17T08:00:00Z",
  "created_at": 1765950000
})";

// With no rows, each value must come from the summary. Where the summary offers two candidates,
// the first one wins: info.id over session_id, and generated_title over session_summary. The
// branch " main " is trimmed. Model and effort carry the summary's update time, not its creation
// time.
TEST(GrokUpdatesSummaryTest, fills_what_the_rows_lack) {
  const auto data = parseGrokUpdates("", false, {.summaryJson = kSummary});
  EXPECT_EQ(data.sessionId, "sum-id");
  EXPECT_EQ(data.cwd, "/repo/app");
  EXPECT_EQ(data.gitBranch, "main");
  EXPECT_EQ(data.title, "Fix tests");
  EXPECT_EQ(data.model, "grok-summary");
  const Instant updated = Instant::parseIso8601("2025-12-17T08:00:00Z")->toLocal();
  EXPECT_EQ(data.modelAt, updated);
  EXPECT_EQ(data.thinkingLevel, "medium");
  EXPECT_EQ(data.thinkingLevelAt, updated);
  EXPECT_EQ(data.sandboxPolicy, "workspace-write");
  // No prompt in the text: no open turn.
  EXPECT_FALSE(data.openTurnStart);
  EXPECT_FALSE(data.openTurnLastActivity);
}

// The row has an empty update and exists just to carry a session id. "/elsewhere" lies outside
// "/repo", so checking the branch against the caller's directory would have dropped it.
TEST(GrokUpdatesSummaryTest, caller_directory_and_row_session_id_win) {
  const std::string text = lines({R"({"method":"session/update","params":{"sessionId":"row-id","update":{}}})"});
  const auto data = parseGrokUpdates(text, false, {.cwd = std::string("/elsewhere"), .summaryJson = kSummary});
  EXPECT_EQ(data.sessionId, "row-id");
  EXPECT_EQ(data.cwd, "/elsewhere");
  // The branch is trusted by the summary's own directory, not the caller's.
  EXPECT_EQ(data.gitBranch, "main");
}

// The field updatedAt holds raw JSON members, not a time, so a case can give null, an object or a
// second member such as last_active_at.
struct ModelTimeCase {
  const char* name;
  std::int64_t rowAgentMs;
  std::string updatedAt;
  std::string model;
};

// The summary wins just when it is strictly later: the row's 1765957200000 milliseconds equal
// 1765957200 seconds, so 1765957201 beats it and 1765957200 does not. A null update time passes on
// to last_active_at, 60 seconds later than the row. An empty object there is not null, so there is
// no fallback, the summary has no time and the row keeps its values.
TEST(GrokUpdatesSummaryTest, later_source_gives_model_and_effort) {
  const ModelTimeCase cases[] = {
      {"summary later than the rows", 1765957200000, R"("updated_at":1765957201)", "grok-summary"},
      {"rows later than the summary", 1765957200000, R"("updated_at":1765957199)", "grok-row"},
      {"equal times keep the rows", 1765957200000, R"("updated_at":1765957200)", "grok-row"},
      {"null update time falls back to last activity", 1765957200000,
       R"("updated_at":null,"last_active_at":1765957260)", "grok-summary"},
      {"an update time of another type is no time", 1765957200000,
       R"("updated_at":{},"last_active_at":1765957260)", "grok-row"},
  };
  for (const auto& c : cases) {
    const std::string summary =
        R"({"current_model_id":"grok-summary","reasoning_effort":"max",)" + c.updatedAt + "}";
    const std::string update = R"({"_meta":{"modelId":"grok-row","reasoningEffort":"min"}})";
    const auto data = parseGrokUpdates(
        row(update, R"({"agentTimestampMs":)" + std::to_string(c.rowAgentMs) + "}"), false, {.summaryJson = summary});
    EXPECT_EQ(data.model, c.model) << c.name;
    // Model and effort must come from the same source. A mix such as "grok-row" with "max" would
    // describe a setting that neither source reported.
    EXPECT_EQ(data.thinkingLevel, c.model == "grok-row" ? "min" : "max") << c.name;
  }
}

TEST(GrokUpdatesSummaryTest, open_prompt_without_time_takes_creation_and_summary_times) {
  // Built without row(), which writes a timestamp into each line; the summary's times are used
  // just because this prompt has none.
  const std::string prompt = R"({"method":"session/update","params":{"update":)" + userChunk("hi") + "}}";
  const auto data = parseGrokUpdates(prompt, false, {.summaryJson = kSummary});
  // The start is filled from created_at and the last activity from updated_at, which the summary
  // gives as a number and as ISO text, so both forms are read.
  EXPECT_EQ(data.openTurnStart, at(1765950000));
  EXPECT_EQ(data.openTurnLastActivity, Instant::parseIso8601("2025-12-17T08:00:00Z")->toLocal());

  // A finished turn has no open times to fill.
  const auto closed = parseGrokUpdates(lines({prompt, row(kTurnCompleted)}), false, {.summaryJson = kSummary});
  EXPECT_FALSE(closed.openTurnStart);
  EXPECT_FALSE(closed.openTurnLastActivity);
}

// Covers empty and blank text, broken JSON, and valid JSON that is not an object. Each behaves
// like no summary at all, and the text chunk must still become a block.
TEST(GrokUpdatesSummaryTest, unreadable_summary_changes_nothing) {
  for (const char* summary : {"", "   ", "{not json", R"(["a"])", R"("text")"}) {
    const auto data = parseGrokUpdates(row(textChunk("a")), false, {.summaryJson = std::string(summary)});
    EXPECT_EQ(data.sessionId, "unknown") << summary;
    EXPECT_FALSE(data.title) << summary;
    EXPECT_FALSE(data.model) << summary;
    EXPECT_EQ(data.blocks->size(), 1u) << summary;
  }
}

// "/tmp/scratch" is not under "/repo", so the branch says nothing about the session's directory
// and is left out. The rest of the summary still counts, and with no generated title the
// session_summary becomes the title.
TEST(GrokUpdatesSummaryTest, branch_outside_the_repository_is_dropped) {
  const std::string summary =
      R"({"info":{"cwd":"/tmp/scratch"},"git_root_dir":"/repo","head_branch":"main","session_summary":"Notes"})";
  const auto data = parseGrokUpdates("", false, {.summaryJson = summary});
  EXPECT_FALSE(data.gitBranch);
  EXPECT_EQ(data.title, "Notes");
  EXPECT_EQ(data.cwd, "/tmp/scratch");
}

// --- Trusted branch ---

struct BranchCase {
  const char* name;
  // The raw value, before trimming; a text that is blank after trimming counts as no branch.
  std::optional<std::string> branch;
  std::optional<std::string> cwd;
  // Compared with cwd after both are normalised. A blank or missing root leaves nothing to
  // compare, and the branch is then kept.
  std::optional<std::string> root;
  std::optional<std::string> expected;
};

// Needed for the same reason as the one for IdCase: it makes a failing case print its name.
void PrintTo(const BranchCase& c, std::ostream* out) { *out << c.name; }

class GrokTrustedBranchTest : public ::testing::TestWithParam<BranchCase> {};

// Calls the function directly with its three inputs, without a summary, so a failure here points
// at the path comparison and not at the JSON reading.
TEST_P(GrokTrustedBranchTest, keeps_branch_only_inside_its_repository) {
  const auto& c = GetParam();
  EXPECT_EQ(grokTrustedBranch(c.branch, c.cwd, c.root), c.expected);
}

// The sibling case guards against a plain prefix test: "/repo-old" starts with "/repo" but is not
// inside it, so the match must end at a path separator. "/Repo/" and " /repo " count as the same
// directory, which takes trimming, dropping the last slash and ignoring case. "/private/tmp" and
// "/tmp" are folded into one because macOS reaches the same directory by both names. A branch is
// dropped just when both paths are known and disagree, or when the branch itself is blank or
// missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrokTrustedBranchTest,
    ::testing::Values(BranchCase{"directory below the root", " feature/x\n", "/repo/src", "/repo", "feature/x"},
                      BranchCase{"directory equal to the root", "main", "/Repo/", " /repo ", "main"},
                      BranchCase{"private alias folded", "main", "/private/tmp/repo/a", "/tmp/repo", "main"},
                      BranchCase{"sibling directory", "main", "/repo-old", "/repo", std::nullopt},
                      BranchCase{"directory outside", "main", "/home/me", "/repo", std::nullopt},
                      BranchCase{"empty root", "main", "/home/me", "  ", "main"},
                      BranchCase{"no root", "main", "/home/me", std::nullopt, "main"},
                      BranchCase{"no directory", "main", std::nullopt, "/repo", "main"},
                      BranchCase{"blank branch", " \t", "/repo", "/repo", std::nullopt},
                      BranchCase{"no branch", std::nullopt, "/repo", "/repo", std::nullopt}));

}  // namespace
}  // namespace vessa
