/*
 * Checks how a JSON chat projection is decoded into a ChatSessionData. The session tests take a
 * valid projection, change members where needed, decode it as a whole and compare fields. Two
 * parameterised suites cover the details: one decodes single block texts and compares them with
 * blocks built in code, the other spoils one member of the projection at a time and expects an
 * error text with a given start. Block comparison uses the model's own equality, which looks at
 * the class as well as the fields.
 */
#include "domain/chat/chat_render_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/failures.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;
using test::formatErrorOf;

// 12:30 UTC, the moment from which the expected times below are counted.
const Instant kNoonUtc = *Instant::parseIso8601("2024-05-01T12:30:00.000Z");

// A projection that decodes; cases change one member of it.
Json projection() {
  // Parsed anew on each call, so a test may change its copy freely. The running counts 3 and 0
  // differ from what the blocks would give, one background tool, so a test can tell which source
  // was used. cwd has a value although decoding leaves that field empty. modelReceiptAt is absent
  // while piFlavor is null, which covers both ways of having no value.
  return parseJson(R"({
    "schema_version": 1,
    "projection_kind": "app_chat_render",
    "visibility": "owner_private",
    "session": {
      "agent": "codex",
      "sessionId": "s-1",
      "piFlavor": null,
      "title": "Fix the build",
      "cwd": "/home/dev/project",
      "gitBranch": "main",
      "model": "gpt-5",
      "modelAt": "2024-05-01T12:30:00.000Z",
      "modelReceiptLabel": "GPT-5",
      "thinkingLevel": "high",
      "permissionMode": "auto",
      "permissionAt": "2024-05-01T12:31:00Z",
      "sandboxPolicy": "workspace-write",
      "approvalPolicy": "on-request",
      "searchEnabled": true,
      "usage": {"inputTokens": 10, "outputTokens": 20, "cacheReadTokens": 0,
                "cacheCreationTokens": 0, "contextWindow": 200000, "contextTokens": 5400},
      "truncatedHead": true,
      "hasMore": false,
      "worktimeIntervals": [
        {"start": "2024-05-01T12:00:00Z", "end": "2024-05-01T12:10:00Z", "kind": "mainline", "id": "w1"},
        {"start": "2024-05-01T12:05:00Z", "end": "2024-05-01T12:06:00Z", "kind": "background", "id": "w2"}
      ],
      "openTurnStart": "2024-05-01T12:30:00.000Z",
      "openTurnLastActivity": null,
      "runningBackgroundCount": 3,
      "runningSubagentCount": 0
    },
    "blocks": [
      {"block_key": "k1", "variant": {"type": "user", "id": "u1", "timestamp": "2024-05-01T12:30:00.000Z",
        "text": "hello", "imageCount": 0, "commandOutputIsError": false, "commandCompleted": false}},
      {"block_key": "k2", "variant": {"type": "tool", "id": "t1", "toolName": "shell", "kind": "shell",
        "status": "running", "title": "npm test", "isTruncated": false, "isImage": false,
        "isBackground": true, "backgroundDone": false}},
      {"block_key": "k3", "variant": {"type": "boundary", "id": "b1"}}
    ]
  })");
}

std::vector<std::string> idsOf(const ChatSessionData& data) {
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  return ids;
}

// --- Session ----------------------------------------------------------------

