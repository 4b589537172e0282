/*
 * Checks how Grok chat history, one JSON object per line, becomes a list of chat blocks plus
 * session facts such as title, directory, branch, model and reasoning effort. Transcript tables
 * feed rows to parseGrokChatHistory and flatten the resulting blocks to strings, so a whole
 * conversation is compared in one assertion. Two further tables leave the conversation out of it:
 * one varies the session summary over an empty transcript, the other sets summary and rows against
 * each other for model and effort. The last table calls the prompt text reader directly on a
 * parsed JSON value. Recorded files and a fuller fixture session then run these rules together.
 */
#include "domain/chat/grok/grok_chat_history_parser.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/grok/grok_chat_history_text.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

using transcript_fixtures::readFile;
using transcript_fixtures::lines;
using transcript_fixtures::LinesCase;

// Every field the parser decides, in one line, so tables compare whole blocks.
std::string describe(const ChatBlock& block) {
  std::string out;
  if (const auto* user = block.as<UserTextBlock>()) {
    out = "user " + user->id + " [" + user->text + "]";
    // Count and paths are printed separately, so an image that raises the count without adding a
    // path would still show up in the comparison.
    if (user->imageCount > 0) out += " images=" + std::to_string(user->imageCount);
    for (const auto& path : user->imagePaths) out += " " + path;
  } else if (const auto* text = block.as<AssistantTextBlock>()) {
    out = "text " + text->id + " [" + text->text + "]" + (text->isCommentary ? " commentary" : "");
  } else if (const auto* thinking = block.as<ThinkingBlock>()) {
    // Summary items within one row are joined by a newline, while following reasoning rows are
    // appended with nothing between: items a and b, then a row with c, print as "a\nbc". Partial
    // comes from a non-empty encrypted_content string or from text ending in an ellipsis, trailing
    // spaces ignored, and it sticks: "cut off...  " followed by " more" is still partial. An
    // encrypted_content of "" or 7 does not count.
    out = "thinking " + thinking->id + " [" + thinking->text + "]" + (thinking->isPartial ? " partial" : "");
  } else if (const auto* tool = block.as<ToolCallBlock>()) {
    out = "tool " + tool->id + " " + tool->toolName + " " + std::string(enumName(tool->kind)) + " " +
          std::string(enumName(tool->status)) + " title=" + tool->title;
    // The optional parts print only when set, which keeps an absent value apart from an empty one.
    // A read_file call with a usable path prints file= and no input=, whereas one whose arguments
    // are a broken string or a list prints input={}.
    if (tool->filePath) out += " file=" + *tool->filePath;
    if (tool->inputSummary) out += " input=" + *tool->inputSummary;
    if (tool->output) out += " output=" + *tool->output;
    // Tests that the code is present, not that it is non-zero, so a result of "exit: 0" prints
    // exit=0 and a result without an exit line prints nothing.
    if (tool->exitCode) out += " exit=" + std::to_string(*tool->exitCode);
  } else {
    // Keeps an unexpected block kind visible as a mismatch instead of an empty string.
    out = "other " + block.id;
  }
  // None of the expected strings here ends in "timed", not even where the rows carry timestamps,
  // so a parser that began to set createdAt on such blocks would fail these comparisons.
  if (block.createdAt) out += " timed";
  return out;
}

// Keeps block order, so the comparisons also pin where each block lands. The blocks pointer is
// dereferenced unchecked: the parser has to supply a list even when it found nothing.
std::vector<std::string> describeAll(const ChatSessionData& data) {
  std::vector<std::string> out;
  for (const auto& block : *data.blocks) out.push_back(describe(*block));
  return out;
}

// Expected time for an ISO string in a row or summary; numeric timestamps are compared with
// fromMillisecondsSinceEpoch instead. The parse result is dereferenced unchecked, so pass only
// valid ISO literals.
Instant localIso(const char* text) { return Instant::parseIso8601(text)->toLocal(); }

// Runs one transcript per case. Ids of prompts, texts and thoughts end in the one-based number of
// the row they began at, and rows that yield nothing still count: after an empty line, broken
// JSON, an array, a role-keyed row and a system row, the assistant row is the sixth and gives
// assistant-assistant-6.
class GrokChatHistoryLinesTest : public testing::TestWithParam<LinesCase> {};

