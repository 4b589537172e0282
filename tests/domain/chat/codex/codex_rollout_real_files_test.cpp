// Rollouts written by the Codex CLI itself, parsed whole and in segments the
// way the chat pipeline loads history: newest segment first, each handing its
// carry to the next older one. What is expected is read from the files with
// an independent JSON reader, not from the parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/chat/parsing/parser_carry.h"
#include "support/transcript_test_helpers.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace transcript_fixtures;

// The per-file suite takes its parameters from this folder and the tests further down open
// particular files in it, so moving it affects both.
const fs::path kCodexDir = fs::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / "codex";

// The tests further down spell out facts of these three files: ids, settings, titles. Swapping a
// file for another recording means updating those values too. The id at the end of each name is
// also the session id expected from that file.
constexpr std::string_view kProgressRollout =
    "codemie-ai__codemie-code__rollout-2026-05-11T11-26-55-019e1625-789d-76c0-80ab-3724b5ddb799.jsonl";
constexpr std::string_view kIdeRollout =
    "jnarowski__agentcmd__rollout-2025-09-24T20-12-23-01997ea4-a70d-7da3-8c20-c736db82a7c5.jsonl";
constexpr std::string_view kExecRollout =
    "codemie-ai__codemie-code__rollout-2026-01-02T18-39-45-019b7f94-51b4-7593-922e-ba12b5b73b52.jsonl";

// --- An independent reading of the rows --------------------------------------

const Json* payloadOf(const Json& row) {
  // Null covers both a row without a payload and one whose payload is not an object, so a single
  // null check is enough before reading members.
  const Json* payload = member(row, "payload");
  return payload != nullptr && payload->is_object() ? payload : nullptr;
}

// A true result also proves that payloadOf(row) is not null. Callers rely on this and dereference
// it without checking again.
bool rowIs(const Json& row, std::string_view type, std::string_view payloadType) {
  const Json* payload = payloadOf(row);
  return payload != nullptr && stringMember(row, "type") == type && stringMember(*payload, "type") == payloadType;
}

// The id under which a parse remembers a row it took: rows of these two
// types named by their payload's "id" or, failing that, "call_id".
std::optional<std::string> stableRowId(const Json& row) {
  // A missing member is treated like an empty string here, so rows without a type, payload type or
  // usable id end in nullopt instead of sharing one blank id.
  const std::string type = stringMember(row, "type");
  const Json* payload = payloadOf(row);
  if (payload == nullptr || (type != "response_item" && type != "event_msg")) return std::nullopt;
  const std::string payloadType = stringMember(*payload, "type");
  if (payloadType.empty()) return std::nullopt;
  // The order matters: "id" wins, and "call_id" is read only when "id" is empty.
  for (const char* key : {"id", "call_id"}) {
    const std::string value = stringMember(*payload, key);
    // A call and its output share one call id, so the row types have to be part of the name. For
    // call id X the two rows become "response_item/function_call/call_id:X" and
    // "response_item/function_call_output/call_id:X", and remembering one does not hide the other.
    // The key is included so that equal values under "id" and "call_id" stay apart.
    if (!value.empty()) return type + "/" + payloadType + "/" + key + ":" + value;
  }
  return std::nullopt;
}

// The payload id or call id of every row with a stable id: the block ids
// that name one row wherever it is parsed.
std::set<std::string> rowNamedIds(const std::vector<JsonLine>& lines) {
  // A set, because a call and its output name the same block id and should count once.
  std::set<std::string> ids;
  for (const auto& line : lines) {
    if (!line.json || !stableRowId(*line.json)) continue;
    // The dereference relies on the check above: a stable id exists only when the payload is an
    // object and either "id" or "call_id" is not empty.
    const Json& payload = *payloadOf(*line.json);
    const std::string id = stringMember(payload, "id");
    ids.insert(id.empty() ? stringMember(payload, "call_id") : id);
  }
  return ids;
}