TEST(ChatRenderSession, maps_every_session_key_and_keeps_blocks_in_order) {
  const auto data = decodeChatSession(projection());

  EXPECT_EQ(data.agent, AgentKind::codex);
  EXPECT_EQ(data.sessionId, "s-1");
  EXPECT_EQ(data.piFlavor, std::nullopt);
  EXPECT_EQ(data.title, "Fix the build");
  EXPECT_EQ(data.gitBranch, "main");
  EXPECT_EQ(data.model, "gpt-5");
  EXPECT_EQ(data.modelAt, kNoonUtc);
  EXPECT_EQ(data.modelReceiptLabel, "GPT-5");
  EXPECT_EQ(data.modelReceiptAt, std::nullopt);
  EXPECT_EQ(data.thinkingLevel, "high");
  EXPECT_EQ(data.thinkingLevelAt, std::nullopt);
  EXPECT_EQ(data.permissionMode, "auto");
  EXPECT_EQ(data.permissionAt, kNoonUtc + 60s);
  EXPECT_EQ(data.sandboxPolicy, "workspace-write");
  EXPECT_EQ(data.approvalPolicy, "on-request");
  EXPECT_EQ(data.searchEnabled, true);
  // Of the six usage numbers only contextTokens reaches the model. Others are still checked: a
  // missing inputTokens or a text as contextWindow fails in the table further down.
  EXPECT_EQ(data.usage, ChatUsage{5400});
  EXPECT_TRUE(data.truncatedHead);
  EXPECT_FALSE(data.hasMore);
  // Counted from 12:30, the first interval runs from 12:00 to 12:10 and the second from 12:05 to
  // 12:06. They overlap and are kept as written, not merged.
  const std::vector<WorktimeInterval> intervals{
      {kNoonUtc - 30min, kNoonUtc - 20min, WorktimeKind::mainline, "w1"},
      {kNoonUtc - 25min, kNoonUtc - 24min, WorktimeKind::background, "w2"},
  };
  EXPECT_EQ(*data.worktimeIntervals, intervals);
  EXPECT_EQ(data.openTurnStart, kNoonUtc);
  EXPECT_EQ(data.openTurnLastActivity, std::nullopt);
  EXPECT_EQ(idsOf(data), (std::vector<std::string>{"u1", "t1", "b1"}));

  // Never taken from the projection.
  EXPECT_EQ(data.cwd, std::nullopt);
  EXPECT_EQ(data.headOffset, std::nullopt);
  EXPECT_EQ(data.windowStart, std::nullopt);
  EXPECT_EQ(data.generation, 0);
  EXPECT_FALSE(data.verified);
}

TEST(ChatRenderSession, running_counts_come_from_the_session_not_the_blocks) {
  // The one tool block is a running background task, yet the writer's
  // counts stand, also with no blocks at all.
  auto withBlocks = projection();
  // Contradicts the blocks on both counts. Recounting would give 1 and 0, so 0 and 2 can only come
  // from the session.
  withBlocks["session"]["runningBackgroundCount"] = 0;
  withBlocks["session"]["runningSubagentCount"] = 2;
  const auto data = decodeChatSession(withBlocks);
  EXPECT_EQ(data.runningBackgroundCount, 0);
  EXPECT_EQ(data.runningSubagentCount, 2);

  auto empty = projection();
  empty["blocks"] = Json::array();
  const auto noBlocks = decodeChatSession(empty);
  EXPECT_TRUE(noBlocks.blocks->empty());
  EXPECT_EQ(noBlocks.runningBackgroundCount, 3);
  EXPECT_EQ(noBlocks.runningSubagentCount, 0);
}