// Commentary is decided by what follows a text. A row with tool calls marks its own text and
// earlier ones back to the last prompt: with a prompt at row 2 and calls in row 4, the texts of
// rows 3 and 4 are marked and that of row 1 is not. A backend call marks only the latest text, so
// "two" is marked and "one" stays plain. Reasoning marks the text before it even when its summary
// is unusable and makes no block.
TEST_P(GrokChatHistoryLinesTest, gives_blocks) {
  // No options are passed, so there is no session directory and a target_file of /a comes out
  // unchanged as file=/a.
  const auto data = parseGrokChatHistory(lines(GetParam().lines), false);
  // Comparing whole vectors means a surplus block fails as surely as a wrong one. That matters for
  // the cases about dropped rows, such as the timestamp 9e18, which loses its own row while the
  // next one is still read.
  EXPECT_EQ(describeAll(data), GetParam().blocks);
}

// Index 0 makes a prompt just as 1 does, because what counts is that the prompt_index key exists:
// a null index is accepted, a missing one is not. In the tables this row also serves as the border
// that stops commentary marking and splits thoughts.
const std::string kPrompt = R"({"type":"user","prompt_index":0,"content":"go"})";

// A call id is taken once, so later calls with id c1 are dropped, even from another row; calls
// with an empty or missing id are dropped too. A web search is named from its kind id, else the
// row id, else the row number, and gets the row number appended if that name is held. In row 4 a
// search without ids wants backend-4, but row 3 already took it through its kind id "4", so it
// becomes backend-4-4. Searches get their status from their own row and ignore tool results.
INSTANTIATE_TEST_SUITE_P(
    Rows, GrokChatHistoryLinesTest,
    testing::Values(
        LinesCase{"injected_user_rows_add_nothing",
                  {R"({"type":"user","prompt_index":1,"synthetic_reason":null,"content":"policy"})",
                   R"({"type":"user","content":"no index"})",
                   R"({"type":"user","prompt_index":null,"content":"null index still counts"})"},
                  {"user user-user-3 [null index still counts]"}},
        LinesCase{"user_rows_never_merge_and_an_image_alone_makes_a_prompt",
                  {kPrompt, R"({"type":"user","prompt_index":1,"content":[{"type":"image","path":"/tmp/a.png"}]})",
                   R"({"type":"user","prompt_index":2,"content":"   "})", R"({"type":"user","prompt_index":3})"},
                  {"user user-user-1 [go]", "user user-user-2 [] images=1 /tmp/a.png"}},
        LinesCase{"skipped_lines_still_count_as_rows",
                  {"", "not json", "[1]", R"({"role":"user","content":"legacy"})", R"({"type":"system"})",
                   R"({"type":"assistant","content":"hi"})"},
                  {"text assistant-assistant-6 [hi]"}},
        LinesCase{"text_before_tool_calls_is_commentary_back_to_the_last_prompt",
                  {R"({"type":"assistant","content":"before the prompt"})", kPrompt,
                   R"({"type":"assistant","content":"first look"})",
                   R"({"type":"assistant","content":"now reading","tool_calls":[{"id":"c1","name":"read_file","arguments":{"target_file":"/a"}},{"id":"c2","name":"read_file","arguments":{"target_file":"/b"}}]})",
                   R"({"type":"assistant","content":"done","tool_calls":[]})"},
                  {"text assistant-assistant-1 [before the prompt]", "user user-user-2 [go]",
                   "text assistant-assistant-3 [first look] commentary",
                   "text assistant-assistant-4 [now reading] commentary",
                   "tool tool-c1 read_file fileRead running title=/a file=/a",
                   "tool tool-c2 read_file fileRead running title=/b file=/b", "text assistant-assistant-5 [done]"}},
        LinesCase{"backend_rows_and_stray_results_mark_only_the_latest_text",
                  {kPrompt, R"({"type":"assistant","content":"one"})", R"({"type":"assistant","content":"two"})",
                   R"({"type":"backend_tool_call","kind":{"tool_type":"code_execution"}})",
                   R"({"type":"tool_result","tool_call_id":"missing","content":"x"})"},
                  {"user user-user-1 [go]", "text assistant-assistant-2 [one]",
                   "text assistant-assistant-3 [two] commentary"}},
        LinesCase{"a_prompt_ends_the_walk_for_commentary",
                  {R"({"type":"assistant","content":"last answer"})", kPrompt,
                   R"({"type":"assistant","tool_calls":[{"id":"c","name":"grep","arguments":{"pattern":"x"}}]})"},
                  {"text assistant-assistant-1 [last answer]", "user user-user-2 [go]",
                   R"(tool tool-c grep fileSearch running title=x input={"pattern":"x"})"}},
        LinesCase{"reasoning_marks_text_before_it_even_without_a_summary",
                  {R"({"type":"assistant","content":"thinking aloud"})", R"({"type":"reasoning","summary":"flat"})"},
                  {"text assistant-assistant-1 [thinking aloud] commentary"}},
        LinesCase{"call_ids_are_taken_once_and_unnamed_calls_are_Tool",
                  {R"({"type":"assistant","tool_calls":[{"id":"c1","name":"grep","arguments":"{\"pattern\":\"TODO\"}"},{"id":"c1","name":"grep","arguments":"{\"pattern\":\"again\"}"},{"id":"","name":"grep"},{"name":"grep"},"c3",{"id":"c4","name":""}]})",
                   R"({"type":"assistant","tool_calls":[{"id":"c1","name":"write"}]})"},
                  {R"(tool tool-c1 grep fileSearch running title=TODO input={"pattern":"TODO"})", "tool tool-c4 Tool other running title=Tool input={}"}},
        LinesCase{"arguments_that_are_not_an_object_give_an_empty_input",
                  {R"({"type":"assistant","tool_calls":[{"id":"bad","name":"read_file","arguments":"{\"target_file\":"},{"id":"list","name":"read_file","arguments":"[\"/a\"]"},{"id":"none","name":"read_file"}]})"},
                  {"tool tool-bad read_file fileRead running title=Read file input={}",
                   "tool tool-list read_file fileRead running title=Read file input={}",
                   "tool tool-none read_file fileRead running title=Read file input={}"}},
        LinesCase{"results_set_status_from_exit_line_and_error_flag",
                  {R"({"type":"assistant","tool_calls":[{"id":"a","name":"grep","arguments":"{\"pattern\":\"a\"}"},{"id":"b","name":"grep","arguments":"{\"pattern\":\"b\"}"},{"id":"c","name":"grep","arguments":"{\"pattern\":\"c\"}"}]})",
                   R"({"type":"tool_result","tool_call_id":"a","content":"exit: 1\nno match"})",
                   R"({"type":"tool_result","tool_call_id":"b","content":"exit: 0"})",
                   R"({"type":"tool_result","tool_call_id":"c","content":"denied","is_error":true})",
                   R"({"type":"tool_result","tool_call_id":7,"content":"number id"})"},
                  {R"(tool tool-a grep fileSearch error title=a input={"pattern":"a"} output=exit: 1)" "\nno match exit=1",
                   R"(tool tool-b grep fileSearch success title=b input={"pattern":"b"} output=exit: 0 exit=0)",
                   R"(tool tool-c grep fileSearch error title=c input={"pattern":"c"} output=denied)"}},
        LinesCase{"web_search_ids_fall_back_from_kind_to_row_to_row_number",
                  {R"({"type":"backend_tool_call","id":"row-id","kind":{"tool_type":"web_search","id":"ws_1","status":"completed","action":{"query":"rust serde"}}})",
                   R"({"type":"backend_tool_call","id":"row-id","kind":{"tool_type":"web_search","id":"","action":{}}})",
                   R"({"type":"backend_tool_call","id":"","kind":{"tool_type":"web_search","status":"failed","action":{"query":7}}})",
                   R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","id":"ws_1","action":{"query":"again"}}})"},
                  {R"(tool tool-backend-ws_1 Web search webSearch success title=Web search: rust serde input={"query":"rust serde"})",
                   R"(tool tool-backend-row-id Web search webSearch running title=Web search input={"query":null})",
                   R"(tool tool-backend-3 Web search webSearch error title=Web search input={"query":7})",
                   R"(tool tool-backend-ws_1-4 Web search webSearch running title=Web search: again input={"query":"again"})"}},
        LinesCase{"a_search_id_already_held_is_named_after_its_row",
                  {R"({"type":"assistant","tool_calls":[{"id":"backend-ws","name":"grep","arguments":{"pattern":"x"}}]})",
                   R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","id":"ws","action":{"query":"a"}}})",
                   R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","id":"4","action":{"query":"b"}}})",
                   R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","action":{"query":"c"}}})"},
                  {R"(tool tool-backend-ws grep fileSearch running title=x input={"pattern":"x"})",
                   R"(tool tool-backend-ws-2 Web search webSearch running title=Web search: a input={"query":"a"})",
                   R"(tool tool-backend-4 Web search webSearch running title=Web search: b input={"query":"b"})",
                   R"(tool tool-backend-4-4 Web search webSearch running title=Web search: c input={"query":"c"})"}},
        LinesCase{"web_searches_take_no_results",
                  {R"({"type":"backend_tool_call","kind":{"tool_type":"web_search","id":"ws","action":{"query":"q"}}})",
                   R"({"type":"tool_result","tool_call_id":"ws","content":"exit: 1"})",
                   R"({"type":"tool_result","tool_call_id":"backend-ws","content":"exit: 1"})"},
                  {R"(tool tool-backend-ws Web search webSearch running title=Web search: q input={"query":"q"})"}},
        LinesCase{"reasoning_rows_in_a_row_form_one_thought",
                  {R"({"type":"reasoning","summary":[{"type":"summary_text","text":"a"},{"type":"summary_text","text":"b"},{"type":"summary_text","text":5},"c",{"type":"other","text":"d"}]})",
                   R"({"type":"reasoning","summary":[{"type":"summary_text","text":"c"}],"encrypted_content":""})",
                   R"({"type":"reasoning","summary":[]})"},
                  {"thinking thought-thought-1 [a\nbc]"}},
        LinesCase{"encrypted_content_or_a_trailing_ellipsis_makes_the_thought_partial",
                  {R"({"type":"reasoning","summary":[{"type":"summary_text","text":"plain"}],"encrypted_content":"gAAA"})",
                   kPrompt, R"({"type":"reasoning","summary":[{"type":"summary_text","text":"cut off...  "}]})",
                   R"({"type":"reasoning","summary":[{"type":"summary_text","text":" more"}]})", kPrompt,
                   R"({"type":"reasoning","summary":[{"type":"summary_text","text":"fine"}],"encrypted_content":7})"},
                  {"thinking thought-thought-1 [plain] partial", "user user-user-2 [go]",
                   "thinking thought-thought-3 [cut off...   more] partial", "user user-user-5 [go]",
                   "thinking thought-thought-6 [fine]"}},
        LinesCase{"a_time_out_of_range_drops_only_its_row",
                  {R"({"type":"assistant","timestamp":9e18,"content":"lost"})",
                   R"({"type":"assistant","timestamp":"not a date","content":"kept"})"},
                  {"text assistant-assistant-2 [kept]"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

// Row numbers depend on line splitting, so ids reveal a wrong split. If "\r\n" counted as two
// breaks, the thought would be numbered 3 instead of 2. The last row has no line end and must
// still be read.
TEST(GrokChatHistoryParserTest, block_ids_take_the_prefix_and_rows_split_at_any_line_end) {
  const std::string text = std::string(R"({"type":"user","prompt_index":0,"content":"a"})") + "\r\n" +
                           R"({"type":"reasoning","summary":[{"type":"summary_text","text":"b"}]})" + "\r" +
                           R"({"type":"assistant","content":"c","tool_calls":[{"id":"t","name":"grep"}]})" + "\n" +
                           R"({"type":"backend_tool_call","kind":{"tool_type":"web_search"}})";
  // The prefix goes in front of the complete id, including ids built from a call id, as in
  // segment-120-tool-t.
  const auto data = parseGrokChatHistory(text, true, {.blockIdPrefix = "segment-120-"});
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"segment-120-user-user-1", "segment-120-thought-thought-2",
                                           "segment-120-assistant-assistant-3", "segment-120-tool-t",
                                           "segment-120-tool-backend-4"}));
  // Simply reflects the second argument; the tests that pass false expect false here.
  EXPECT_TRUE(data.truncatedHead);
}