// First sightings in file order, the newest 512: what the carry remembers.
std::vector<std::string> stableRowIds(const std::vector<JsonLine>& lines) {
  // Kept as a vector because the result is compared with the carry's list element by element, so
  // order counts as well as content.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& line : lines) {
    if (!line.json) continue;
    // The set takes a copy before the string is moved into the list. A repeated id fails the
    // insert and keeps its first position.
    if (auto id = stableRowId(*line.json); id && seen.insert(*id).second) ids.push_back(std::move(*id));
  }
  // The size check must come first, since stepping back 512 from the end of a shorter list would
  // leave the vector. With 515 ids the first 3 are erased and the last 512 stay in order.
  if (ids.size() > CodexParserCarry::kMaxRecentRowIds) {
    ids.erase(ids.begin(), ids.end() - CodexParserCarry::kMaxRecentRowIds);
  }
  return ids;
}

// Where a user turn opens: the "user_message" event, or the user message
// item right before it, since the two must stay in one segment.
std::vector<std::size_t> userTurnStarts(const std::vector<JsonLine>& lines) {
  // These are byte offsets of line starts, not line numbers, so they can serve directly as cut
  // positions in the file's text.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].json || !rowIs(*lines[i].json, "event_msg", "user_message")) continue;
    const bool itemBefore = i > 0 && lines[i - 1].json && rowIs(*lines[i - 1].json, "response_item", "message") &&
                            stringMember(*payloadOf(*lines[i - 1].json), "role") == "user";
    starts.push_back(itemBefore ? lines[i - 1].offset : lines[i].offset);
  }
  return starts;
}

// Counts only the two call forms that name their tool and get a separate output row. Other tool
// activity, such as web searches, is outside the checks built on this.
bool isToolCallRow(const Json& row) {
  return rowIs(row, "response_item", "function_call") || rowIs(row, "response_item", "custom_tool_call");
}

// The output counterparts of the two call forms; a row matches at most one of the two predicates.
bool isToolOutputRow(const Json& row) {
  return rowIs(row, "response_item", "function_call_output") || rowIs(row, "response_item", "custom_tool_call_output");
}

// The text is a view, so the string it was cut from must outlive the segment. The offset is a
// position in the whole file and becomes the segment's block id prefix.
struct Segment {
  std::size_t offset;
  std::string_view text;
};

// Parses newest first with the carry handed back; results in file order.
std::vector<CodexSessionParseResult> parseNewestFirst(const std::vector<Segment>& segments) {
  // Sized up front because the loop fills it from the back, which keeps index 0 as the oldest
  // segment.
  std::vector<CodexSessionParseResult> results(segments.size());
  std::optional<CodexParserCarry> carry;
  // The decrement sits in the condition because the index is unsigned: three segments are visited
  // as 2, 1, 0, and an empty list runs no step.
  for (std::size_t i = segments.size(); i-- > 0;) {
    // The newest segment starts with no carry. Only segment 0 begins at the start of the file, so
    // the others are parsed as having a truncated head.
    results[i] = parseCodexRolloutSegment(segments[i].text, /*truncatedHead=*/i > 0, std::nullopt, carry,
                                          segmentPrefix(segments[i].offset));
    // Copied, not moved, because the tests inspect the carry of each result afterwards.
    carry = results[i].carry;
  }
  return results;
}

// There must be one text more than there are cuts. Cuts at 100 and 250 give segments with offsets
// 0, 100 and 250. The offset is the cut itself, whatever the overlap.
std::vector<Segment> segmentsAt(std::string_view text, const std::vector<std::size_t>& cuts, std::size_t overlap) {
  const std::vector<std::string_view> texts = splitAtCuts(text, cuts, overlap);
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < texts.size(); ++i) segments.push_back({i == 0 ? 0 : cuts[i - 1], texts[i]});
  return segments;
}

// --- Every file ----------------------------------------------------------------

class CodexRealFile : public testing::TestWithParam<std::string> {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can count
  // on text that is not empty.
  void SetUp() override {
    text = readFile(kCodexDir / GetParam());
    ASSERT_FALSE(text.empty()) << "fixture missing under " << kCodexDir;
    lines = readJsonLines(text);
  }

