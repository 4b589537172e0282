/*
 * Checks how a JSON-lines transcript becomes chat blocks, session facts and, for long histories, a
 * carry between segments. The parser walks the steps in order: prompts and planner replies add
 * blocks, while a tool output adds none and instead finishes the last call still pending. Most
 * tests turn blocks into one line of text each and compare whole lists, so an extra, missing or
 * misplaced block shows at once. The segment tests parse the same text in pieces, newest first,
 * and expect the same list as one parse of the whole.
 */
#include "domain/chat/antigravity/antigravity_transcript_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/pasted_images.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

using transcript_fixtures::readFile;
using transcript_fixtures::lines;
using transcript_fixtures::LinesCase;

std::string fixtureText() {
  return readFile(std::filesystem::path(VESSA_TESTS_DIR) / "domain/chat/fixtures/antigravity_transcript.jsonl");
}

// Every field the parser sets, in one line, so tables compare whole blocks.
std::string describe(const ChatBlock& block) {
  // The kinds are tried in turn and the first match decides the form of the line. Brackets around
  // the text make stray spaces at either end visible in a failure.
  if (const auto* user = block.as<UserTextBlock>()) return "user " + user->id + " [" + user->text + "]";
  if (const auto* text = block.as<AssistantTextBlock>()) {
    // The expected lines never say "flagged", so a reply that came out as commentary or live would
    // fail its comparison.
    return "text " + text->id + " [" + text->text + "]" + (text->isCommentary || text->isLive ? " flagged" : "");
  }
  if (const auto* thinking = block.as<ThinkingBlock>()) {
    return "thinking " + thinking->id + " [" + thinking->text + "]" + (thinking->isPartial ? " partial" : "");
  }
  if (const auto* tool = block.as<ToolCallBlock>()) {
    // The status is part of the line, as it is what tells a call that got its output from one
    // still running.
    std::string out = "tool " + tool->id + " " + tool->toolName + " " + std::string(enumName(tool->kind)) + " " +
                      std::string(enumName(tool->status)) + " title=" + tool->title;
    // Optional fields appear only when set, so an expected line without " output=" also asserts
    // that there is no output.
    if (tool->command) out += " command=" + *tool->command;
    if (tool->filePath) out += " file=" + *tool->filePath;
    if (tool->inputSummary) out += " input=" + *tool->inputSummary;
    if (tool->output) out += " output=" + *tool->output;
    // Output and result summary must hold the same value; the expected lines rely on this staying
    // silent.
    if (tool->output != tool->resultSummary) out += " result differs";
    return out;
  }
  // Other kinds are not expected here; naming one by its id makes the comparison fail with a
  // readable line.
  return "other " + block.id;
}

std::vector<std::string> describeAll(const ChatSessionData& data) {
  std::vector<std::string> out;
  // The list is dereferenced unchecked, so the parser has to supply one even when no step gives a
  // block, as the blank prompt case requires.
  for (const auto& block : *data.blocks) out.push_back(describe(*block));
  return out;
}

// Each case is its own test over a few transcript lines. For a call's title, a non-empty
// toolSummary wins, then a command, then a path, then the transcript's own tool name, or "tool"
// without one. A value of the wrong type is passed over: "command":7 yields to CommandLine. A call
// with a command is shown without its input, while others keep their arguments as JSON.
class AntigravityLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(AntigravityLinesTest, gives_blocks) {
  // The head is not truncated here and no session id is given, as the cases look at blocks alone.
  const auto data = parseAntigravitySession(lines(GetParam().lines), false);
  EXPECT_EQ(describeAll(data), GetParam().blocks);
}

// Raw JSON of one call, spliced into the tool_calls arrays below; its command makes both title and
// command "make".
const std::string kRun = R"({"name":"run_command","args":{"command":"make"}})";

