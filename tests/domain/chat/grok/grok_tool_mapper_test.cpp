/*
 * Tests how tool calls and user messages in parsed JSON become display data. A CallCase holds the
 * JSON text of a call beside the expected card; callOf turns the first part into a ToolCallBlock,
 * and updated folds one protocol update into such a block. Further tests fold chat-history rows,
 * compare two texts as a unified diff, and read text and image paths from user content. JSON
 * reaches the mapper as elements that point into a parser, so a Decoded object has to stay alive
 * across the call that uses it.
 */
#include "domain/chat/grok/grok_tool_mapper.h"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// A decoded JSON value that stays valid as long as this object lives.
class Decoded {
 public:
  // Parsing copies the text into the parser's own padded buffer, so the view need not outlive the
  // constructor. Broken test JSON throws here, which tells a typo in a table from a failed
  // expectation.
  explicit Decoded(std::string_view json) {
    if (parser_.parse(json.data(), json.size()).get(value_) != simdjson::SUCCESS) {
      throw std::runtime_error("test JSON does not parse: " + std::string(json));
    }
  }
  const simdjson::dom::element& value() const { return value_; }
  const simdjson::dom::element* pointer() const { return &value_; }
  // Throws if the decoded value is not an object, so it suits updates and history rows but not
  // string or list inputs.
  simdjson::dom::object object() const { return value_.get_object().value(); }

 private:
  // Elements are light handles into the document this parser owns. Destroying the parser, or
  // parsing with it again, would leave value_ dangling.
  simdjson::dom::parser parser_;
  simdjson::dom::element value_;
};