  // GoogleTest builds a new fixture object for each test, so both fields are read afresh and no
  // test sees another's state.
  std::string text;
  std::vector<JsonLine> lines;
};

// Walks the rows with the independent reader and looks up a block for each call row, then checks
// what is left over against the parser's carry.
TEST_P(CodexRealFile, whole_file_parse_completes_every_call_and_remembers_every_row) {
  const CodexSessionParseResult result = parseCodexRolloutSegment(text, false);
  const ChatSessionData& data = result.data;
  EXPECT_EQ(data.agent, AgentKind::codex);
  EXPECT_FALSE(data.truncatedHead);
  ASSERT_FALSE(data.blocks->empty());

  std::set<std::string> ids;
  // An insert that reports false means the id was already taken. The later tests look blocks up by
  // id and need them to be unique.
  for (const auto& block : *data.blocks) EXPECT_TRUE(ids.insert(block->id).second) << "id twice: " << block->id;

  std::set<std::string> calls;
  std::set<std::string> outputs;
  for (const auto& line : lines) {
    if (!line.json) continue;
    const Json* payload = payloadOf(*line.json);
    if (payload == nullptr) continue;
    if (stringMember(*line.json, "type") == "session_meta") {
      // Checked for each meta row met, so a file with several would need the same id in all of
      // them.
      EXPECT_EQ(data.sessionId, stringMember(*payload, "id"));
    }
    // Must come before the filter below, which skips all rows that are not calls and would drop
    // the outputs too.
    if (isToolOutputRow(*line.json)) outputs.insert(stringMember(*payload, "call_id"));
    if (!isToolCallRow(*line.json)) continue;
    const std::string callId = stringMember(*payload, "call_id");
    calls.insert(callId);
    SCOPED_TRACE("call " + callId);
    // The block id of a tool card is the call id itself, with no segment prefix, which is what
    // lets a card be matched across segments.
    const auto* call = findBlockAs<ToolCallBlock>(data, callId);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->toolName, stringMember(*payload, "name"));
    EXPECT_NE(call->status, ToolStatus::running) << "every recorded call has its output";
  }
  // Without this, a file with no call rows would pass the loop above without checking anything.
  ASSERT_FALSE(calls.empty());

  // Outputs without a call in the file wait in the carry.
  std::set<std::string> pending;
  for (const auto& [callId, output] : result.carry.pendingOutputs) pending.insert(callId);
  std::set<std::string> orphans;
  // set_difference needs sorted input, which std::set provides. Outputs {a, b} with calls {a}
  // leave {b}, and exactly that must be pending.
  std::set_difference(outputs.begin(), outputs.end(), calls.begin(), calls.end(),
                      std::inserter(orphans, orphans.end()));
  EXPECT_EQ(pending, orphans);
  // Compares lists, so the carry must hold the ids in file order, without repeats and trimmed to
  // the same limit.
  EXPECT_EQ(result.carry.recentRowIds, stableRowIds(lines));
}