// Ids come from the step number cut to an integer, so 7.9 repeats step 7 and that line is skipped.
// Without a number, the count of blocks so far takes its place: 0, 1, 2. A call adds its position
// in the array, counting elements that are no calls, so a call after null is 1-tool-1. An output
// goes to the last call of a step and uses it up. A reply without calls or input from another
// source keeps the call waiting, but a user's prompt drops it.
INSTANTIATE_TEST_SUITE_P(
    Steps, AntigravityLinesTest,
    testing::Values(
        LinesCase{"repeated_step_number_skips_the_whole_line",
                  {R"({"step_index":7,"type":"PLANNER_RESPONSE","content":"first"})",
                   R"({"step_index":7.9,"type":"PLANNER_RESPONSE","content":"second"})"},
                  {"text 7-text [first]"}},
        LinesCase{"blank_thinking_gives_only_the_reply",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","thinking":"  \n ","content":"  Done.  "})"},
                  {"text 1-text [Done.]"}},
        LinesCase{"thinking_and_reply_are_trimmed",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","thinking":"\nwhy\n","content":"what"})"},
                  {"thinking 1-thinking [why]", "text 1-text [what]"}},
        LinesCase{"output_finishes_only_the_last_of_three_calls",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "," + kRun + "," + kRun +
                       "]}",
                   R"({"step_index":2,"type":"GENERIC","content":"  built\n"})"},
                  {"tool 1-tool-0 Bash shell running title=make command=make",
                   "tool 1-tool-1 Bash shell running title=make command=make",
                   "tool 1-tool-2 Bash shell success title=make command=make output=  built\n"}},
        LinesCase{"second_output_finds_nothing_pending",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
                   R"({"step_index":2,"type":"GENERIC","content":"first"})",
                   R"({"step_index":3,"type":"GENERIC","content":"second"})"},
                  {"tool 1-tool-0 Bash shell success title=make command=make output=first"}},
        LinesCase{"output_that_is_not_text_finishes_without_output",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
                   R"({"step_index":2,"type":"GENERIC","content":{"lines":3}})"},
                  {"tool 1-tool-0 Bash shell success title=make command=make"}},
        LinesCase{"reply_without_calls_keeps_the_call_pending",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
                   R"({"step_index":2,"type":"PLANNER_RESPONSE","content":"waiting"})",
                   R"({"step_index":3,"type":"GENERIC","content":"ok"})"},
                  {"tool 1-tool-0 Bash shell success title=make command=make output=ok", "text 2-text [waiting]"}},
        LinesCase{"input_from_another_source_adds_nothing_and_keeps_the_call_pending",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
                   R"({"step_index":2,"type":"USER_INPUT","source":"SYSTEM","content":"hello"})",
                   R"({"step_index":3,"type":"GENERIC","content":"ok"})"},
                  {"tool 1-tool-0 Bash shell success title=make command=make output=ok"}},
        LinesCase{"user_prompt_drops_the_pending_call",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
                   R"({"step_index":2,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"stop"})",
                   R"({"step_index":3,"type":"GENERIC","content":"late"})"},
                  {"tool 1-tool-0 Bash shell running title=make command=make", "user 2-user [stop]"}},
        LinesCase{"prompt_is_the_first_user_request_trimmed",
                  {R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"<USER_REQUEST> a\nb </USER_REQUEST><USER_REQUEST>c</USER_REQUEST>"})"},
                  {"user 1-user [a\nb]"}},
        LinesCase{"blank_or_missing_prompt_gives_no_block",
                  {R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"<USER_REQUEST>  </USER_REQUEST>"})",
                   R"({"step_index":2,"type":"USER_INPUT","source":"USER_EXPLICIT","content":["hi"]})"},
                  {}},
        LinesCase{"command_line_is_title_and_command_without_input",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[{"name":"run_command","args":{"command":7,"CommandLine":"ls -la","Cwd":"/srv"}}]})"},
                  {"tool 1-tool-0 Bash shell running title=ls -la command=ls -la"}},
        LinesCase{"path_is_title_and_file_with_the_arguments_as_input",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[{"name":"list_dir","args":{"file_path":null,"path":"/srv/app"}}]})"},
                  {R"(tool 1-tool-0 Search fileSearch running title=/srv/app file=/srv/app input={"file_path":null,"path":"/srv/app"})"}},
        LinesCase{"call_without_arguments_is_titled_by_its_transcript_name",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[{"name":"view_file"},{"args":[]}]})"},
                  {"tool 1-tool-0 Read fileRead running title=view_file input={}",
                   "tool 1-tool-1 tool other running title=tool input={}"}},
        LinesCase{"tool_summary_wins_over_command_and_an_empty_one_does_not",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[{"name":"sed_file","args":{"toolSummary":"Renaming","path":"a.txt"}},{"name":"run_command","args":{"toolSummary":"","command":"pwd"}}]})"},
                  {R"(tool 1-tool-0 Edit fileEdit running title=Renaming file=a.txt input={"toolSummary":"Renaming","path":"a.txt"})",
                   "tool 1-tool-1 Bash shell running title=pwd command=pwd"}},
        LinesCase{"tool_names_map_to_display_names_and_kinds",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[{"name":"write_to_file","args":{"command":"a"}},{"name":"multi_replace_file_content","args":{"command":"b"}},{"name":"find_by_name","args":{"command":"c"}},{"name":"grep_search","args":{"command":"d"}},{"name":"ask_question","args":{"command":"e"}},{"name":"browser_click","args":{"command":"f"}},{"name":"read_browser_page","args":{"command":"g"}},{"name":"Browser_click","args":{"command":"h"}},{"name":"mcp_fetch","args":{"command":"i"}}]})"},
                  {"tool 1-tool-0 Edit fileEdit running title=a command=a",
                   "tool 1-tool-1 Edit fileEdit running title=b command=b",
                   "tool 1-tool-2 Search fileSearch running title=c command=c",
                   "tool 1-tool-3 Search fileSearch running title=d command=d",
                   "tool 1-tool-4 Input required question running title=e command=e",
                   "tool 1-tool-5 Browser webFetch running title=f command=f",
                   "tool 1-tool-6 Browser webFetch running title=g command=g",
                   "tool 1-tool-7 Browser_click other running title=h command=h",
                   "tool 1-tool-8 mcp_fetch other running title=i command=i"}},
        LinesCase{"call_positions_count_elements_that_are_not_calls",
                  {R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[null,)" + kRun + "]}"},
                  {"tool 1-tool-1 Bash shell running title=make command=make"}},
        LinesCase{"step_without_number_is_named_by_the_blocks_so_far",
                  {R"({"type":"PLANNER_RESPONSE","content":"a"})", R"({"type":"PLANNER_RESPONSE","content":"b"})",
                   R"({"step_index":"9","type":"PLANNER_RESPONSE","content":"c"})"},
                  {"text 0-text [a]", "text 1-text [b]", "text 2-text [c]"}},
        LinesCase{"lines_that_are_not_objects_and_unknown_types_are_skipped",
                  {"", "[1,2]", R"("text")", R"({"step_index":1,"type":"PLANNER_RESPONSE")",
                   R"({"step_index":2,"type":"CHECKPOINT","content":"x"})",
                   R"({"step_index":3,"type":"PLANNER_RESPONSE","content":"kept"})"},
                  {"text 3-text [kept]"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

// The model name ends at a dot followed by a space, not at the dot inside 2.5, and is trimmed. The
// notice is still what the user sent, so its full text stays as a prompt block.
TEST(AntigravityParser, model_selection_notice_sets_model_and_receipt_and_stays_a_prompt) {
  const std::string content =
      "The user changed setting `Model Selection` from Gemini 3 Pro to  Model B 2.5 . Then: go on";
  // The first step names Model A but has neither text nor calls, so it sets the model and leaves
  // no block. The later notice then replaces that model.
  const auto data = parseAntigravitySession(
      lines({R"({"step_index":1,"created_at":"2026-03-02T09:00:02Z","type":"PLANNER_RESPONSE","modelName":"Model A"})",
             R"({"step_index":2,"created_at":"2026-03-02T09:01:00Z","type":"USER_INPUT","source":"USER_EXPLICIT","content":")" +
                 content + R"("})"}),
      false);
  EXPECT_EQ(data.model, "Model B 2.5");
  EXPECT_EQ(data.modelReceiptLabel, "Model B 2.5");
  // Both times are those of the notice's own step, turned into local time, and not the
  // minute-older time of the planner step.
  const auto at = Instant::parseIso8601("2026-03-02T09:01:00Z")->toLocal();
  EXPECT_EQ(data.modelAt, at);
  EXPECT_EQ(data.modelReceiptAt, at);
  EXPECT_EQ(describeAll(data), std::vector<std::string>{"user 2-user [" + content + "]"});
}

// Two sources feed the model: a notice sets both model and receipt, a planner step sets the model
// alone. A dot at the very end of the text closes the name as well, so the receipt reads "B".
TEST(AntigravityParser, planner_model_leaves_the_receipt_alone) {
  const auto data = parseAntigravitySession(
      lines({R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"changed setting `Model Selection` from A to B."})",
             R"({"step_index":2,"created_at":"2026-03-02T09:00:02+02:00","type":"PLANNER_RESPONSE","modelName":"C"})",
             R"({"step_index":3,"created_at":"2026-03-02T09:00:09Z","type":"PLANNER_RESPONSE","modelName":""})"}),
      false);
  // The last step has an empty modelName, which must change neither the model nor its time.
  EXPECT_EQ(data.model, "C");
  // 09:00:02 at offset +02:00 is 07:00:02 in UTC, so the offset is applied before the change to
  // local time.
  EXPECT_EQ(data.modelAt, Instant::parseIso8601("2026-03-02T07:00:02Z")->toLocal());
  EXPECT_EQ(data.modelReceiptLabel, "B");
  // The notice has no created_at, so its receipt has a label without a time.
  EXPECT_EQ(data.modelReceiptAt, std::nullopt);
}