TEST(ChatRenderSession, optional_keys_may_be_absent_or_null_and_timestamps_keep_their_zone) {
  auto json = projection();
  auto& session = json["session"];
  // These keys are removed, while usage is set to null below: for optional keys both end in an
  // empty value.
  for (const char* key : {"title", "gitBranch", "model", "modelAt", "searchEnabled", "openTurnStart"}) {
    session.erase(key);
  }
  session["usage"] = nullptr;
  session["piFlavor"] = "omp";
  // With no zone the text is read as local time: the hour stays 12 wherever the test runs, and the
  // result is not UTC.
  session["thinkingLevelAt"] = "2024-05-01T12:30:00";
  // A time with an offset is converted to UTC: 14:30 at +02:00 is 12:30 UTC, the same moment as
  // kNoonUtc.
  session["modelReceiptAt"] = "2024-05-01T14:30:00+02:00";
  // The schema version is compared as a number, so 1.0 passes for 1. Counts are stricter: an
  // imageCount of 1.0 is refused in the failure table.
  json["schema_version"] = 1.0;

  const auto data = decodeChatSession(json);
  EXPECT_EQ(data.title, std::nullopt);
  EXPECT_EQ(data.gitBranch, std::nullopt);
  EXPECT_EQ(data.model, std::nullopt);
  EXPECT_EQ(data.modelAt, std::nullopt);
  EXPECT_EQ(data.searchEnabled, std::nullopt);
  EXPECT_EQ(data.openTurnStart, std::nullopt);
  EXPECT_EQ(data.usage, std::nullopt);
  EXPECT_EQ(data.piFlavor, PiFlavor::omp);
  // ASSERT ends the test when the value is missing; with EXPECT the next line would go on to
  // dereference an empty optional.
  ASSERT_TRUE(data.thinkingLevelAt);
  EXPECT_FALSE(data.thinkingLevelAt->isUtc());
  EXPECT_EQ(data.thinkingLevelAt->hour(), 12);
  ASSERT_TRUE(data.modelReceiptAt);
  EXPECT_TRUE(data.modelReceiptAt->isUtc());
  EXPECT_TRUE(data.modelReceiptAt->isAtSameMomentAs(kNoonUtc));
}

// --- Blocks ------------------------------------------------------------------

struct BlockCase {
  const char* name;
  const char* json;
  // A function and not a finished block, so the block is built only when its test runs and each
  // run gets its own.
  std::function<ChatBlockPtr()> expected;
};

// GoogleTest finds this overload through the argument type and prints the row's name. Without it,
// a failure would show the raw bytes of the struct.
void PrintTo(const BlockCase& testCase, std::ostream* out) { *out << testCase.name; }

class ChatRenderBlock : public testing::TestWithParam<BlockCase> {};

// Compares through the base class, so a wrong block class fails as well as a value that was
// dropped or made up. The message gives only id and type; the field that differs has to be looked
// up in the row.
TEST_P(ChatRenderBlock, decodes_to_the_block_the_writer_described) {
  const auto decoded = decodeChatBlock(parseJson(GetParam().json));
  const auto expected = GetParam().expected();
  EXPECT_TRUE(*decoded == *expected) << "id " << decoded->id << " type " << static_cast<int>(decoded->type());
}