// Takes the one-pass parse as the reference and repeats the segmented parse for several segment
// counts and overlaps, comparing blocks by id.
TEST_P(CodexRealFile, segments_parsed_newest_first_give_each_row_once_under_its_one_pass_id) {
  const CodexSessionParseResult whole = parseCodexRolloutSegment(text, false);
  // Holds plain pointers into the blocks of the one-pass result, which therefore has to stay alive
  // for the whole test.
  std::map<std::string, const ChatBlock*> onePass;
  for (const auto& block : *whole.data.blocks) onePass.emplace(block->id, block.get());
  const std::set<std::string> named = rowNamedIds(lines);

  bool cutAny = false;
  // Each pair is the number of segments asked for and the number of lines read twice. Fewer cuts
  // may come back than asked for, so the trace below counts the real segments.
  for (const auto& [count, overlap] : {std::pair<std::size_t, std::size_t>{2, 0}, {3, 0}, {2, 8}, {3, 8}}) {
    const std::vector<std::size_t> cuts = segmentCuts(userTurnStarts(lines), text.size(), count);
    if (cuts.empty()) continue;
    cutAny = true;
    SCOPED_TRACE(std::to_string(cuts.size() + 1) + " segments, " + std::to_string(overlap) + " lines read twice");
    const std::vector<CodexSessionParseResult> results = parseNewestFirst(segmentsAt(text, cuts, overlap));

    // Shared by all segments of one round, so a block that turns up in two of them is caught; a
    // new round starts empty.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE("segment " + std::to_string(i));
      EXPECT_EQ(results[i].data.truncatedHead, i > 0);
      const auto& rowIds = results[i].carry.recentRowIds;
      EXPECT_LE(rowIds.size(), CodexParserCarry::kMaxRecentRowIds);
      EXPECT_EQ(std::set<std::string>(rowIds.begin(), rowIds.end()).size(), rowIds.size()) << "a row id twice";
      for (const auto& block : *results[i].data.blocks) {
        // Every row here has a timestamp, so no id depends on the segment.
        const auto same = onePass.find(block->id);
        // Fatal, because the entry found here is dereferenced below.
        ASSERT_NE(same, onePass.end()) << "not in the one-pass parse: " << block->id;
        // Lines read twice repeat rows that have no stable id; only rows
        // with one are known to the carry.
        if (overlap == 0 || named.contains(block->id)) {
          EXPECT_TRUE(seen.insert(block->id).second) << "in two segments: " << block->id;
        }
        if (const auto* call = block->as<ToolCallBlock>()) {
          // Outputs of a call in an older segment come with the carry.
          const auto* expected = same->second->as<ToolCallBlock>();
          ASSERT_NE(expected, nullptr) << block->id;
          // This is where a lost carry would show: a call whose output lies in a newer segment
          // would not reach the status and exit code of the one-pass parse.
          EXPECT_EQ(call->status, expected->status) << block->id;
          EXPECT_EQ(call->exitCode, expected->exitCode) << block->id;
        }
      }
    }
    // The oldest segment's carry has seen the whole file, like one pass.
    if (whole.carry.recentRowIds.size() < CodexParserCarry::kMaxRecentRowIds) {
      EXPECT_EQ(results.front().carry, whole.carry);
    }
  }
  // Reports a skip instead of a pass when none of the rounds had a place to cut.
  if (!cutAny) GTEST_SKIP() << "no user turn after the first line to cut at";
}