// Keeps absent and empty apart: a null pointer gives no value, while "" gives a present, empty
// string, as in the case with an empty fallback title.
std::optional<std::string_view> optionalView(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// --- Creating a card from a tool call ---

struct CallCase {
  const char* name;
  const char* toolName;
  const char* input = nullptr;
  const char* acpKind = nullptr;
  const char* extensionKind = nullptr;
  const char* fallbackTitle = nullptr;
  const char* cwd = nullptr;
  const char* locations = nullptr;
  const char* status = nullptr;
  // Expected.
  ToolKind kind;
  // callOf reads neither this nor the other expected fields, so a test that compares just some of
  // them may leave the rest unset.
  std::string title;
  std::optional<std::string> filePath = std::nullopt;
  std::optional<std::int64_t> lineStart = std::nullopt;
  std::optional<std::int64_t> lineEnd = std::nullopt;
  std::optional<std::string> inputSummary = std::nullopt;
  ToolStatus toolStatus = ToolStatus::running;
};

std::shared_ptr<const ToolCallBlock> callOf(const CallCase& c) {
  // in_place builds the parser and its element directly inside the optional, so the element does
  // not have to follow a moved parser. The optional is a local because details holds bare pointers
  // into it until grokToolCall returns.
  const std::optional<Decoded> input = c.input ? std::optional<Decoded>(std::in_place, c.input) : std::nullopt;
  const std::optional<Decoded> locations =
      c.locations ? std::optional<Decoded>(std::in_place, c.locations) : std::nullopt;
  const std::optional<Decoded> status = c.status ? std::optional<Decoded>(std::in_place, c.status) : std::nullopt;
  GrokToolCallDetails details{.acpKind = optionalView(c.acpKind),
                              .extensionKind = optionalView(c.extensionKind),
                              .fallbackTitle = optionalView(c.fallbackTitle),
                              .cwd = optionalView(c.cwd),
                              .status = status ? status->pointer() : nullptr,
                              .locations = locations ? locations->pointer() : nullptr};
  // The decoded locals are gone once callOf returns, while tests go on reading the block, so the
  // block must hold its own strings.
  return grokToolCall("seg-tool-1", c.toolName, input ? input->pointer() : nullptr, details);
}

// One character over the title limit of 80, beside one exactly at it. The longer command is cut to
// 77 characters plus three dots, which makes 80 again.
const std::string kLongCommand81(81, 'c');
const std::string kCommand80(80, 'c');

TEST(GrokToolCallTest, maps_kind_title_path_lines_and_summary) {
  // The table stores c_str() pointers into these two strings, so they must be declared before it
  // and live as long.
  const std::string longCommandInput = R"({"command":")" + kLongCommand81 + R"(\nsecond"})";
  const std::string command80Input = R"({"command":")" + kCommand80 + R"("})";
  const CallCase cases[] = {
      {.name = "read with location line and limit", .toolName = "read_file", .input = R"({"limit":30})",
       .cwd = "/repo/", .locations = R"([{"path":"src/a.c","line":12}])", .kind = ToolKind::fileRead,
       .title = "src/a.c:12", .filePath = "/repo/src/a.c", .lineStart = 12, .lineEnd = 41},
      {.name = "mixed case name with colons, line 0", .toolName = " Read_File:: ", .input = R"({"limit":30})",
       .cwd = "/repo", .locations = R"([{"path":"src/a.c","line":0}])", .kind = ToolKind::fileRead,
       .title = "src/a.c", .filePath = "/repo/src/a.c"},
      {.name = "negative location line does not fall back to offset", .toolName = "read_file",
       .input = R"({"offset":5,"limit":3,"target_file":"/x/b.c"})", .locations = R"([{"line":-3}])",
       .kind = ToolKind::fileRead, .title = "/x/b.c", .filePath = "/x/b.c"},
      {.name = "offset without usable limit", .toolName = "read_file",
       .input = R"({"offset":5.9,"limit":0,"file_path":"/x/b.c"})", .cwd = "/x", .kind = ToolKind::fileRead,
       .title = "b.c:5", .filePath = "/x/b.c", .lineStart = 5},
      {.name = "read without any path", .toolName = "read_file", .input = R"({})", .kind = ToolKind::fileRead,
       .title = "Read file", .inputSummary = "{}"},
      {.name = "relative path without cwd stays relative", .toolName = "list_dir",
       .input = R"({"target_directory":"lib"})", .cwd = "///", .kind = ToolKind::fileSearch, .title = "lib",
       .filePath = "lib"},
      {.name = "path outside cwd is shown whole", .toolName = "list_dir", .input = R"({"path":"/repository/x"})",
       .cwd = "/repo", .kind = ToolKind::fileSearch, .title = "/repository/x", .filePath = "/repository/x"},
      {.name = "list without path", .toolName = "list_dir", .kind = ToolKind::fileSearch,
       .title = "List directory", .inputSummary = "{}"},
      {.name = "command makes an unknown tool a shell", .toolName = "frobnicate", .input = R"({"command":"ls"})",
       .fallbackTitle = "Listing", .kind = ToolKind::shell, .title = "Listing"},
      {.name = "protocol kind wins over command", .toolName = "frobnicate", .input = R"({"command":"ls"})",
       .acpKind = "READ", .kind = ToolKind::fileRead, .title = "frobnicate"},
      {.name = "extension kind wins over command", .toolName = "frobnicate", .input = R"({"command":"ls"})",
       .extensionKind = "plan", .kind = ToolKind::todo, .title = "frobnicate"},
      {.name = "unknown protocol kind falls to extension kind", .toolName = "frobnicate", .acpKind = "weird",
       .extensionKind = "list", .kind = ToolKind::fileSearch, .title = "frobnicate", .inputSummary = "{}"},
      {.name = "protocol search on a web search", .toolName = "web search", .input = R"({"query":" cats "})",
       .acpKind = "search", .kind = ToolKind::webSearch, .title = "Web search: cats",
       .inputSummary = R"({"query":" cats "})"},
      {.name = "protocol search on grep", .toolName = "grep", .input = R"({"pattern":"TODO"})", .acpKind = "search",
       .kind = ToolKind::fileSearch, .title = "TODO", .inputSummary = R"({"pattern":"TODO"})"},
      {.name = "grep without pattern", .toolName = "grep", .kind = ToolKind::fileSearch, .title = "Search files",
       .inputSummary = "{}"},
      {.name = "terminal command with description", .toolName = "run_terminal_command",
       .input = R"({"command":"make","description":"Build it"})", .kind = ToolKind::shell, .title = "Build it"},
      {.name = "command of 81 characters", .toolName = "run_terminal_command", .input = longCommandInput.c_str(),
       .kind = ToolKind::shell, .title = std::string(77, 'c') + "..."},
      {.name = "command of 80 characters", .toolName = "run_terminal_command", .input = command80Input.c_str(),
       .kind = ToolKind::shell, .title = kCommand80},
      {.name = "blank command", .toolName = "run_terminal_command", .input = R"({"command":"  "})",
       .kind = ToolKind::shell, .title = "Run command", .inputSummary = R"({"command":"  "})"},
      {.name = "web fetch never summarises its input", .toolName = "web_fetch", .input = R"({"x":1})",
       .kind = ToolKind::webFetch, .title = "Web fetch"},
      {.name = "web fetch url", .toolName = "web_fetch", .input = R"({"url":"https://a.b"})",
       .kind = ToolKind::webFetch, .title = "https://a.b"},
      {.name = "mcp tool with server prefix", .toolName = "use_tool", .input = R"({"tool_name":"github__create__issue"})",
       .kind = ToolKind::mcp, .title = "github: create__issue",
       .inputSummary = R"({"tool_name":"github__create__issue"})"},
      {.name = "mcp tool without server prefix", .toolName = "use_tool", .input = R"({"tool_name":"lookup"})",
       .kind = ToolKind::mcp, .title = "lookup", .inputSummary = R"({"tool_name":"lookup"})"},
      {.name = "mcp tool without name", .toolName = "use_tool", .kind = ToolKind::mcp, .title = "MCP tool",
       .inputSummary = "{}"},
      {.name = "tool search", .toolName = "search_tool", .input = R"({"query":"jira"})",
       .kind = ToolKind::fileSearch, .title = "Tool search: jira", .inputSummary = R"({"query":"jira"})"},
      {.name = "background output", .toolName = "get_command_or_subagent_output", .kind = ToolKind::shell,
       .title = "Wait for background task", .inputSummary = "{}"},
      {.name = "background kill", .toolName = "kill_command_or_subagent", .kind = ToolKind::shell,
       .title = "Kill background task", .inputSummary = "{}"},
      {.name = "x search without query", .toolName = "X Search:", .input = R"({"query":"  "})",
       .kind = ToolKind::webSearch, .title = "X search", .inputSummary = R"({"query":"  "})"},
      {.name = "unknown tool without title", .toolName = "Frob", .input = R"({"a":[1,2]})", .fallbackTitle = "",
       .kind = ToolKind::other, .title = "Frob", .inputSummary = R"({"a":[1,2]})"},
      {.name = "unknown tool with its own name as title", .toolName = "Frob", .fallbackTitle = " Frob ",
       .kind = ToolKind::other, .title = "Frob", .inputSummary = "{}"},
      {.name = "unknown tool without name", .toolName = "", .kind = ToolKind::other, .title = "Tool",
       .inputSummary = "{}"},
      {.name = "trailing colons leave the title", .toolName = "frob", .fallbackTitle = "Doing it::",
       .kind = ToolKind::other, .title = "Doing it", .inputSummary = "{}"},
      {.name = "non-object input summarises as an empty object", .toolName = "frob", .input = R"("text")",
       .kind = ToolKind::other, .title = "frob", .inputSummary = "{}"},
      {.name = "recorded status in capitals", .toolName = "frob", .status = R"("COMPLETED")",
       .kind = ToolKind::other, .title = "frob", .inputSummary = "{}", .toolStatus = ToolStatus::success},
      {.name = "unknown recorded status", .toolName = "frob", .status = "42", .kind = ToolKind::other,
       .title = "frob", .inputSummary = "{}", .toolStatus = ToolStatus::running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = callOf(c);
    EXPECT_EQ(block->id, "seg-tool-1");
    EXPECT_EQ(block->toolName, c.toolName);
    EXPECT_EQ(block->kind, c.kind);
    EXPECT_EQ(block->title, c.title);
    EXPECT_EQ(block->filePath, c.filePath);
    EXPECT_EQ(block->lineStart, c.lineStart);
    EXPECT_EQ(block->lineEnd, c.lineEnd);
    // The summary holds the input as JSON. In this table a file path or a non-blank command leaves
    // it out, and web fetch has none even for {"x":1}. A blank command counts as no command, so
    // its input is summarised.
    EXPECT_EQ(block->inputSummary, c.inputSummary);
    EXPECT_EQ(block->status, c.toolStatus);
  }
}

TEST(GrokToolCallTest, edits_carry_their_diff_and_todos_their_list) {
  // The diff headers carry the path joined with the working directory, while the title shows it
  // relative. Line x is shared and becomes context, with y removed and z added.
  const CallCase edit{.toolName = "search_replace",
                      .input = R"({"file_path":"a.txt","old_string":"x\ny","new_string":"x\nz"})",
                      .cwd = "/w",
                      .kind = ToolKind::fileEdit};
  auto block = callOf(edit);
  EXPECT_EQ(block->title, "a.txt");
  EXPECT_EQ(block->diffUnified, "--- /w/a.txt\n+++ /w/a.txt\n x\n-y\n+z");
  EXPECT_FALSE(block->inputSummary);

  // Without old_string the text counts as a new file, so the old side is /dev/null. With no path
  // either, the new side is named file.
  const CallCase write{.toolName = "write", .input = R"({"new_string":"a\nb"})", .kind = ToolKind::fileEdit};
  block = callOf(write);
  EXPECT_EQ(block->title, "Write file");
  EXPECT_EQ(block->diffUnified, "--- /dev/null\n+++ file\n+a\n+b");

  // Three of the four entries count: the number 7 is skipped, while an object with no text still
  // makes an item. step stands in for content, and a missing or blank status becomes pending.
  const CallCase todos{.toolName = "todo_write",
                       .input = R"({"todos":[{"content":"one","status":"done"},{"step":"two"},7,{"status":" "}]})",
                       .kind = ToolKind::todo};
  block = callOf(todos);
  EXPECT_EQ(block->title, "3 todos");
  EXPECT_EQ(block->todos, (std::vector<TodoItem>{{"one", "done"}, {"two", "pending"}, {"", "pending"}}));
  EXPECT_FALSE(block->inputSummary);

  const CallCase noList{.toolName = "todo_write", .input = R"({"todos":"later"})", .kind = ToolKind::todo};
  block = callOf(noList);
  EXPECT_EQ(block->title, "Plan");
  EXPECT_FALSE(block->todos);
  EXPECT_EQ(block->inputSummary, R"({"todos":"later"})");
}

TEST(GrokToolStatusTest, maps_recorded_statuses) {
  // Letter case is ignored but spaces are not trimmed, so "ERROR" maps and " completed" does not.
  // Unknown words and non-string values give nullopt, which leaves the fallback to the caller: a
  // new card becomes running, while an update keeps the status the block had.
  const std::pair<const char*, std::optional<ToolStatus>> cases[] = {
      {R"("pending")", ToolStatus::running},   {R"("In_Progress")", ToolStatus::running},
      {R"("completed")", ToolStatus::success}, {R"("complete")", ToolStatus::success},
      {R"("success")", ToolStatus::success},   {R"("failed")", ToolStatus::error},
      {R"("ERROR")", ToolStatus::error},       {R"("denied")", ToolStatus::denied},
      {R"("cancelled")", ToolStatus::denied},  {R"("canceled")", ToolStatus::denied},
      {R"(" completed")", std::nullopt},       {"null", std::nullopt},
      {"true", std::nullopt},                  {R"("done")", std::nullopt},
  };
  for (const auto& [json, status] : cases) {
    const Decoded value(json);
    EXPECT_EQ(grokToolStatus(value.pointer()), status) << json;
  }
  EXPECT_EQ(grokToolStatus(nullptr), std::nullopt);
}

// --- Folding protocol updates ---

std::shared_ptr<const ToolCallBlock> updated(const CallCase& call, const char* update, const char* cwd = nullptr) {
  const Decoded decoded(update);
  // The block from callOf is a temporary that lives to the end of this statement, so the reference
  // stays valid through the call.
  return applyGrokToolUpdate(*callOf(call), decoded.object(), optionalView(cwd));
}

TEST(GrokToolUpdateTest, content_gives_output_diff_path_and_image) {
  const CallCase edit{.toolName = "edit", .kind = ToolKind::other};
  // Text items win over rawOutput.output and are joined with a line feed, but the exit code and
  // truncation flag still come from rawOutput. The diffs are joined in order, their headers using
  // the paths as sent. The block's path comes from the first diff that has one: x.txt joined with
  // /w/ gives /w/x.txt.
  const auto block = updated(edit, R"({"status":"completed","content":[
      {"type":"diff","oldText":"a","newText":"b"},
      {"type":"diff","path":"x.txt","oldText":"c","newText":"d"},
      {"type":"diff","path":"y.txt","newText":"e"},
      {"type":"content","content":{"type":"text","text":"first"}},
      {"type":"content","content":{"type":"image","data":"AAAA"}},
      {"type":"content","content":{"type":"text","text":"second"}},
      "stray"],
      "rawOutput":{"output":"ignored","exit_code":3,"truncated":true}})",
                               "/w/");
  EXPECT_EQ(block->diffUnified,
            "--- file\n+++ file\n-a\n+b\n--- x.txt\n+++ x.txt\n-c\n+d\n--- /dev/null\n+++ y.txt\n+e");
  EXPECT_EQ(block->filePath, "/w/x.txt");
  EXPECT_EQ(block->output, "first\nsecond");
  EXPECT_EQ(block->resultSummary, "first\nsecond");
  EXPECT_TRUE(block->isImage);
  EXPECT_EQ(block->exitCode, 3);
  EXPECT_TRUE(block->isTruncated);
  EXPECT_EQ(block->status, ToolStatus::success);
}