// The line form used by the tables leaves the time out, so the blocks are looked at directly here.
TEST(AntigravityParser, step_time_is_local_and_missing_for_bad_dates) {
  const auto data = parseAntigravitySession(
      lines({R"({"step_index":1,"created_at":"2026-03-02T09:00:02.5Z","type":"PLANNER_RESPONSE","content":"a"})",
             R"({"step_index":2,"created_at":"yesterday","type":"PLANNER_RESPONSE","content":"b"})",
             R"({"step_index":3,"created_at":1767000000,"type":"PLANNER_RESPONSE","content":"c"})"}),
      false);
  // The indexing below needs three blocks; stopping here avoids reading past the end.
  ASSERT_EQ(data.blocks->size(), 3u);
  const auto first = (*data.blocks)[0]->createdAt;
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->isUtc());
  EXPECT_EQ(*first, Instant::parseIso8601("2026-03-02T09:00:02.500Z")->toLocal());
  // A bad date costs the block its time but not its place. The number in the third step is refused
  // as well, since a time has to be text.
  EXPECT_EQ((*data.blocks)[1]->createdAt, std::nullopt);
  EXPECT_EQ((*data.blocks)[2]->createdAt, std::nullopt);
}

TEST(AntigravityParser, long_texts_are_cut_and_marked) {
  // Ten characters over the limit, enough to force a cut.
  const std::string longText(kChatTextPayloadLimit + 10, 'x');
  const auto data = parseAntigravitySession(
      lines({R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":")" + longText + R"("})",
             R"({"step_index":2,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
             R"({"step_index":3,"type":"GENERIC","content":")" + longText + R"("})"}),
      false);
  // The limit counts the kept text alone and the marker comes on top, so a cut text is longer than
  // the limit by the marker.
  const std::string cut = std::string(kChatTextPayloadLimit, 'x') + std::string(kChatTruncationMarker);
  EXPECT_EQ((*data.blocks)[0]->as<UserTextBlock>()->text, cut);
  // Block 1 is the call of step 2, as the output in step 3 fills it and adds no block of its own.
  EXPECT_EQ((*data.blocks)[1]->as<ToolCallBlock>()->output, cut);
}