// Keys left out of the JSON must leave the field as the constructor sets it, so expected blocks
// set only what differs. The last two rows carry keys of other block types. A boundary ignores
// text and isPartial, even though isPartial is not a flag there, while memoryCitation on a user
// block is checked and then dropped.
const BlockCase kBlockCases[] = {
    {"user_with_defaults",
     R"({"type":"user","id":"u","text":"hi","imageCount":0,"commandOutputIsError":false,"commandCompleted":false})",
     [] { return std::make_shared<UserTextBlock>("u", std::nullopt, "hi"); }},
    {"user_with_everything",
     R"({"type":"user","id":"u","timestamp":"2024-05-01T12:30:00.000Z","text":"args","promptId":"p1",
        "commandName":"/review","imageCount":2,"imagePaths":["/tmp/a.png","data:image/png;base64,AA"],
        "commandOutput":"done","commandOutputIsError":true,"commandCompleted":true,"pending":true,
        "peerOrigin":{"from":"alpha","name":"Alpha","pid":42,"mode":"ask","msgId":"m1","channel":"socket",
                      "senderSessionId":"s-9","senderAgent":"codex","senderCwd":"/w","senderTranscriptPath":"/t"}})",
     [] {
       auto block = std::make_shared<UserTextBlock>("u", kNoonUtc, "args");
       block->promptId = "p1";
       block->commandName = "/review";
       block->imageCount = 2;
       block->imagePaths = {"/tmp/a.png", "data:image/png;base64,AA"};
       block->commandOutput = "done";
       block->commandOutputIsError = true;
       block->commandCompleted = true;
       block->pending = true;
       // Members go by position and end with the sender's working directory. senderTranscriptPath
       // is in the JSON but not here, so decoding must leave it out of the block.
       block->peerOrigin = PeerMessageOrigin{"alpha", "Alpha", 42, "ask", "m1", PeerMessageChannel::socket,
                                             "s-9", AgentKind::codex, "/w"};
       return block;
     }},
    {"user_from_tmux_peer_without_sender",
     R"({"type":"user","id":"u","text":"x","imageCount":0,"commandOutputIsError":false,"commandCompleted":false,
        "peerOrigin":{"channel":"tmux"}})",
     [] {
       auto block = std::make_shared<UserTextBlock>("u", std::nullopt, "x");
       // The channel is enough for a peer origin. A missing "from" becomes an empty string, and
       // the name, pid and sender fields stay at their defaults.
       block->peerOrigin = PeerMessageOrigin{.from = "", .channel = PeerMessageChannel::tmux};
       return block;
     }},
    {"assistant_with_defaults",
     R"({"type":"assistant","id":"a","text":"**done**","isCommentary":false,"isNarration":false})",
     [] { return std::make_shared<AssistantTextBlock>("a", std::nullopt, "**done**"); }},
    {"assistant_with_citation",
     R"({"type":"assistant","id":"a","text":"t","isCommentary":true,"isNarration":true,"isLive":true,
        "memoryCitation":{"rolloutIds":["r1","r2"],"entries":[{"file":"MEMORY.md","lineStart":3,"lineEnd":9,
        "note":"why"},{"file":"notes.md"}]}})",
     [] {
       auto block = std::make_shared<AssistantTextBlock>("a", std::nullopt, "t");
       block->isCommentary = true;
       block->isNarration = true;
       block->isLive = true;
       // The second entry gives only its file, so its line range and note must be empty optionals,
       // not 0 or an empty text.
       block->memoryCitation =
           MemoryCitation{{{"MEMORY.md", 3, 9, "why"}, {"notes.md", std::nullopt, std::nullopt, std::nullopt}},
                          {"r1", "r2"}};
       return block;
     }},
    {"thinking_without_text",
     R"({"type":"thinking","id":"th","isPartial":true})",
     [] {
       // The JSON has no text key. For a thinking block that gives an empty string instead of an
       // error.
       auto block = std::make_shared<ThinkingBlock>("th", std::nullopt, "");
       block->isPartial = true;
       return block;
     }},
    {"tool_minimal",
     R"({"type":"tool","id":"t","toolName":"Read","kind":"fileRead","status":"success","title":"a.cpp",
        "isTruncated":false,"isImage":false,"isBackground":false,"backgroundDone":false})",
     [] {
       auto block = std::make_shared<ToolCallBlock>("t", std::nullopt, "Read", ToolKind::fileRead, "a.cpp");
       // A new tool block starts as running, so another status has to be set by hand. The row with
       // empty lists relies on that default.
       block->status = ToolStatus::success;
       return block;
     }},
    {"tool_with_everything",
     R"({"type":"tool","id":"t","timestamp":"2024-05-01T12:30:00Z","toolName":"Task","kind":"question",
        "status":"denied","title":"Ask","subtitle":"background","command":"ls","output":"out",
        "isTruncated":true,"exitCode":-2,"diffUnified":"@@","filePath":"/a","lineStart":1,"lineEnd":4,
        "todos":[{"text":"write","status":"pending"}],"todoStatus":"1/2",
        "questions":[{"question":"Which?","header":"H","multiSelect":true,"answer":"A",
                      "options":[{"label":"A","description":"first"},{"label":"B"}]}],
        "inputSummary":"in","resultSummary":"res","durationUs":1500000,"isImage":true,"isBackground":true,
        "backgroundDone":true,"backgroundOutputFile":"/tmp/o","agentId":"ag","agentType":"Explore",
        "toolUseCount":7,"tokenCount":1200})",
     [] {
       auto block = std::make_shared<ToolCallBlock>("t", kNoonUtc, "Task", ToolKind::question, "Ask");
       block->status = ToolStatus::denied;
       block->subtitle = "background";
       block->command = "ls";
       block->output = "out";
       block->isTruncated = true;
       block->exitCode = -2;
       block->diffUnified = "@@";
       block->filePath = "/a";
       block->lineStart = 1;
       block->lineEnd = 4;
       block->todos = std::vector<TodoItem>{{"write", "pending"}};
       block->todoStatus = "1/2";
       // The braces follow the order of the struct members, not that of the JSON keys: the options
       // come before the multi-select flag. Option B has no description, which gives an empty
       // optional.
       block->questions = std::vector<QuestionItem>{
           {"Which?", "H", {{"A", "first"}, {"B", std::nullopt}}, true, "A"}};
       block->inputSummary = "in";
       block->resultSummary = "res";
       // durationUs counts microseconds: 1500000 of them are 1500 ms.
       block->duration = 1500ms;
       block->isImage = true;
       block->isBackground = true;
       block->backgroundDone = true;
       block->backgroundOutputFile = "/tmp/o";
       block->agentId = "ag";
       block->agentType = "Explore";
       block->toolUseCount = 7;
       block->tokenCount = 1200;
       return block;
     }},
    {"tool_with_empty_lists",
     R"({"type":"tool","id":"t","toolName":"TodoWrite","kind":"todo","status":"running","title":"Todos",
        "todos":[],"questions":[],"isTruncated":false,"isImage":false,"isBackground":false,"backgroundDone":false})",
     [] {
       auto block = std::make_shared<ToolCallBlock>("t", std::nullopt, "TodoWrite", ToolKind::todo, "Todos");
       block->todos = std::vector<TodoItem>{};
       block->questions = std::vector<QuestionItem>{};
       return block;
     }},
    {"divider",
     R"({"type":"divider","id":"d","kind":"rollback","label":"Rolled back","detail":"x","rollbackTurns":2})",
     [] {
       auto block = std::make_shared<DividerBlock>("d", std::nullopt, DividerKind::rollback, "Rolled back");
       block->detail = "x";
       block->rollbackTurns = 2;
       return block;
     }},
    {"notice",
     R"({"type":"notice","id":"n","kind":"apiError","text":"overloaded","unknownError":true,"centered":true,
        "compactText":"API"})",
     [] {
       auto block = std::make_shared<NoticeBlock>("n", std::nullopt, NoticeKind::apiError, "overloaded");
       block->unknownError = true;
       block->centered = true;
       block->compactText = "API";
       return block;
     }},
    {"boundary_ignores_other_keys",
     R"({"type":"boundary","id":"b","timestamp":"2024-05-01T12:30:00.000Z","text":"ignored","isPartial":"x"})",
     [] { return std::make_shared<TurnBoundaryBlock>("b", kNoonUtc); }},
    {"citation_on_a_user_block_is_checked_not_kept",
     R"({"type":"user","id":"u","text":"hi","imageCount":0,"commandOutputIsError":false,"commandCompleted":false,
        "memoryCitation":{"rolloutIds":[],"entries":[]}})",
     [] { return std::make_shared<UserTextBlock>("u", std::nullopt, "hi"); }},
};