TEST_P(CodexRealFile, an_output_whose_call_lies_in_the_older_segment_completes_it_there) {
  // The first call whose output comes on a later line and is the last row
  // about that call, cut right before the output.
  std::optional<std::size_t> cut;
  std::string callId;
  std::string output;
  // The !cut condition ends the search at the first suitable call, so later calls are not
  // examined.
  for (std::size_t c = 0; c < lines.size() && !cut; ++c) {
    if (!lines[c].json || !isToolCallRow(*lines[c].json)) continue;
    const std::string id = stringMember(*payloadOf(*lines[c].json), "call_id");
    std::optional<std::size_t> last;
    for (std::size_t o = c + 1; o < lines.size(); ++o) {
      if (lines[o].json && payloadOf(*lines[o].json) && stringMember(*payloadOf(*lines[o].json), "call_id") == id)
        last = o;
    }
    // If some other row about the call follows its output, the next call is tried. The newer
    // segment then holds the output as its only row of the chosen call.
    if (!last || !isToolOutputRow(*lines[*last].json)) continue;
    const Json* text = member(*payloadOf(*lines[*last].json), "output");
    // Only plain string outputs qualify, because the carried value is compared as text below. The
    // local name hides the fixture's text inside this loop only.
    if (text == nullptr || !text->is_string()) continue;
    cut = lines[*last].offset;
    callId = id;
    output = text->get<std::string>();
  }
  ASSERT_TRUE(cut.has_value()) << "no call with a trailing output";
  SCOPED_TRACE("call " + callId);

  // One cut gives two results: index 1 is the newer segment, starting with the output, and index 0
  // the older one with the call.
  const std::vector<CodexSessionParseResult> results = parseNewestFirst(segmentsAt(text, {*cut}, 0));
  const auto& newer = results[1].carry.pendingOutputs;
  const auto carried =
      std::find_if(newer.begin(), newer.end(), [&](const auto& entry) { return entry.first == callId; });
  ASSERT_NE(carried, newer.end()) << "the output travels in the carry";
  // The carry holds the output after the chat's text limit is applied, so the expected value goes
  // through the same function; a short output alone would not show the difference.
  EXPECT_EQ(carried->second, truncateChatTextPayload(output));
  // An output without its call must not create a card of its own in the newer segment.
  EXPECT_EQ(findBlock(results[1].data, callId), nullptr);

  const CodexSessionParseResult whole = parseCodexRolloutSegment(text, false);
  const auto* completed = findBlockAs<ToolCallBlock>(results[0].data, callId);
  const auto* expected = findBlockAs<ToolCallBlock>(whole.data, callId);
  ASSERT_NE(completed, nullptr);
  ASSERT_NE(expected, nullptr);
  EXPECT_NE(completed->status, ToolStatus::running);
  // Compares the whole blocks, not just status and exit code, after both pointers have been
  // checked.
  EXPECT_TRUE(*completed == *expected) << "the call completes as in one pass";
  // Once its call is found, the output must leave the pending list, or it would be handed on to
  // still older segments.
  for (const auto& [id, text] : results[0].carry.pendingOutputs) EXPECT_NE(id, callId) << "still pending";
}

TEST_P(CodexRealFile, a_last_line_cut_while_being_written_is_skipped) {
  const JsonLine& last = lines.back();
  // Keeps the half taken below a real fragment: more than 40 bytes leaves at least 20.
  ASSERT_GT(last.text.size(), 40u);
  const std::string_view complete = std::string_view(text).substr(0, last.offset);
  // Half of a one-line JSON object lacks its closing brace and cannot parse. With the last line at
  // offset 1000 and 200 bytes long, the complete text has 1000 bytes and the torn one 1100; both
  // must give the same blocks.
  const std::string_view torn = std::string_view(text).substr(0, last.offset + last.text.size() / 2);
  expectSameBlocks(*parseCodexRollout(torn, false).blocks, *parseCodexRollout(complete, false).blocks);
}

INSTANTIATE_TEST_SUITE_P(Codex, CodexRealFile, testing::ValuesIn(jsonlFileNames(kCodexDir)), fixtureTestName);
// With no files found, GoogleTest would report the suite as uninstantiated. This permits it, and
// the separate folder test reports a missing folder instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CodexRealFile);

// --- Facts of particular files ---------------------------------------------------

ChatSessionData parseFile(std::string_view name) { return parseCodexRollout(readFile(kCodexDir / name), false); }

// Without the folder the per-file suite has no cases at all.
TEST(CodexRealFiles, the_fixture_folder_is_found) { EXPECT_TRUE(fs::is_directory(kCodexDir)) << kCodexDir; }