TEST(AntigravityParser, session_facts) {
  // In the raw string the backslash and n are a JSON escape, so the parsed prompt has a real line
  // break before the path.
  const std::string prompt = R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"<USER_REQUEST>Look at\n/home/me/.vessalink/pasted/img-1.png</USER_REQUEST>"})";
  // A transcript without a prompt has nothing to make a title from. The true passed here comes
  // back as truncatedHead, while hasMore stays false whatever the flag.
  const auto without = parseAntigravitySession(lines({R"({"step_index":1,"type":"PLANNER_RESPONSE","content":"a"})"}), true);
  EXPECT_EQ(without.agent, AgentKind::antigravity);
  EXPECT_EQ(without.sessionId, "unknown");
  EXPECT_EQ(without.title, std::nullopt);
  EXPECT_EQ(without.cwd, std::nullopt);
  EXPECT_TRUE(without.truncatedHead);
  EXPECT_FALSE(without.hasMore);

  const auto with = parseAntigravitySession(lines({prompt}), false, "/home/me/app", "ses-1");
  EXPECT_EQ(with.sessionId, "ses-1");
  EXPECT_EQ(with.cwd, "/home/me/app");
  // The image path becomes a marker and the line break a space, so the title fits on one line.
  EXPECT_EQ(with.title, "Look at [Image]");
  EXPECT_FALSE(with.truncatedHead);
}