// Makes one test of each row. The row's name becomes part of the test name, so it must be unique
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, ChatRenderBlock, testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Strict failures -----------------------------------------------------------

struct FailureCase {
  const char* name;
  // A JSON pointer into projection(), with array positions counted from 0:
  // "/blocks/1/variant/kind" is the kind of the tool block. The member need not exist yet.
  const char* pointer;
  // Json(nullptr) is a value too: it sets the member to null, which is a different case from
  // removing it.
  std::optional<Json> value;  // none removes the member
  const char* message;        // the start of the error text: the offending path
};

void PrintTo(const FailureCase& testCase, std::ostream* out) { *out << testCase.name; }

class ChatRenderFailure : public testing::TestWithParam<FailureCase> {};

// One bad member, even deep inside a single block, must make the whole decoding fail; the block is
// not skipped and no partial session comes back.
TEST_P(ChatRenderFailure, fails_the_whole_projection) {
  auto json = projection();
  const Json::json_pointer pointer(GetParam().pointer);
  if (GetParam().value) {
    json[pointer] = *GetParam().value;
  } else {
    // Erases by key through the parent, so a row without a value must point to a member of an
    // object and not to an array element.
    json[pointer.parent_pointer()].erase(pointer.back());
  }
  // Only the start is compared. For errors in a field, the rows give the quoted path and, with one
  // exception, nothing of the wording after it.
  EXPECT_THAT(formatErrorOf([&] { decodeChatSession(json); }), testing::StartsWith(GetParam().message));
}