// The empty generated_title makes session_summary the title. The session directory lies inside
// git_root_dir, which is what lets head_branch through.
const std::string kSessionSummary = R"({
  "info": {"id": "sess-1", "cwd": "/home/dev/app"},
  "git_root_dir": "/home/dev",
  "head_branch": "fix/build",
  "generated_title": "",
  "session_summary": "Fix build",
  "current_model_id": "grok-4",
  "reasoning_effort": "low",
  "updated_at": "2025-12-06T05:00:00Z",
  "sandbox_profile": "workspace-write"
})";

std::string fixtureText() {
  return readFile(std::filesystem::path(VESSA_TESTS_DIR) / "domain/chat/fixtures/grok_chat_history_session.jsonl");
}

TEST(GrokChatHistoryParserTest, session_with_reasoning_tools_search_and_summary) {
  // The caller's directory is deliberately different from info.cwd, so the directory check below
  // shows that the summary wins.
  const auto data = parseGrokChatHistory(fixtureText(), false, {.cwd = "/elsewhere", .summaryJson = kSessionSummary});
  // Rows that start no row-numbered block leave gaps, here from 3 to 5 and from 5 to 9. The read
  // call keeps the short path as its title while file= holds the path under the session directory;
  // the recorded session further down has no directory and shows the same path in both.
  EXPECT_EQ(describeAll(data),
            (std::vector<std::string>{
                "user user-user-2 [Fix the failing build] images=1 /tmp/shot.png",
                "thinking thought-thought-3 [Look at the build log.\nIt fails in main.c. Then rerun make.] partial",
                "text assistant-assistant-5 [Running the build.] commentary",
                "tool tool-call_make run_terminal_command shell error title=Build output=exit: 2\nmain.c:3: error "
                "exit=2",
                "tool tool-call_read read_file fileRead success title=src/main.c file=/home/dev/app/src/main.c "
                "output=int main() {}",
                R"(tool tool-backend-bt_9 Web search webSearch success title=Web search: gcc implicit declaration input={"query":"gcc implicit declaration"})",
                "text assistant-assistant-9 [Fixed: added the missing include.]"}));
  EXPECT_EQ(data.agent, AgentKind::grok);
  EXPECT_EQ(data.sessionId, "sess-1");
  EXPECT_EQ(data.title, "Fix build");
  EXPECT_EQ(data.cwd, "/home/dev/app");
  EXPECT_EQ(data.gitBranch, "fix/build");
  EXPECT_EQ(data.sandboxPolicy, "workspace-write");
  // The row that named them is later than the summary.
  EXPECT_EQ(data.model, "grok-code-fast-1");
  // 1765000000000 ms is 05:46:40 UTC on 6 December 2025, 46 minutes 40 seconds after the summary's
  // updated_at. Moving either time past the other would turn the expected model into grok-4 and
  // the effort into low.
  EXPECT_EQ(data.modelAt, Instant::fromMillisecondsSinceEpoch(1765000000000));
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.thinkingLevelAt, Instant::fromMillisecondsSinceEpoch(1765000000000));
  EXPECT_FALSE(data.truncatedHead);
  // These facts stay unset for this session; the sandbox profile fills sandboxPolicy and does not
  // spill over into permissionMode.
  EXPECT_FALSE(data.usage);
  EXPECT_FALSE(data.permissionMode);
  EXPECT_FALSE(data.openTurnStart);
  EXPECT_FALSE(data.runningBackgroundCount);
}