// Runs one table of expected values over three recordings that differ in which settings they
// contain.
TEST(CodexRealFiles, session_facts_come_from_the_meta_row_and_the_turn_context) {
  struct Case {
    std::string_view file;
    const char* sessionId;
    const char* cwd;
    const char* gitBranch;
    const char* model;
    // For the optional fields nullopt is an expectation too: the parsed value must be absent, not
    // merely unchecked.
    std::optional<std::string> thinkingLevel;
    std::optional<std::string> sandboxPolicy;
    const char* approvalPolicy;
  };
  const std::vector<Case> cases = {
      {kExecRollout, "019b7f94-51b4-7593-922e-ba12b5b73b52",
       "/Users/Nikita_Levyankov/repos/EPMCDME/codemie-ai/codemie-code", "codex", "gpt-5-1-codex-2025-11-13",
       std::nullopt, "workspace-write", "never"},
      {kProgressRollout, "019e1625-789d-76c0-80ab-3724b5ddb799", "/Users/Sample_User/repos/codemie-ai/codemie-code",
       "feat/codex-agent-plugin", "gpt-5.5", "medium", "workspace-write", "on-request"},
      // The older sandbox policy names a mode, not a type.
      {kIdeRollout, "01997ea4-a70d-7da3-8c20-c736db82a7c5",
       "/Users/jnarowski/Dev/spectora/src/spectora-labs-monorepo-v2", "feat/dashboard-refactor", "gpt-5-codex", "high",
       std::nullopt, "never"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ChatSessionData data = parseFile(c.file);
    EXPECT_EQ(data.sessionId, c.sessionId);
    EXPECT_EQ(data.cwd, c.cwd);
    EXPECT_EQ(data.gitBranch, c.gitBranch);
    EXPECT_EQ(data.model, c.model);
    EXPECT_EQ(data.thinkingLevel, c.thinkingLevel);
    EXPECT_EQ(data.sandboxPolicy, c.sandboxPolicy);
    EXPECT_EQ(data.approvalPolicy, c.approvalPolicy);
    EXPECT_TRUE(data.modelAt.has_value());
    EXPECT_TRUE(data.usage.has_value()) << "token counts name a context window";
  }
}

// Both lists are built in file order and compared whole, so a missing, extra, reordered or altered
// prompt fails, as does injected context shown as a prompt.
TEST(CodexRealFiles, prompts_come_from_user_message_events_and_injected_context_stays_hidden) {
  for (const std::string_view file : {kExecRollout, kProgressRollout, kIdeRollout}) {
    SCOPED_TRACE(file);
    std::vector<std::string> expected;
    for (const auto& line : readJsonLines(readFile(kCodexDir / file))) {
      if (line.json && rowIs(*line.json, "event_msg", "user_message")) {
        expected.push_back(stringMember(*payloadOf(*line.json), "message"));
      }
    }
    std::vector<std::string> prompts;
    const ChatSessionData data = parseFile(file);
    for (const auto& block : *data.blocks) {
      if (const auto* prompt = block->as<UserTextBlock>()) prompts.push_back(prompt->text);
    }
    // None of the recorded prompts starts with an injected-context marker,
    // while the response items around them do ("# AGENTS.md", "<environment_context>").
    EXPECT_EQ(prompts, expected);
  }
}

TEST(CodexRealFiles, a_pasted_screenshot_becomes_a_data_url_of_its_prompt) {
  const std::string text = readFile(kCodexDir / kIdeRollout);
  std::vector<std::string> images;
  for (const auto& line : readJsonLines(text)) {
    if (!line.json || !rowIs(*line.json, "event_msg", "user_message")) continue;
    if (const Json* listed = member(*payloadOf(*line.json), "images"); listed != nullptr && listed->is_array()) {
      for (const auto& image : *listed) images.push_back(image.get<std::string>());
    }
  }
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(images.size(), 1u) << "the fixture holds one pasted screenshot";
  ASSERT_TRUE(images[0].starts_with("data:image/png;base64,"));

  const ChatSessionData data = parseCodexRollout(text, false);
  // Takes the first prompt of the session, which in this recording is the one carrying the
  // screenshot.
  const auto prompt = std::find_if(data.blocks->begin(), data.blocks->end(),
                                   [](const ChatBlockPtr& block) { return block->is<UserTextBlock>(); });
  ASSERT_NE(prompt, data.blocks->end());
  const auto& first = *(*prompt)->as<UserTextBlock>();
  EXPECT_EQ(first.imageCount, 1);
  // Despite the field's name, the entry here is the complete data URL and not a file path;
  // comparing it whole would reveal any shortening.
  EXPECT_EQ(first.imagePaths, images) << "the image data is never cut";
  EXPECT_TRUE(first.text.starts_with("# Context from my IDE setup:")) << first.text;
}

// The call ids, titles and diff below belong to this one recording, and each group covers a
// different kind of card.
TEST(CodexRealFiles, tool_calls_of_a_recorded_session_become_their_cards) {
  const std::string text = readFile(kCodexDir / kProgressRollout);
  const ChatSessionData data = parseCodexRollout(text, false);
  EXPECT_EQ(data.searchEnabled, true);

  // Status and exit code are listed separately because one does not follow from the other, as the
  // last case shows.
  struct ShellCase {
    const char* callId;
    ToolStatus status;
    std::optional<std::int64_t> exitCode;
  };
  const std::vector<ShellCase> shells = {
      // The exit line of the output decides.
      {"call_niqqK8Zis60Tze83ulvh2F6Q", ToolStatus::error, 1},
      {"call_4zdDaDjM6pXY5YYP4NE7lofV", ToolStatus::success, 0},
      // The output said only "running" and completed the card; the command
      // end that follows adds its exit code but no longer changes the status.
      {"call_NqXBF7JK4NH5M85YXgojxxmC", ToolStatus::success, 2},
  };
  for (const auto& c : shells) {
    SCOPED_TRACE(c.callId);
    const auto* call = findBlockAs<ToolCallBlock>(data, c.callId);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, ToolKind::shell);
    EXPECT_EQ(call->status, c.status);
    EXPECT_EQ(call->exitCode, c.exitCode);
  }

  const auto* patch = findBlockAs<ToolCallBlock>(data, "call_0gOiGGSkJEBvvlrXtBn0xzwL");
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->toolName, "apply_patch");
  EXPECT_EQ(patch->kind, ToolKind::fileEdit);
  EXPECT_EQ(patch->status, ToolStatus::success);
  EXPECT_EQ(patch->title, "codemie-code-reasoning.test.ts");
  // The path is relative to the session's working directory, while the diff header below keeps the
  // absolute one. The title is just the last part of the path.
  EXPECT_EQ(patch->filePath, "src/agents/plugins/__tests__/codemie-code-reasoning.test.ts");
  // Fatal, because the optional is dereferenced in the check and its message.
  ASSERT_TRUE(patch->diffUnified.has_value());
  EXPECT_TRUE(patch->diffUnified->starts_with(
      "--- /Users/Sample_User/repos/codemie-ai/codemie-code/src/agents/plugins/__tests__/"
      "codemie-code-reasoning.test.ts (update)\n@@"))
      << *patch->diffUnified;

  const auto* plan = findBlockAs<ToolCallBlock>(data, "call_I86JxQ5mUPXHAVwxdw3WlqkP");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->kind, ToolKind::todo);
  // The expected title comes from the shared formatter, so this fixes the count of 3 items and not
  // the wording.
  EXPECT_EQ(plan->title, todoCountTitle(3));
  const std::vector<TodoItem> todos = {
      {"Add failing tests for default compaction threshold in generated OpenCode env config", "in_progress"},
      {"Set default compaction threshold to 90% in generated OPENCODE_CONFIG_CONTENT paths", "pending"},
      {"Run focused verification", "pending"},
  };
  EXPECT_EQ(plan->todos, todos);

  // Each search is written as an end event and, a row later, as an item:
  // one card, named by the event's call id.
  const std::string query =
      "OpenCode config compact context percentage compact threshold env var OPENCODE_CONFIG_CONTENT";
  const auto* search = findBlockAs<ToolCallBlock>(data, "ws_023bc037ca71df15016a0195bb758c819ba5b12d072d9bb0ae");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->kind, ToolKind::webSearch);
  EXPECT_EQ(search->status, ToolStatus::success);
  EXPECT_EQ(search->title, query);
  // Counts by title over all tool cards, since a duplicate made from the item row could carry
  // another id and escape the lookup by id above.
  EXPECT_EQ(std::count_if(data.blocks->begin(), data.blocks->end(),
                          [&](const ChatBlockPtr& block) {
                            const auto* call = block->as<ToolCallBlock>();
                            return call != nullptr && call->title == query;
                          }),
            1);
}

}  // namespace
}  // namespace vessa