TEST(GrokToolUpdateTest, raw_output_falls_back_in_order) {
  const CallCase call{.toolName = "run_terminal_command", .input = R"({"command":"ls"})", .kind = ToolKind::shell};
  // A blank source gives way to the next one: the single space in output leads to
  // output_for_prompt, and a blank text item leads to output. The capitalised Content is an object
  // whose inner content is read. truncated has to be a boolean, so the string "yes" sets nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"rawOutput":{"output":" ","output_for_prompt":"p","content":"c"}})", "p"},
      {R"({"rawOutput":{"content":"c"}})", "c"},
      {R"({"rawOutput":{"Content":{"content":"inner"}}})", "inner"},
      {R"({"content":[{"type":"content","content":{"type":"text","text":" "}}],"rawOutput":{"output":"o"}})", "o"},
      {R"({"rawOutput":{"truncated":"yes"}})", std::nullopt},
  };
  for (const auto& [update, output] : cases) {
    const auto block = updated(call, update);
    EXPECT_EQ(block->output, output) << update;
    EXPECT_FALSE(block->isTruncated) << update;
    EXPECT_EQ(block->status, ToolStatus::running) << update;
  }
}

TEST(GrokToolUpdateTest, status_and_title_rules) {
  struct Case {
    const char* name;
    CallCase call;
    const char* update;
    std::string title;
    ToolStatus status;
  };
  // An update's title is taken while the block's title is still the tool name, so frob becomes
  // Frobbing but Mine stays. Search titles are rebuilt from the update, and one without a query
  // turns "Web search: cats" into the bare label. An x search can hold its query as JSON text
  // inside rawOutput.input, which needs a second parse; when that fails, the status is still
  // applied. An MCP title needs a server name, otherwise "MCP tool" stays.
  const Case cases[] = {
      {"cancelled denies", {.toolName = "frob", .kind = ToolKind::other}, R"({"status":"cancelled"})", "frob",
       ToolStatus::denied},
      {"unknown status keeps the block's", {.toolName = "frob", .status = R"("failed")", .kind = ToolKind::other},
       R"({"status":"weird"})", "frob", ToolStatus::error},
      {"update title replaces a title equal to the tool name", {.toolName = "frob", .kind = ToolKind::other},
       R"({"title":"Frobbing"})", "Frobbing", ToolStatus::running},
      {"update title ignored once the block has its own title",
       {.toolName = "frob", .fallbackTitle = "Mine", .kind = ToolKind::other}, R"({"title":"Other"})", "Mine",
       ToolStatus::running},
      {"web search title from the action query", {.toolName = "Web Search", .kind = ToolKind::webSearch},
       R"({"title":"x","rawOutput":{"action":{"query":" dogs "}}})", "Web search: dogs", ToolStatus::running},
      {"web search title without query is the bare label",
       {.toolName = "web search", .input = R"({"query":"cats"})", .kind = ToolKind::webSearch}, R"({})",
       "Web search", ToolStatus::running},
      {"x search query decoded from the raw input", {.toolName = "x search", .kind = ToolKind::webSearch},
       R"({"rawOutput":{"input":"{\"query\":\"news\"}"}})", "X search: news", ToolStatus::running},
      {"x search with raw input that is not JSON",
       {.toolName = "x search", .input = R"({"query":"q"})", .kind = ToolKind::webSearch},
       R"({"status":"completed","rawOutput":{"input":"{not json","output":"o"}})", "X search", ToolStatus::success},
      {"mcp title from server and tool", {.toolName = "use_tool", .kind = ToolKind::mcp},
       R"({"rawOutput":{"server_name":"gh","tool_name":"list"}})", "gh: list", ToolStatus::running},
      {"mcp title kept without a server", {.toolName = "use_tool", .kind = ToolKind::mcp},
       R"({"title":"Other","rawOutput":{"tool_name":"list"}})", "MCP tool", ToolStatus::running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = updated(c.call, c.update);
    EXPECT_EQ(block->title, c.title);
    EXPECT_EQ(block->status, c.status);
  }
}

TEST(GrokToolUpdateTest, later_updates_keep_earlier_values) {
  const CallCase call{.toolName = "frob", .kind = ToolKind::other};
  const Decoded first(R"({"content":[{"type":"diff","path":"/a","newText":"n"},
      {"type":"content","content":{"type":"image","url":"x"}}],"rawOutput":{"output":"o","exit_code":1,"truncated":true}})");
  // The empty rawOutput is present but carries no value, so it must clear nothing while the status
  // moves on.
  const Decoded second(R"({"status":"completed","rawOutput":{}})");
  const auto once = applyGrokToolUpdate(*callOf(call), first.object(), std::nullopt);
  const auto twice = applyGrokToolUpdate(*once, second.object(), std::nullopt);
  EXPECT_EQ(twice->output, "o");
  EXPECT_EQ(twice->resultSummary, "o");
  EXPECT_EQ(twice->exitCode, 1);
  EXPECT_TRUE(twice->isTruncated);
  EXPECT_TRUE(twice->isImage);
  EXPECT_EQ(twice->filePath, "/a");
  EXPECT_EQ(twice->diffUnified, "--- /dev/null\n+++ /a\n+n");
  EXPECT_EQ(twice->status, ToolStatus::success);
}