// One summary and caller directory with the facts expected from them. cwd is the input, directory
// the result. sessionId is a plain string because it falls back to "unknown", while the optional
// results are empty when nothing usable was found.
struct SummaryCase {
  const char* name;
  std::optional<std::string> summary;
  std::optional<std::string> cwd;
  std::string sessionId;
  std::optional<std::string> title;
  std::optional<std::string> directory;
  std::optional<std::string> branch;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it, failure messages would show the case as raw bytes.
void PrintTo(const SummaryCase& value, std::ostream* out) { *out << value.name; }

class GrokChatHistorySummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(GrokChatHistorySummaryTest, gives_session_facts) {
  const auto& param = GetParam();
  // The empty transcript leaves the summary and the caller's directory as the only sources.
  const auto data = parseGrokChatHistory("", false, {.cwd = param.cwd, .summaryJson = param.summary});
  EXPECT_EQ(data.sessionId, param.sessionId);
  EXPECT_EQ(data.title, param.title);
  EXPECT_EQ(data.cwd, param.directory);
  EXPECT_EQ(data.gitBranch, param.branch);
}

// Sources are tried in order and empty strings are passed over: info.id, then session_id;
// info.cwd, then git_root_dir, then the caller's directory; generated_title, then session_summary.
// With info.cwd empty, "/repo" therefore beats the caller's "/arg". A branch is trimmed, and
// dropped when the directory lies outside the repository root, as /other does for /repo; with no
// root given it is kept. A summary that is blank, broken or not an object changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Summary, GrokChatHistorySummaryTest,
    testing::Values(
        SummaryCase{"none_leaves_the_caller_directory", std::nullopt, "/arg", "unknown", {}, "/arg", {}},
        SummaryCase{"blank_or_invalid_leaves_the_caller_directory", " \n", "/arg", "unknown", {}, "/arg", {}},
        SummaryCase{"invalid_json", R"({"info":{"id":"x")", "/arg", "unknown", {}, "/arg", {}},
        SummaryCase{"not_an_object", R"(["x"])", "/arg", "unknown", {}, "/arg", {}},
        SummaryCase{"info_wins_over_the_top_level_and_the_caller",
                    R"({"info":{"id":"i","cwd":"/repo/sub"},"session_id":"s","git_root_dir":"/repo","head_branch":" main ","generated_title":"T","session_summary":"S"})",
                    "/arg", "i", "T", "/repo/sub", "main"},
        SummaryCase{"empty_texts_fall_back",
                    R"({"info":{"id":"","cwd":""},"session_id":"s","git_root_dir":"/repo","generated_title":"","session_summary":"S"})",
                    "/arg", "s", "S", "/repo", {}},
        SummaryCase{"branch_of_a_directory_outside_its_repository_is_not_trusted",
                    R"({"info":{"cwd":"/other"},"git_root_dir":"/repo","head_branch":"main","generated_title":7})",
                    std::nullopt, "unknown", {}, "/other", {}},
        SummaryCase{"branch_without_a_root_is_trusted", R"({"info":[],"head_branch":"dev"})", "/arg", "unknown", {},
                    "/arg", "dev"}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// Model and effort carry separate times because a row may name just one of them. After a noon row
// naming both, an untimed row with a new model and an empty effort leaves grok-late without a time
// and medium still at noon.
struct ModelCase {
  const char* name;
  std::vector<std::string> lines;
  std::optional<std::string> summary;
  std::optional<std::string> model;
  std::optional<Instant> modelAt;
  std::optional<std::string> effort;
  std::optional<Instant> effortAt;
};

void PrintTo(const ModelCase& value, std::ostream* out) { *out << value.name; }

class GrokChatHistoryModelTest : public testing::TestWithParam<ModelCase> {};

TEST_P(GrokChatHistoryModelTest, settles_model_and_effort) {
  const auto& param = GetParam();
  // Head flag and directory play no part here; the rows and the summary are the two competing
  // sources.
  const auto data = parseGrokChatHistory(lines(param.lines), false, {.summaryJson = param.summary});
  EXPECT_EQ(data.model, param.model);
  EXPECT_EQ(data.modelAt, param.modelAt);
  EXPECT_EQ(data.thinkingLevel, param.effort);
  EXPECT_EQ(data.thinkingLevelAt, param.effortAt);
}

// Names model and effort at a known time, so summaries can be placed an hour later, at the same
// moment or without a time against it.
const std::string kRowAtNoon =
    R"({"type":"assistant","timestamp":"2025-06-01T12:00:00Z","model_id":"grok-row","reasoning_effort":"medium"})";

// The summary replaces a value named by a row only if it is strictly later: 13:00 beats the noon
// row, 12:00 and no time do not. A timed summary also beats an untimed row, and fills in at any
// age when no row named a value. Fractions of a millisecond are cut, 1748779200123.9 giving
// 1748779200123. created_at is used when timestamp is null, but not when it is another unusable
// value such as true, which leaves the effort untimed.
INSTANTIATE_TEST_SUITE_P(
    Model, GrokChatHistoryModelTest,
    testing::Values(
        ModelCase{"numeric_timestamp_is_milliseconds",
                  {R"({"type":"assistant","timestamp":1748779200123.9,"model_id":"m","reasoning_effort":"high"})"},
                  std::nullopt, "m", Instant::fromMillisecondsSinceEpoch(1748779200123), "high",
                  Instant::fromMillisecondsSinceEpoch(1748779200123)},
        ModelCase{"created_at_stands_in_for_a_null_timestamp_only",
                  {R"({"type":"assistant","timestamp":null,"created_at":"2025-06-01T10:00:00Z","model_id":"a"})",
                   R"({"type":"assistant","timestamp":true,"created_at":"2025-06-01T11:00:00Z","reasoning_effort":"e"})"},
                  std::nullopt, "a", localIso("2025-06-01T10:00:00Z"), "e", std::nullopt},
        ModelCase{"later_rows_replace_earlier_ones_and_empty_names_do_not",
                  {kRowAtNoon, R"({"type":"assistant","model_id":"grok-late","reasoning_effort":""})"},
                  std::nullopt, "grok-late", std::nullopt, "medium", localIso("2025-06-01T12:00:00Z")},
        ModelCase{"later_summary_wins",
                  {kRowAtNoon},
                  R"({"current_model_id":"grok-sum","reasoning_effort":"low","updated_at":"2025-06-01T13:00:00Z"})",
                  "grok-sum", localIso("2025-06-01T13:00:00Z"), "low", localIso("2025-06-01T13:00:00Z")},
        ModelCase{"summary_of_the_same_time_loses",
                  {kRowAtNoon},
                  R"({"current_model_id":"grok-sum","reasoning_effort":"low","updated_at":"2025-06-01T12:00:00Z"})",
                  "grok-row", localIso("2025-06-01T12:00:00Z"), "medium", localIso("2025-06-01T12:00:00Z")},
        ModelCase{"untimed_summary_loses",
                  {kRowAtNoon}, R"({"current_model_id":"grok-sum","updated_at":null})", "grok-row",
                  localIso("2025-06-01T12:00:00Z"), "medium", localIso("2025-06-01T12:00:00Z")},
        ModelCase{"summary_fills_in_whatever_its_time_when_rows_named_none",
                  {R"({"type":"assistant","content":"hi"})"},
                  R"({"current_model_id":"grok-sum","reasoning_effort":"low","updated_at":"2000-01-01T00:00:00Z"})",
                  "grok-sum", localIso("2000-01-01T00:00:00Z"), "low", localIso("2000-01-01T00:00:00Z")},
        ModelCase{"last_active_at_stands_in_for_a_null_updated_at",
                  {R"({"type":"assistant","model_id":"grok-row"})"},
                  R"({"current_model_id":"grok-sum","updated_at":null,"last_active_at":1748779200000})", "grok-sum",
                  Instant::fromMillisecondsSinceEpoch(1748779200000), std::nullopt, std::nullopt},
        ModelCase{"summary_time_alone_changes_nothing",
                  {kRowAtNoon}, R"({"updated_at":"2025-06-02T00:00:00Z"})", "grok-row",
                  localIso("2025-06-01T12:00:00Z"), "medium", localIso("2025-06-01T12:00:00Z")}),
    [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// An unusable time ends the summary read without undoing it: session id and model remain, while
// the sandbox profile is never reached. 9e18 still fits a signed 64-bit integer, which ends near
// 9.22e18, so an integer overflow check alone would not catch it.
TEST(GrokChatHistoryParserTest, summary_read_stops_at_a_time_out_of_range) {
  const auto data = parseGrokChatHistory(
      "", false,
      {.summaryJson = R"({"session_id":"s","current_model_id":"m","updated_at":9e18,"sandbox_profile":"ro"})"});
  EXPECT_EQ(data.sessionId, "s");
  EXPECT_EQ(data.model, "m");
  EXPECT_FALSE(data.modelAt);
  EXPECT_FALSE(data.sandboxPolicy);
}

std::filesystem::path grokRecordings() { return std::filesystem::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / "grok"; }

TEST(GrokChatHistoryRealFilesTest, current_format_gives_the_recorded_conversation) {
  const std::string text = readFile(grokRecordings() / "kenn-io__agentsview__chat_history.current.jsonl");
  // Stops the test here, so an unreadable or empty recording is reported as such and not as a long
  // block mismatch.
  ASSERT_FALSE(text.empty());
  const auto data = parseGrokChatHistory(text, false);
  // The text of row 6 turns into commentary because a tool call follows it, while the closing text
  // of row 9 stays an answer.
  EXPECT_EQ(describeAll(data),
            (std::vector<std::string>{
                "user user-user-3 [Review parser compatibility]",
                "thinking thought-thought-4 [Inspect both formats]",
                R"(tool tool-backend-ws_1 Web search webSearch success title=Web search: Grok Build persistence input={"query":"Grok Build persistence"})",
                "text assistant-assistant-6 [Reading the implementation.] commentary",
                "tool tool-call_1 read_file fileRead success title=src/session/persistence.rs "
                "file=src/session/persistence.rs output=source body",
                "text assistant-assistant-9 [Compatibility checked.]"}));
  EXPECT_EQ(data.model, "grok-4.5");
  // The model comes from a row without a usable time, so it is known but undated. With no summary
  // given, the session id below falls back as well.
  EXPECT_FALSE(data.modelAt);
  EXPECT_EQ(data.sessionId, "unknown");
}

TEST(GrokChatHistoryRealFilesTest, role_keyed_legacy_format_is_not_read) {
  const std::string text = readFile(grokRecordings() / "kenn-io__agentsview__chat_history.legacy.jsonl");
  // Essential here: an empty text would also give no blocks and no model, and the test would pass
  // without having read a recording.
  ASSERT_FALSE(text.empty());
  const auto data = parseGrokChatHistory(text, false);
  EXPECT_TRUE(data.blocks->empty());
  EXPECT_FALSE(data.model);
}

// content is JSON source, so a plain prompt needs its own quotes inside the literal. An empty
// optional means there is no text to read, which differs from "", the result for a query section
// holding only space.
struct UserTextCase {
  const char* name;
  const char* content;
  std::optional<std::string> text;
};

void PrintTo(const UserTextCase& value, std::ostream* out) { *out << value.name; }

class GrokChatHistoryUserTextTest : public testing::TestWithParam<UserTextCase> {};

TEST_P(GrokChatHistoryUserTextTest, reads_the_prompt) {
  // Must outlive content, since a simdjson DOM element only points into the document its parser
  // owns.
  simdjson::dom::parser parser;
  // The temporary string may go away after this line because the DOM keeps its own copy of string
  // values. Invalid JSON throws on the conversion to element, so a mistyped case fails before the
  // comparison.
  const simdjson::dom::element content = parser.parse(std::string(GetParam().content));
  EXPECT_EQ(grokChatHistoryUserText(content), GetParam().text);
}

// A closed user_query section replaces the whole text, and the first one wins: with sections "do
// A" and "B" the result is "do A", without the text around them. Space is trimmed inside the
// section, including U+3000, U+00A0 and U+FEFF. An unclosed tag is kept as ordinary text. In a
// list, the first item of type text with a string value is used, so an image's text, the number 7
// and a bare string are skipped before " one " gives "one".
INSTANTIATE_TEST_SUITE_P(
    UserText, GrokChatHistoryUserTextTest,
    testing::Values(
        UserTextCase{"text_is_trimmed", R"("  fix it \n")", "fix it"},
        UserTextCase{"list_gives_its_first_text_item",
                     R"([{"type":"image","text":"no"},{"type":"text","text":7},"bare",{"type":"text","text":" one "},{"type":"text","text":"two"}])",
                     "one"},
        UserTextCase{"list_without_a_text_item_gives_none", R"([{"type":"image","path":"/a.png"},"bare"])",
                     std::nullopt},
        UserTextCase{"query_section_is_cut_out_and_its_space_dropped",
                     R"("<ctx>x</ctx>\n<user_query>\n  do A\n\n</user_query> tail <user_query>B</user_query>")",
                     "do A"},
        UserTextCase{"query_section_drops_unicode_space", R"("<user_query>\u3000 do B\u00a0\ufeff</user_query>")",
                     "do B"},
        UserTextCase{"empty_query_section_gives_empty_text", R"("before <user_query> </user_query>")", ""},
        UserTextCase{"unclosed_query_section_keeps_the_whole_text", R"(" <user_query>open ")", "<user_query>open"},
        UserTextCase{"number_gives_none", "42", std::nullopt},
        UserTextCase{"object_gives_none", R"({"type":"text","text":"x"})", std::nullopt},
        UserTextCase{"null_gives_none", "null", std::nullopt}),
    [](const testing::TestParamInfo<UserTextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