TEST(AntigravityParser, fixture_whole) {
  const auto data = parseAntigravitySession(fixtureText(), false, std::nullopt, "ag-1");
  // Gaps in the ids are meant: outputs use step numbers but give no block, and 12-tool-1 is
  // missing because positions count every array element. Of the three calls of step 3 only the
  // last is finished, and the last call of all stays running because no output follows it.
  const std::vector<std::string> expected = {
      "user 0-user [List the failing tests]",
      "thinking 1-thinking [I should run the test suite first.]",
      "text 1-text [Running the tests.]",
      "tool 1-tool-0 Bash shell success title=ctest --output-on-failure command=ctest --output-on-failure "
      "output=2 tests failed: parser_test, codec_test",
      "tool 3-tool-0 Read fileRead running title=Reading the parser test file=/home/dev/app/tests/parser_test.cpp "
      R"(input={"file_path":"/home/dev/app/tests/parser_test.cpp","toolSummary":"Reading the parser test"})",
      R"(tool 3-tool-1 Search fileSearch running title=/home/dev/app/src file=/home/dev/app/src input={"path":"/home/dev/app/src","Query":"decode("})",
      R"(tool 3-tool-2 Search fileSearch success title=/home/dev/app/tests file=/home/dev/app/tests input={"path":"/home/dev/app/tests"} output=parser_test.cpp)"
      "\ncodec_test.cpp",
      "text 5-text [Both failures come from the decoder.]",
      "user 7-user [The user changed setting `Model Selection` from Gemini 3 Pro to Claude Sonnet 4.5. Now fix the "
      "decoder]",
      "text 8-text [Fixing the decoder.]",
      "tool 8-tool-0 Edit fileEdit running title=/home/dev/app/src/decoder.cpp file=/home/dev/app/src/decoder.cpp "
      R"(input={"file_path":"/home/dev/app/src/decoder.cpp","ReplacementChunks":[{"TargetContent":"i <= n","ReplacementContent":"i < n"}]})",
      "tool 8-tool-1 Bash shell success title=ctest -R parser_test command=ctest -R parser_test output=100% tests passed",
      "text 10-text [The decoder is fixed and the tests pass.]",
      "user 11-user [Open the docs page]",
      R"(tool 12-tool-0 Browser webFetch running title=browser_navigate input={"Url":"http://127.0.0.1:8080/docs"})",
      R"(tool 12-tool-2 Browser webFetch success title=open_browser_url input={"Url":"http://127.0.0.1:8080/"} output=Page loaded)",
      "text 14-text [Checking permissions.]",
      R"(tool 14-tool-0 Input required question success title=Allow writing to docs? input={"toolSummary":"Allow writing to docs?"})",
      R"(tool 16-tool-0 mcp_github_search other success title=mcp_github_search input={"query":"decoder"} output=3 issues found)",
      "user 19-user [Summarise the issues]",
      "text 20-text [Looking them up.]",
      R"(tool 20-tool-0 read_url_content other running title=read_url_content input={"Url":"http://127.0.0.1:8080/issues"})",
  };
  EXPECT_EQ(describeAll(data), expected);
  // The title comes from the first prompt; the three later ones do not replace it.
  EXPECT_EQ(data.title, "List the failing tests");
  EXPECT_EQ(data.model, "Claude Sonnet 4.5");
  // The model's time is 22 seconds later than the receipt's although both name the same model, so
  // the two times must be kept apart.
  EXPECT_EQ(data.modelAt, Instant::parseIso8601("2026-03-02T09:01:22Z")->toLocal());
  EXPECT_EQ(data.modelReceiptLabel, "Claude Sonnet 4.5");
  EXPECT_EQ(data.modelReceiptAt, Instant::parseIso8601("2026-03-02T09:01:00Z")->toLocal());
}

// Segments are parsed newest first; each older one gets the carry of the
// segment after it, as the history loader does.
std::vector<std::string> describeInSegments(const std::string& text, const std::vector<std::size_t>& cuts,
                                            std::vector<AntigravityParserCarry>& carries) {
  const auto segments = transcript_fixtures::splitAtCuts(text, cuts, 0);
  // Parsing runs backwards, so lines are gathered per segment and joined in text order at the end.
  std::vector<std::vector<std::string>> described(segments.size());
  // Empty for the newest segment, which has nothing after it to get an output from.
  std::optional<AntigravityParserCarry> carry;
  // Testing before the decrement lets the unsigned index reach 0 without wrapping round.
  for (std::size_t i = segments.size(); i-- > 0;) {
    const bool newest = i + 1 == segments.size();
    // Segment i starts at the cut before it, and the first at 0; with three cuts there are four
    // segments.
    const std::size_t start = i == 0 ? 0 : cuts[i - 1];
    AntigravitySegmentOptions options;
    // The offset goes into the prefix, so older segments have ids of their own; the newest goes
    // without one.
    options.blockIdPrefix = newest ? "" : transcript_fixtures::segmentPrefix(start);
    options.carry = carry;
    // All segments but the oldest start in the middle of the transcript, so they are parsed as
    // having a truncated head.
    const auto result = parseAntigravitySessionSegment(segments[i], i > 0, options);
    for (const auto& block : *result.data.blocks) {
      std::string line = describe(*block);
      // Compare with the whole parse, whose ids carry no prefix.
      if (const auto at = line.find(options.blockIdPrefix); !options.blockIdPrefix.empty() && at != std::string::npos) {
        // Only the first match is removed, which is the one in the id, as the id comes before any
        // text of the block.
        line.erase(at, options.blockIdPrefix.size());
      }
      described[i].push_back(line);
    }
    // Inserting at the front undoes the backward order, so carries[i] belongs to segment i.
    carries.insert(carries.begin(), result.carry);
    carry = result.carry;
  }
  std::vector<std::string> all;
  for (const auto& part : described) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::size_t offsetOfLine(const std::string& text, std::string_view start) {
  const std::size_t at = text.find(start);
  // EXPECT is used because a fatal ASSERT cannot return from a function with a result. After a
  // miss npos is still returned, and the test is already marked as failed.
  EXPECT_NE(at, std::string::npos) << start;
  return at;
}

// The three cuts give segments of steps 0 to 8, 9 to 10, 11 to 17 and from 18 on. Two calls,
// 8-tool-1 and 16-tool-0, lie in one segment with their output opening the next, so they can
// finish only through the carry.
TEST(AntigravitySegments, output_opening_a_segment_finishes_the_call_of_the_older_one) {
  const std::string text = fixtureText();
  const auto whole = describeAll(parseAntigravitySession(text, false));
  // Cuts at a tool output (mid-turn), at a prompt, and at another output.
  const std::vector<std::size_t> cuts = {offsetOfLine(text, R"({"step_index":9,)"),
                                         offsetOfLine(text, R"({"step_index":11,"created_at":"2026-03-02T09:05:00Z","type":"USER)"),
                                         offsetOfLine(text, R"({"step_index":18,)")};
  std::vector<AntigravityParserCarry> carries;
  // Equal lists mean that no block is lost or doubled at a cut and that both calls end as success
  // with their output.
  EXPECT_EQ(describeInSegments(text, cuts, carries), whole);
  ASSERT_EQ(carries.size(), 4u);
  // Segments opening with an output hand it on; the others pass on the
  // carry they got.
  EXPECT_EQ(carries[3].pendingToolOutput, "3 issues found");
  // This segment opens with a prompt and has used the output for its own call 16-tool-0, yet it
  // reports the carry unchanged.
  EXPECT_EQ(carries[2].pendingToolOutput, "3 issues found");
  // Step 9 is an output at the start of this segment, so it replaces the carry that came in.
  EXPECT_EQ(carries[1].pendingToolOutput, "100% tests passed");
  EXPECT_EQ(carries[0].pendingToolOutput, "100% tests passed");
}

// The output handed in belongs to whatever call is still pending when the segment ends. The output
// handed out is the last one seen before the segment's first planner step, or the one handed in if
// there is none.
TEST(AntigravitySegments, carry_holds_the_last_leading_output_and_finishes_only_a_pending_call) {
  // Shared by the three parses below, so "from newer" in a result can only have come from the
  // carry.
  AntigravitySegmentOptions incoming;
  incoming.carry = AntigravityParserCarry();
  incoming.carry->pendingToolOutput = "from newer";

  const auto leading = parseAntigravitySessionSegment(
      lines({R"({"step_index":5,"type":"GENERIC","content":"one"})", R"({"step_index":6,"type":"GENERIC","content":"two"})",
             R"({"step_index":7,"type":"PLANNER_RESPONSE","content":"next"})",
             R"({"step_index":8,"type":"GENERIC","content":"three"})"}),
      true, incoming);
  // "one" is overwritten by "two", as both come before the planner step. "three" comes after it
  // and finds no pending call, so it is dropped and not carried.
  EXPECT_EQ(leading.carry.pendingToolOutput, "two");
  EXPECT_EQ(describeAll(leading.data), std::vector<std::string>{"text 7-text [next]"});

  const auto finished = parseAntigravitySessionSegment(
      lines({R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "," + kRun + "]}"}), true, incoming);
  // As within one transcript, the output goes to the last call alone and the first stays running.
  EXPECT_EQ(describeAll(finished.data),
            (std::vector<std::string>{"tool 1-tool-0 Bash shell running title=make command=make",
                                      "tool 1-tool-1 Bash shell success title=make command=make output=from newer"}));
  EXPECT_EQ(finished.carry.pendingToolOutput, "from newer");

  // The prompt after the call drops it, so at the end nothing is pending and the carried output
  // must not be applied.
  const auto dropped = parseAntigravitySessionSegment(
      lines({R"({"step_index":1,"type":"PLANNER_RESPONSE","tool_calls":[)" + kRun + "]}",
             R"({"step_index":2,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"hi"})"}),
      true, incoming);
  // Only the call matters here; the block after it is the prompt itself.
  EXPECT_EQ(describeAll(dropped.data)[0], "tool 1-tool-0 Bash shell running title=make command=make");
}

// White space shrinks to single spaces and neighbouring images merge into one marker with their
// count. Pasted paths, inline JSON images and data URIs are all recognised. A path needs a
// directory before .vessalink and an image extension in any letter case, so file-3.PNG is replaced
// while file-3.pngx and a path starting at the root stay as text.
TEST(TitleFromPrompt, images_become_one_counted_marker_on_one_line) {
  struct Case {
    std::string prompt;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"fix\n  this   bug", "fix this bug"},
      {"look /home/me/app/.vessalink/pasted/img-1.png /home/me/app/.vessalink/pasted/img-2.jpg",
       "look [Image \u00D72]"},
      {"[Image #1] compare [Image #2]", "[Image \u00D72] compare [Image]"},
      {"see /home/me/.vessalink/pasted/file-3.PNG now", "see [Image] now"},
      {"see /home/me/.vessalink/pasted/file-3.pngx", "see /home/me/.vessalink/pasted/file-3.pngx"},
      {"top /.vessalink/pasted/img-1.png", "top /.vessalink/pasted/img-1.png"},
      {R"(a [{"type":"image","source":{"media_type":"image/png","data":"QUJD"}}] b)", "a [Image] b"},
      {"x data:image/png;base64,QUJD y", "x [Image] y"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleFromPrompt(c.prompt), c.title) << c.prompt;
}

}  // namespace
}  // namespace vessa