// --- Folding chat-history results ---

TEST(GrokHistoryResultTest, exit_line_error_flag_and_images) {
  struct Case {
    const char* row;
    std::optional<std::string> output;
    std::optional<std::int64_t> exitCode;
    ToolStatus status;
    bool isImage;
  };
  // An exit code is read from "exit:" at the start of the text, with or without a space; the one
  // after "done," is ignored. A code other than 0 makes an error, and so does a boolean is_error
  // beside exit 0, but the string "true" does not. Content that is a list keeps the old output and
  // code, yet the status is success, because the kept 9 is not judged. An empty text does replace
  // the output.
  const Case cases[] = {
      {R"({"content":"exit: 2\nboom"})", "exit: 2\nboom", 2, ToolStatus::error, false},
      {R"({"content":"exit: 0\nfine"})", "exit: 0\nfine", 0, ToolStatus::success, false},
      {R"({"content":"exit:-1"})", "exit:-1", -1, ToolStatus::error, false},
      {R"({"content":"exit: 0","is_error":true})", "exit: 0", 0, ToolStatus::error, false},
      {R"({"content":"done, exit: 2"})", "done, exit: 2", std::nullopt, ToolStatus::success, false},
      {R"({"content":"exit: x"})", "exit: x", std::nullopt, ToolStatus::success, false},
      {R"({"content":["not text"],"is_error":"true","images":["i"]})", "before", 9, ToolStatus::success, true},
      {R"({"content":"","images":[]})", "", std::nullopt, ToolStatus::success, false},
  };
  // These starting values differ from what the rows carry, so a kept value can be told from a new
  // one. Folding returns a new block, which lets the rows share this one.
  auto start = callOf({.toolName = "frob", .kind = ToolKind::other})->copyWith(
      ToolCallBlock::Changes{.exitCode = 9, .output = "before", .resultSummary = "before"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const Decoded row(c.row);
    const auto block = applyGrokHistoryResult(*start, row.object());
    EXPECT_EQ(block->output, c.output);
    EXPECT_EQ(block->resultSummary, c.output);
    // nullopt in the table means that the row gave no code, and the starting 9 must then remain.
    EXPECT_EQ(block->exitCode, c.exitCode.has_value() ? c.exitCode : std::optional<std::int64_t>(9));
    EXPECT_EQ(block->status, c.status);
    EXPECT_EQ(block->isImage, c.isImage);
  }
}

// --- Line diff ---

std::string numberedLines(int from, int to) {
  std::string text;
  // The line feed goes before a number rather than after it, so the text has no last empty line
  // that would add to the line count.
  for (int n = from; n <= to; ++n) text += (n == from ? "" : "\n") + std::to_string(n);
  return text;
}

TEST(GrokUnifiedDiffTest, compares_lines_and_shortens_context) {
  struct Case {
    const char* name;
    std::optional<std::string> oldText;
    std::optional<std::string> newText;
    std::optional<std::string> path;
    std::optional<std::string> diff;
  };
  const Case cases[] = {
      {"new file", std::nullopt, "a\nb", "/p", "--- /dev/null\n+++ /p\n+a\n+b"},
      {"new file without path", std::nullopt, "a", std::nullopt, "--- /dev/null\n+++ file\n+a"},
      {"deleted text", "a", std::nullopt, "/p", "--- /p\n+++ /p\n-a"},
      {"equal ten lines", numberedLines(1, 10), numberedLines(1, 10), "/p",
       "--- /p\n+++ /p\n 1\n 2\n 3\n...\n 8\n 9\n 10"},
      {"deletion before insertion", "x\ny", "x\nz", "/p", "--- /p\n+++ /p\n x\n-y\n+z"},
      {"changed stretch lists removals first", "a\nb\nc", "A\nB\nc", "/p", "--- /p\n+++ /p\n-a\n-b\n+A\n+B\n c"},
      {"six unchanged lines stay whole", "a\n1\n2\n3\n4\n5\n6\nb", "A\n1\n2\n3\n4\n5\n6\nB", "/p",
       "--- /p\n+++ /p\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B"},
      {"seven unchanged lines are shortened", "a\n1\n2\n3\n4\n5\n6\n7\nb", "A\n1\n2\n3\n4\n5\n6\n7\nB", "/p",
       "--- /p\n+++ /p\n-a\n+A\n 1\n 2\n 3\n...\n 5\n 6\n 7\n-b\n+B"},
      {"empty old text is one empty line", "", "x", std::nullopt, "--- file\n+++ file\n-\n+x"},
      {"trailing line break gives a last empty line", "a\n", "a\nb\n", "/p", "--- /p\n+++ /p\n a\n+b\n "},
      {"carriage return stays in its line", "a\r\nb", "a\nb", "/p", "--- /p\n+++ /p\n-a\r\n+a\n b"},
      {"insertion into the middle", "a\nc", "a\nb\nc", "/p", "--- /p\n+++ /p\n a\n+b\n c"},
      {"both absent", std::nullopt, std::nullopt, "/p", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The new text is passed first and the old text second, the reverse of the table's field
    // order.
    EXPECT_EQ(grokUnifiedDiff(c.newText, c.oldText, c.path), c.diff);
  }
}

TEST(GrokUnifiedDiffTest, more_than2000_lines_are_listed_without_comparison) {
  const std::string old2001 = numberedLines(1, 2001);
  std::string expected = "--- /p\n+++ /p";
  for (int n = 1; n <= 2001; ++n) expected += "\n-" + std::to_string(n);
  expected += "\n+1";
  EXPECT_EQ(grokUnifiedDiff(std::string("1"), old2001, std::string("/p")), expected);

  // At the cap the texts are still compared and their context shortened.
  const std::string old2000 = numberedLines(1, 2000);
  // Both sides have 2000 lines, of which the first 1999 are shared, so that run is shortened
  // before the changed last line.
  const auto compared = grokUnifiedDiff(numberedLines(1, 1999) + "\nend", old2000, std::string("/p"));
  EXPECT_EQ(compared, "--- /p\n+++ /p\n 1\n 2\n 3\n...\n 1997\n 1998\n 1999\n-2000\n+end");
}

// --- User content ---

TEST(GrokUserContentTest, reads_text_images_and_image_files) {
  struct Case {
    const char* name;
    const char* content;
    GrokUserContent expected;
  };
  // An image_files section stays in the text while its paths are collected. A listed line needs a
  // number, an absolute path and an image extension in either letter case: of the five lines in
  // the longest section, a.png and b.PNG qualify. A section ends at its nearest closing tag, so
  // two sections in one string are read apart.
  const Case cases[] = {
      {"plain text", R"("hello")", {"hello", 0, {}}},
      {"texts are joined without separator", R"(["a ", {"type":"text","text":"b"}, {"type":"text","text":" "}, ""])",
       {"a b", 0, {}}},
      {"image files section",
       R"(["see <image_files>\n1. /tmp/a.png\n2. /tmp/b.PNG \n3. /tmp/c.txt\n4. relative/d.png\nnot a line /e.png\n</image_files>"])",
       {"see <image_files>\n1. /tmp/a.png\n2. /tmp/b.PNG \n3. /tmp/c.txt\n4. relative/d.png\nnot a line /e.png\n</image_files>",
        2,
        {"/tmp/a.png", "/tmp/b.PNG"}}},
      {"windows drive path with capital extension",
       R"({"type":"text","text":"<image_files>1. C:\\Shots\\A.JPEG</image_files>"})",
       {"<image_files>1. C:\\Shots\\A.JPEG</image_files>", 1, {"C:\\Shots\\A.JPEG"}}},
      {"two sections, each shortest", R"("<image_files>1. /a.gif</image_files> x <image_files>\n1. /b.webp\n</image_files>")",
       {"<image_files>1. /a.gif</image_files> x <image_files>\n1. /b.webp\n</image_files>", 2, {"/a.gif", "/b.webp"}}},
      {"same uri twice", R"([{"type":"image","uri":"/x.png"},{"type":"image","uri":"/x.png"}])",
       {"", 2, {"/x.png"}}},
      {"file url with absolute path", R"([{"type":"image","url":"file:///home/me/s.png"}])",
       {"", 1, {"/home/me/s.png"}}},
      {"file url with host tries the next key",
       R"([{"type":"image","image_url":"file://host/s.png","url":"https://h/i.png"}])", {"", 1, {"https://h/i.png"}}},
      {"keys in order", R"([{"type":"image","url":"u","path":"p","uri":" "}])", {"", 1, {"p"}}},
      {"base64 without media type", R"([{"type":"image","data":"QUJD"}])",
       {"", 1, {"data:image/png;base64,QUJD"}}},
      {"base64 with mime_type when mimeType is null",
       R"([{"type":"image","data":"QUJD","mimeType":null,"mime_type":"image/gif"}])",
       {"", 1, {"data:image/gif;base64,QUJD"}}},
      {"blank mimeType does not fall back", R"([{"type":"image","data":"QUJD","mimeType":"","mime_type":"image/gif"}])",
       {"", 1, {"data:image/png;base64,QUJD"}}},
      {"omitted data counts but adds no path", R"([{"type":"image","data":"[Image data omitted]"}])", {"", 1, {}}},
      {"omitted reference falls to data", R"([{"type":"image","uri":"[Image data omitted]","data":"QUJD"}])",
       {"", 1, {"data:image/png;base64,QUJD"}}},
      {"listed file and image item share a path",
       R"(["<image_files>1. /a.png</image_files>",{"type":"image","path":"/a.png"},{"type":"image","path":"/b.png"}])",
       {"<image_files>1. /a.png</image_files>", 2, {"/a.png", "/b.png"}}},
      {"non-items are skipped", R"([1, null, {"type":"text"}, {"text":"t"}])", {"t", 0, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded content(c.content);
    const GrokUserContent read = grokUserContent(content.value());
    EXPECT_EQ(read.text, c.expected.text);
    // Counts images rather than distinct paths: the same uri twice gives 2 with one path, and
    // omitted data gives 1 with none. In the case of a listed /a.png that is also sent as an item,
    // adding /b.png gives 2, not 3.
    EXPECT_EQ(read.imageCount, c.expected.imageCount);
    // References are tried before inline data. A blank one, a file address with a host or the
    // omission placeholder passes to the next source, so a blank uri leads to path, which comes
    // before url. Inline data becomes a data URL; a null mimeType yields to mime_type, but an
    // empty one gives image/png. The placeholder is the text the sanitizer writes, and must not be
    // taken for image data.
    EXPECT_EQ(read.imagePaths, c.expected.imagePaths);
  }
}

TEST(GrokUserContentTest, long_text_is_cut_once) {
  // Neither half reaches the limit of 200000 characters, but the joined 300000 pass it, so the cut
  // applies to the joined text and its notice appears once.
  const std::string half(150000, 'a');
  const Decoded content(R"([")" + half + R"(",")" + half + R"("])");
  const GrokUserContent read = grokUserContent(content.value());
  EXPECT_EQ(read.text, std::string(200000, 'a') + "\n\n[Content truncated]");
}

}  // namespace
}  // namespace vessa