// The whole error text for a bad header, with no path in it. The table needs only its start, but
// the header test at the end compares it in full.
const char* const kUnsupported = "Unsupported chat projection";
// A block type that is unknown, missing or not text leads to this same message, which starts with
// these words instead of the path of the block.
const char* const kUnknownVariant = "Unknown chat block variant";

// Values are not converted between JSON types: "1500000" is no duration, 1.0 no count and "yes" no
// flag. Enum names must match exactly, so "Shell" and "PI" fail. A date that does not exist, such
// as 30 February, is refused instead of running on into March. peerOrigin and memoryCitation are
// checked even on block types that do not keep them, as the boundary and tool rows show.
const FailureCase kFailureCases[] = {
    {"schema_version_2", "/schema_version", Json(2), kUnsupported},
    {"schema_version_as_text", "/schema_version", Json("1"), kUnsupported},
    {"schema_version_missing", "/schema_version", std::nullopt, kUnsupported},
    {"other_projection_kind", "/projection_kind", Json("app_chat"), kUnsupported},
    {"other_visibility", "/visibility", Json("shared"), kUnsupported},
    {"visibility_null", "/visibility", Json(nullptr), kUnsupported},
    {"session_not_an_object", "/session", Json(7), "\"session\": expected an object"},
    {"session_missing", "/session", std::nullopt, "\"session\": "},
    {"blocks_not_an_array", "/blocks", Json::object(), "\"blocks\": "},
    {"block_entry_not_an_object", "/blocks/1", Json("tool"), "\"blocks[1]\": "},
    {"variant_missing", "/blocks/2/variant", std::nullopt, "\"blocks[2].variant\": "},
    {"unknown_block_type", "/blocks/2/variant/type", Json("image"), kUnknownVariant},
    {"block_type_missing", "/blocks/2/variant/type", std::nullopt, kUnknownVariant},
    {"block_type_not_text", "/blocks/2/variant/type", Json(3), kUnknownVariant},
    {"block_id_missing", "/blocks/0/variant/id", std::nullopt, "\"blocks[0].variant.id\": "},
    {"block_timestamp_invalid", "/blocks/0/variant/timestamp", Json("yesterday"), "\"blocks[0].variant.timestamp\": "},
    {"peer_origin_not_an_object_on_a_boundary", "/blocks/2/variant/peerOrigin", Json("alpha"),
     "\"blocks[2].variant.peerOrigin\": "},
    {"citation_not_an_object_on_a_tool", "/blocks/1/variant/memoryCitation", Json::array(),
     "\"blocks[1].variant.memoryCitation\": "},
    {"peer_channel_unknown", "/blocks/0/variant/peerOrigin", Json{{"channel", "pipe"}},
     "\"blocks[0].variant.peerOrigin.channel\": "},
    {"peer_channel_missing", "/blocks/0/variant/peerOrigin", Json{{"from", "alpha"}},
     "\"blocks[0].variant.peerOrigin.channel\": "},
    {"user_image_path_not_text", "/blocks/0/variant/imagePaths", Json::array({"a", 1}),
     "\"blocks[0].variant.imagePaths[1]\": "},
    {"user_image_count_fraction", "/blocks/0/variant/imageCount", Json(1.5), "\"blocks[0].variant.imageCount\": "},
    {"user_image_count_float", "/blocks/0/variant/imageCount", Json(1.0), "\"blocks[0].variant.imageCount\": "},
    {"user_pending_not_a_flag", "/blocks/0/variant/pending", Json("yes"), "\"blocks[0].variant.pending\": "},
    {"tool_without_is_image", "/blocks/1/variant/isImage", std::nullopt, "\"blocks[1].variant.isImage\": "},
    {"tool_required_flag_null", "/blocks/1/variant/backgroundDone", Json(nullptr),
     "\"blocks[1].variant.backgroundDone\": "},
    {"tool_kind_unknown", "/blocks/1/variant/kind", Json("Shell"), "\"blocks[1].variant.kind\": "},
    {"tool_status_unknown", "/blocks/1/variant/status", Json("done"), "\"blocks[1].variant.status\": "},
    {"tool_todo_without_status", "/blocks/1/variant/todos", Json::array({Json{{"text", "a"}}}),
     "\"blocks[1].variant.todos[0].status\": "},
    {"tool_question_options_missing", "/blocks/1/variant/questions",
     Json::array({Json{{"question", "q"}, {"multiSelect", false}}}), "\"blocks[1].variant.questions[0].options\": "},
    {"tool_duration_text", "/blocks/1/variant/durationUs", Json("1500000"), "\"blocks[1].variant.durationUs\": "},
    {"session_agent_unknown", "/session/agent", Json("gemini"), "\"session.agent\": "},
    {"session_pi_flavor_unknown", "/session/piFlavor", Json("PI"), "\"session.piFlavor\": "},
    {"session_id_missing", "/session/sessionId", std::nullopt, "\"session.sessionId\": "},
    {"session_timestamp_invalid", "/session/modelAt", Json("2024-02-30T00:00:00Z"), "\"session.modelAt\": "},
    {"session_timestamp_not_text", "/session/openTurnStart", Json(1714566600000), "\"session.openTurnStart\": "},
    {"usage_without_input_tokens", "/session/usage/inputTokens", std::nullopt, "\"session.usage.inputTokens\": "},
    {"usage_context_window_text", "/session/usage/contextWindow", Json("200k"), "\"session.usage.contextWindow\": "},
    {"usage_not_an_object", "/session/usage", Json(5400), "\"session.usage\": "},
    {"has_more_missing", "/session/hasMore", std::nullopt, "\"session.hasMore\": "},
    {"worktime_intervals_missing", "/session/worktimeIntervals", std::nullopt, "\"session.worktimeIntervals\": "},
    {"worktime_kind_unknown", "/session/worktimeIntervals/1/kind", Json("idle"),
     "\"session.worktimeIntervals[1].kind\": "},
    {"worktime_end_null", "/session/worktimeIntervals/0/end", Json(nullptr), "\"session.worktimeIntervals[0].end\": "},
    {"running_count_missing", "/session/runningSubagentCount", std::nullopt, "\"session.runningSubagentCount\": "},
};

INSTANTIATE_TEST_SUITE_P(Strict, ChatRenderFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An array has no header keys to read, and it must end in the same error as a wrong header, not in
// one about JSON types.
TEST(ChatRenderHeader, a_projection_that_is_not_an_object_is_unsupported) {
  EXPECT_EQ(formatErrorOf([] { decodeChatSession(Json::array()); }), kUnsupported);
  auto brokenSession = projection();
  // Session and visibility are both wrong here. The error is the one for the header, which shows
  // that the header is checked before the session is read.
  brokenSession["session"] = 7;
  brokenSession["visibility"] = "public";
  EXPECT_EQ(formatErrorOf([&] { decodeChatSession(brokenSession); }), kUnsupported);
}

}  // namespace
}  // namespace vessa
