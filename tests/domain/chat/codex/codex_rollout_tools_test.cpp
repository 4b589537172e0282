/*
 * Feeds hand-built Codex rollout text to the parser and compares the resulting tool cards and
 * replies with expected strings and fields. Payload builders such as functionCall and callOutput
 * wrap JSON through item or event into timestamped rows, and rollout joins rows into one text.
 * From the parsed data, toolsOf and onlyTool pick out the tool blocks, and headOf and fieldsOf
 * flatten a card so that a table row can state it. Row order matters, because outputs and end
 * events pair with earlier or later calls by id, turn, thread or nearness.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "test_paths.h"

namespace vessa {
namespace {

// --- Rollout text ---

std::string rolloutLine(std::string_view type, std::string_view payload, std::string_view clock = "10:00:00") {
  // The payload is spliced in as raw JSON, so a caller must pass a complete value. The clock fills
  // the gap between the date and the Z: 10:00:00 gives 2026-03-01T10:00:00Z.
  std::string line = R"({"timestamp":"2026-03-01T)";
  line.append(clock).append(R"(Z","type":")").append(type).append(R"(","payload":)").append(payload).append("}");
  return line;
}
std::string item(std::string_view payload, std::string_view clock = "10:00:00") {
  return rolloutLine("response_item", payload, clock);
}
std::string event(std::string_view payload, std::string_view clock = "10:00:00") {
  return rolloutLine("event_msg", payload, clock);
}
// Each row gets a line end, the last one included, so row order in the vector is line order in the
// text.
std::string rollout(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text.append(row).append("\n");
  return text;
}

// A JSON string literal of `text`.
std::string jsonString(std::string_view text) {
  // Escapes the quote, the backslash and the two line-end characters; other bytes pass unchanged,
  // which suits UTF-8 text such as "…". A tab or another control character would make the literal
  // invalid JSON, so keep those out of the inputs.
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// The arguments are JSON text inside a JSON string, so they are encoded twice: {"cmd":"pwd"}
// travels as "{\"cmd\":\"pwd\"}". Rows that give the arguments as a plain object, or leave them
// out, are written by hand with item instead.
std::string functionCall(std::string_view callId, std::string_view name, std::string_view argumentsJson) {
  return item(R"({"type":"function_call","call_id":")" + std::string(callId) + R"(","name":")" +
              std::string(name) + R"(","arguments":)" + jsonString(argumentsJson) + "}");
}
// Here the input is free text, a patch or a script, and needs just the one layer of escaping. A
// backslash and n typed in a raw string stay two characters after the parser decodes the row, so a
// script reaches it with its own escapes intact.
std::string customCall(std::string_view callId, std::string_view name, std::string_view input) {
  return item(R"({"type":"custom_tool_call","call_id":")" + std::string(callId) + R"(","name":")" +
              std::string(name) + R"(","input":)" + jsonString(input) + "}");
}
// The call id has to equal that of the call row; the text may hold the framing lines, such as an
// exit code, that the parser strips.
std::string callOutput(std::string_view callId, std::string_view text) {
  return item(R"({"type":"function_call_output","call_id":")" + std::string(callId) + R"(","output":)" +
              jsonString(text) + "}");
}

// The pointers lead into the blocks held by the data, so the data must outlive the vector. Callers
// keep the parse result in a named variable for that reason.
std::vector<const ToolCallBlock*> toolsOf(const ChatSessionData& data) {
  std::vector<const ToolCallBlock*> tools;
  for (const auto& block : *data.blocks) {
    if (const auto* tool = block->as<ToolCallBlock>()) tools.push_back(tool);
  }
  return tools;
}

// The single tool card a rollout gives, copied out of the data.
ToolCallBlock onlyTool(const ChatSessionData& data) {
  // Returning a copy lets callers pass a temporary parse result, since a pointer into it would
  // dangle after the statement. A wrong card count throws because the ASSERT macros need a
  // function returning void; googletest reports the exception as a failure of the running test.
  const auto tools = toolsOf(data);
  if (tools.size() != 1) throw std::runtime_error("expected one tool card, got " + std::to_string(tools.size()));
  return *tools.front();
}

// The fields a card sets beyond its id, time, tool, kind, status and title,
// one "name=value" each, so a table row states everything a card holds.
std::string fieldsOf(const ToolCallBlock& block) {
  std::vector<std::string> parts;
  // An unset optional adds nothing, while one that is set but empty still adds its name. An exit
  // code of 0 therefore shows as exitCode=0, and an empty output as "output=", which keeps "no
  // output yet" apart from "output was empty".
  const auto text = [&](const char* name, const auto& value) {
    if (!value) return;
    std::ostringstream out;
    out << name << '=' << *value;
    parts.push_back(out.str());
  };
  text("subtitle", block.subtitle);
  text("command", block.command);
  text("output", block.output);
  text("exitCode", block.exitCode);
  text("diff", block.diffUnified);
  text("filePath", block.filePath);
  text("inputSummary", block.inputSummary);
  text("resultSummary", block.resultSummary);
  text("agentId", block.agentId);
  text("agentType", block.agentType);
  if (block.todos) {
    std::string todos = "todos=";
    for (const auto& todo : *block.todos) todos += "[" + todo.text + ":" + todo.status + "]";
    parts.push_back(todos);
  }
  // Flags add a bare word without a value. The order of the parts is fixed by this function and
  // not by the rollout, so expected strings must follow it: a diff comes before a filePath, and
  // "done" comes last.
  if (block.isTruncated) parts.emplace_back("truncated");
  if (block.isImage) parts.emplace_back("image");
  if (block.backgroundDone) parts.emplace_back("done");
  std::string joined;
  // The separator goes in front of a part once something is joined, so a card without extra fields
  // gives an empty string.
  for (const auto& part : parts) joined += (joined.empty() ? "" : " | ") + part;
  return joined;
}

// "toolName kind status: title".
std::string headOf(const ToolCallBlock& block) {
  return block.toolName + " " + std::string(enumName(block.kind)) + " " + std::string(enumName(block.status)) + ": " +
         block.title;
}

// The row is a single rollout line without its line end, and head and fields are the exact strings
// that headOf and fieldsOf must return for the one card it makes.
struct CardCase {
  std::string label;
  std::string row;
  std::string head;
  std::string fields;
};

void expectCards(const std::vector<CardCase>& cases) {
  for (const auto& c : cases) {
    // Adds the case label to failure messages, since the cases of a table share the same assertion
    // lines.
    SCOPED_TRACE(c.label);
    const auto data = parseCodexRollout(c.row + "\n", false);
    // The reference binds to the copy that onlyTool returns and keeps it alive for the rest of the
    // loop body.
    const ToolCallBlock& tool = onlyTool(data);
    EXPECT_EQ(headOf(tool), c.head);
    EXPECT_EQ(fieldsOf(tool), c.fields);
  }
}

// --- Function calls ---

TEST(CodexRolloutFunctionCalls, each_tool_name_gives_its_card) {
  // One hundred characters pass the title limit of 80, so the title ends in "…" after 80 of them
  // while the command field keeps the full text.
  const std::string longCommand(100, 'x');
  // The wrapper adds 11 characters to the 600, giving 611. The summary keeps the first 500 of the
  // raw arguments, which are the 9 characters before the text and 491 of its letters, and then
  // "…".
  const std::string longArguments = R"({"text":")" + std::string(600, 'a') + R"("})";
  expectCards({
      {"sub-agent with a padded task name", functionCall("c", "spawn_agent", R"({"task_name":"  docs_writer "})"),
       "spawn_agent subagent success: docs_writer",
       "subtitle=async | inputSummary=  docs_writer  | agentType=codex"},
      {"sub-agent with a blank task name", functionCall("c", "spawn_agent", R"({"task_name":"  "})"),
       "spawn_agent subagent success: Sub-agent", "subtitle=async | inputSummary=   | agentType=codex"},
      {"sub-agent without arguments", item(R"({"type":"function_call","call_id":"c","name":"spawn_agent"})"),
       "spawn_agent subagent success: Sub-agent", "subtitle=async | agentType=codex"},
      {"command on two lines", functionCall("c", "exec_command", R"({"cmd":"cd app\nmake"})"),
       "exec_command shell running: cd app make", "command=cd app\nmake"},
      {"long command title is cut", functionCall("c", "exec_command", R"({"cmd":")" + longCommand + R"("})"),
       "exec_command shell running: " + std::string(80, 'x') + "…", "command=" + longCommand},
      {"command given as an object",
       item(R"({"type":"function_call","call_id":"c","name":"exec_command","arguments":{"cmd":"pwd"}})"),
       "exec_command shell running: pwd", "command=pwd"},
      {"command without cmd shows its arguments", functionCall("c", "exec_command", R"({"workdir":"/tmp"})"),
       "exec_command shell running: exec_command", R"(inputSummary={"workdir":"/tmp"})"},
      {"arguments that are not JSON", functionCall("c", "exec_command", "not json"),
       "exec_command shell running: exec_command", "inputSummary=not json"},
      {"stdin with a line end", functionCall("c", "write_stdin", R"({"session_id":4,"chars":"y\n"})"),
       "write_stdin shell running: stdin: y ", "command=stdin: y\n"},
      {"stdin without chars", functionCall("c", "write_stdin", R"({"session_id":4})"),
       "write_stdin shell running: stdin: ", "command=stdin: "},
      {"wait of a fraction of seconds", functionCall("c", "wait", R"({"yield_time_ms":2500})"),
       "wait shell running: wait 2.5s", "command=wait 2.5s"},
      {"wait of whole seconds", functionCall("c", "wait", R"({"yield_time_ms":30000})"),
       "wait shell running: wait 30s", "command=wait 30s"},
      {"wait without a time", functionCall("c", "wait", R"({"yield_time_ms":"soon"})"), "wait shell running: wait",
       "command=wait"},
      {"plan", functionCall("c", "update_plan", R"({"plan":[{"step":"Read","status":"completed"},{"step":"Fix"},7,{"status":"in_progress"}]})"),
       "update_plan todo running: 3 todos", "todos=[Read:completed][Fix:pending][:in_progress]"},
      {"plan without a list", functionCall("c", "update_plan", "{}"), "update_plan todo running: 0 todos", "todos="},
      {"image view", functionCall("c", "view_image", R"({"path":"/tmp/shot.png"})"),
       "view_image shell running: /tmp/shot.png", "command=view_image /tmp/shot.png | filePath=/tmp/shot.png | image"},
      {"image view without a path", functionCall("c", "view_image", "{}"), "view_image shell running: view_image",
       "command=view_image"},
      {"MCP tool", functionCall("c", "mcp__github__search_issues", R"({"q":"bug"})"),
       "mcp__github__search_issues mcp running: github: search_issues", R"(inputSummary={"q":"bug"})"},
      {"MCP tool with a double underscore in its name", functionCall("c", "mcp__db__run__query", "{}"),
       "mcp__db__run__query mcp running: db: run__query", "inputSummary={}"},
      {"MCP-like name without the prefix", functionCall("c", "linear__list", "{}"),
       "linear__list mcp running: linear: list", "inputSummary={}"},
      {"MCP prefix with one part", functionCall("c", "mcp__solo", "{}"), "mcp__solo mcp running: solo",
       "inputSummary={}"},
      {"any other tool", functionCall("c", "read_file", R"({"path":"a"})"), "read_file other running: read_file",
       R"(inputSummary={"path":"a"})"},
      {"long arguments are cut", functionCall("c", "read_file", longArguments), "read_file other running: read_file",
       "inputSummary=" + longArguments.substr(0, 500) + "…"},
  });
}

// The row carries two different ids so that a mix-up shows: fc_1 must become the card id, while
// the output finds its card through call_1.
TEST(CodexRolloutFunctionCalls, card_id_comes_from_item_id_and_outputs_pair_by_call_id) {
  const auto data = parseCodexRollout(
      rollout({item(R"({"type":"function_call","id":"fc_1","call_id":"call_1","name":"read_file","arguments":"{}"})"),
               callOutput("call_1", "contents")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(tool.id, "fc_1");
  EXPECT_EQ(tool.status, ToolStatus::success);
  EXPECT_EQ(tool.output, "contents");
  // Card times are held as local time, so the expected instant needs the same conversion. Both
  // rows use the default clock.
  EXPECT_EQ(tool.createdAt, Instant::parseIso8601("2026-03-01T10:00:00Z")->toLocal());
}

// --- Custom tools ---

TEST(CodexRolloutCustomTools, patch_tool_names_its_files) {
  // The title is the base name of the first file plus a count of the others, so three files give
  // "a.ts +2", while filePath keeps the full path of the first. The padding and carriage return
  // after lib/x.cpp must be trimmed, or they would end up in the path. Without a file line the
  // title falls back to the tool name and no field is set. A custom call without a name is read as
  // apply_patch.
  expectCards({
      {"three added files",
       customCall("c", "apply_patch",
                  "*** Begin Patch\n*** Add File: src/ui/a.ts\n+a\n*** Add File: b.ts\n+b\n*** Add File: c.ts\n+c\n"
                  "*** End Patch\n"),
       "apply_patch fileEdit running: a.ts +2", "filePath=src/ui/a.ts"},
      {"one update with CRLF lines",
       customCall("c", "apply_patch", "*** Begin Patch\r\n*** Update File: lib/x.cpp  \r\n@@\r\n*** End Patch\r\n"),
       "apply_patch fileEdit running: x.cpp", "filePath=lib/x.cpp"},
      {"deletion", customCall("c", "apply_patch", "*** Begin Patch\n*** Delete File: old/y.md\n*** End Patch"),
       "apply_patch fileEdit running: y.md", "filePath=old/y.md"},
      {"no file line", customCall("c", "apply_patch", "*** Begin Patch\n*** End Patch"),
       "apply_patch fileEdit running: apply_patch", ""},
      {"unnamed tool is a patch", item(R"({"type":"custom_tool_call","call_id":"c","input":"*** Update File: z.h\n"})"),
       "apply_patch fileEdit running: z.h", "filePath=z.h"},
  });
}

TEST(CodexRolloutCustomTools, script_is_read_by_the_first_tool_it_calls) {
  // The title limit here is 160 characters. The lead "kb: search · " takes 13, which leaves 147
  // letters of the query before the "…". The middle dot counts as one character although it is two
  // bytes in UTF-8.
  const std::string longQuery(200, 'q');
  // The escapes inside these scripts belong to the script, so the parser has to decode its string
  // literals itself. A patch decides the card even when a command is called before it. A command
  // title holds the first two lines, each trimmed, and the command field holds the whole text.
  // When the closing quote is missing, the card stays a shell card but shows the raw script. Plan
  // and MCP calls replace the tool name exec on the card, whereas commands, patches, image views
  // and web runs keep it.
  expectCards({
      {"patch inside the script",
       customCall("c", "exec",
                  R"(await tools.apply_patch({input: "*** Begin Patch\n*** Add File: docs/x.md\n+hi\n*** Update File: y.md\n*** End Patch"}))"),
       "exec fileEdit running: x.md +1", "filePath=docs/x.md"},
      {"patch ending at the closing quote",
       customCall("c", "exec", R"(tools.apply_patch("*** Begin Patch
*** Update File: a/b.rs"))"),
       "exec fileEdit running: b.rs", "filePath=a/b.rs"},
      {"patch and command: the patch wins",
       customCall("c", "exec",
                  R"(await tools.exec_command({cmd: "ls"}); await tools.apply_patch("*** Begin Patch\n*** Update File: m.c\n"))"),
       "exec fileEdit running: m.c", "filePath=m.c"},
      {"command with escaped quotes and line ends",
       customCall("c", "exec", R"(const r = await tools.exec_command({"cmd": "  echo \"hi\"\n  ls -la  \nthird", yield_time_ms: 1000});)"),
       "exec shell running: echo \"hi\"\nls -la", "command=  echo \"hi\"\n  ls -la  \nthird"},
      {"command whose closing quote is missing", customCall("c", "exec", R"(tools.exec_command({cmd: "echo hi}))"),
       "exec shell running: exec", R"(inputSummary=tools.exec_command({cmd: "echo hi}))"},
      {"cmd must be a whole word", customCall("c", "exec", R"(tools.exec_command({subcmd: "rm", cmd: "ls"}))"),
       "exec shell running: ls", "command=ls"},
      {"stdin", customCall("c", "exec", R"(tools.write_stdin({session_id: 3, chars: "q\n"}))"),
       "exec shell running: stdin: q ", "command=stdin: q\n"},
      {"stdin without chars", customCall("c", "exec", R"(tools.write_stdin({session_id: 3}))"),
       "exec shell running: stdin: ", "command=stdin: "},
      {"plan with fewer statuses than steps",
       customCall("c", "exec",
                  R"(tools.update_plan({plan: [{step: "Read", status: "completed"}, {step: "Fix"}, {step: "Ship"}]}))"),
       "update_plan todo running: 3 todos", "todos=[Read:completed][Fix:pending][Ship:pending]"},
      {"image view", customCall("c", "exec", R"(tools.view_image({path: "/tmp/s.png"}))"),
       "exec shell running: /tmp/s.png", "command=view_image /tmp/s.png | filePath=/tmp/s.png | image"},
      {"image view without a path", customCall("c", "exec", R"(tools.view_image({}))"),
       "exec shell running: view_image", "command=view_image"},
      {"web run with q", customCall("c", "exec", R"(tools.web__run({q: "  gtk4 docs "}))"),
       "exec webSearch running: Web search: gtk4 docs", ""},
      {"web run with query", customCall("c", "exec", R"(tools.web__run({"query": "glib"}))"),
       "exec webSearch running: Web search: glib", ""},
      {"web run without a query", customCall("c", "exec", R"(tools.web__run({}))"),
       "exec webSearch running: Web search", ""},
      {"MCP tool with a target", customCall("c", "exec", R"(await tools.github__get_issue({target: "42"}))"),
       "github__get_issue mcp running: github: get_issue · 42",
       R"(inputSummary=await tools.github__get_issue({target: "42"}))"},
      {"MCP tool: query comes before name",
       customCall("c", "exec", R"(tools.mcp__notes__find ({name: "n", query: "todo"}))"),
       "mcp__notes__find mcp running: notes: find · todo",
       R"(inputSummary=tools.mcp__notes__find ({name: "n", query: "todo"}))"},
      {"MCP title is cut", customCall("c", "exec", R"(tools.kb__search({query: ")" + longQuery + R"("}))"),
       "kb__search mcp running: " + std::string("kb: search · ") + std::string(160 - 13, 'q') + "…",
       R"(inputSummary=tools.kb__search({query: ")" + longQuery + R"("}))"},
      {"MCP call glued to a word is not a call", customCall("c", "exec", R"(mytools.kb__search({}))"),
       "exec other running: exec", R"(inputSummary=mytools.kb__search({}))"},
      {"script calling no known tool", customCall("c", "exec", "console.log(1)"), "exec other running: exec",
       "inputSummary=console.log(1)"},
  });
}

// Here the search flag comes from a script that calls web__run, without a web search row in the
// rollout.
TEST(CodexRolloutCustomTools, web_run_script_turns_search_on) {
  // Both rollouts are a single row without a final line end, and the second must still be read in
  // full.
  EXPECT_FALSE(parseCodexRollout(customCall("c", "exec", "console.log(1)"), false).searchEnabled);
  EXPECT_EQ(parseCodexRollout(customCall("c", "exec", R"(tools.web__run({q: "x"}))"), false).searchEnabled, true);
}

// --- Outputs ---

struct OutputCase {
  std::string label;
  // Raw JSON for the value of the output field, so that a case can give a string, a list of parts,
  // an object or null.
  std::string outputJson;
  ToolStatus status;
  // Unset means that the output named no usable exit code, which is distinct from a code of 0.
  std::optional<std::int64_t> exitCode;
  // Compared with an optional field, so the card must have an output set even where this is empty;
  // a null output gives an empty text and not an unset one.
  std::string output;
  // Marks a cut made by the agent, which the parser recognizes from the text. The parser's own cut
  // at 4000 characters does not set it, as the long output case shows.
  bool truncated = false;
};

TEST(CodexRolloutOutputs, framing_decides_status_exit_code_and_text) {
  // Longer than the 4000 characters that a card keeps, so 1000 are dropped and "…" is added.
  const std::string longText(5000, 'o');
  // The first valid exit line by position sets code and status, whichever of its two wordings it
  // uses; one without digits is passed over. Text starts after a line that is just "Output:", and
  // if exit or token lines come without one, the text is empty. The twenty-digit code does not fit
  // in 64 bits, so it sets no exit code and the status stays success, yet its framing is still
  // stripped. "Script failed" alone counts as code 1, but an exit line overrides it: with code 0
  // the card is a success.
  const std::vector<OutputCase> cases = {
      {"exit line then Output:", jsonString("Process exited with code 2\nWall time: 0.1s\nOutput:\nboom\nline 2"),
       ToolStatus::error, 2, "boom\nline 2"},
      {"exit code 0", jsonString("Exit code: 0\nWall time: 1 seconds\nOutput:\nok\n"), ToolStatus::success, 0, "ok\n"},
      {"negative exit code", jsonString("Exit code: -1\nOutput:\nkilled"), ToolStatus::error, -1, "killed"},
      {"exit line without Output:", jsonString("Exit code: 1"), ToolStatus::error, 1, ""},
      {"running process with an empty output",
       jsonString("Chunk ID: a21e41\nWall time: 1.0037 seconds\nProcess running with session ID 48230\n"
              "Original token count: 0\nOutput:\n"),
       ToolStatus::success, std::nullopt, ""},
      {"token count without Output:", jsonString("Original token count: 12\nstuff"), ToolStatus::success, std::nullopt,
       ""},
      {"Output: inside a line is text", jsonString("xOutput:\nfoo"), ToolStatus::success, std::nullopt, "xOutput:\nfoo"},
      {"script failed alone", jsonString("Script failed"), ToolStatus::error, 1, ""},
      {"script failed with its error", jsonString("Script failed\nWall time: 0.2s\nTypeError: x is undefined"),
       ToolStatus::error, 1, "TypeError: x is undefined"},
      {"an exit line outranks the script header", jsonString("Script failed\nProcess exited with code 0\nOutput:\nfine"),
       ToolStatus::success, 0, "fine"},
      {"script failed is only a header at the start", jsonString("Script failed twice"), ToolStatus::success,
       std::nullopt, " twice"},
      {"script completed", jsonString("Script completed\r\nWall time: 1.0s\r\nhello"), ToolStatus::success, std::nullopt,
       "hello"},
      {"script still running", jsonString("Script running with cell ID 7\nWall time: 2s\npartial"), ToolStatus::success,
       std::nullopt, "partial"},
      {"wall time alone", jsonString("Wall time 3s\nrest"), ToolStatus::success, std::nullopt, "rest"},
      {"plain text", jsonString("plain text"), ToolStatus::success, std::nullopt, "plain text"},
      {"agent cut the output", jsonString("head\n…12 tokens truncated…\ntail"), ToolStatus::success, std::nullopt,
       "head\n…12 tokens truncated…\ntail", true},
      {"truncation warning", jsonString("Warning: truncated output\nabc"), ToolStatus::success, std::nullopt,
       "Warning: truncated output\nabc", true},
      {"long output is cut", jsonString(longText), ToolStatus::success, std::nullopt, std::string(4000, 'o') + "…"},
      {"exit code too large for an integer", jsonString("Exit code: 99999999999999999999\nOutput:\nx"),
       ToolStatus::success, std::nullopt, "x"},
      {"the first of two exit lines counts", jsonString("Exit code: 1\nProcess exited with code 0\nOutput:\nx"),
       ToolStatus::error, 1, "x"},
      {"the first of two exit lines counts, either way",
       jsonString("Process exited with code 0\nOutput:\nx\nExit code: 3"), ToolStatus::success, 0, "x\nExit code: 3"},
      {"exit lines far into the output", jsonString(std::string(2000, 'o') + "\nExit code: 4\nProcess exited with code 0"),
       ToolStatus::error, 4, ""},
      {"exit lines far into the output, either way",
       jsonString(std::string(2000, 'o') + "\nProcess exited with code 5\nExit code: 0"), ToolStatus::error, 5, ""},
      {"an exit line without digits is passed over", jsonString("Exit code: none\nProcess exited with code 6"),
       ToolStatus::error, 6, ""},
      {"other words before \" code\" make no exit line",
       jsonString("Source code: 7\nIt exited with code 8\nExit code: 2"), ToolStatus::error, 2, ""},
      {"\"truncated\" alone marks nothing", jsonString("truncated: 3 tokens\nWarning: truncated"),
       ToolStatus::success, std::nullopt, "truncated: 3 tokens\nWarning: truncated"},
      {"list of parts", R"([{"type":"input_text","text":"a"},{"type":"input_image","image_url":"u"},"s",{"type":"input_text","text":"b"}])",
       ToolStatus::success, std::nullopt, "ab"},
      {"object", R"({"ok":true})", ToolStatus::success, std::nullopt, R"({"ok":true})"},
      {"null", "null", ToolStatus::success, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The call is a function_call and its output a custom_tool_call_output, so pairing has to go
    // by call id and not by matching row types.
    const auto data = parseCodexRollout(
        rollout({functionCall("c1", "exec_command", R"({"cmd":"make"})"),
                 item(R"({"type":"custom_tool_call_output","call_id":"c1","output":)" + c.outputJson + "}")}),
        false);
    const ToolCallBlock& tool = onlyTool(data);
    EXPECT_EQ(tool.status, c.status);
    EXPECT_EQ(tool.exitCode, c.exitCode);
    EXPECT_EQ(tool.output, c.output);
    EXPECT_EQ(tool.isTruncated, c.truncated);
    // Completing a card must leave the fields that the call itself set untouched.
    EXPECT_EQ(tool.command, "make");
  }
}

// Rows can arrive in the wrong order within a segment. The output has no card when it is read, so
// it must be kept until the call has been seen and applied at the end of the parse.
TEST(CodexRolloutOutputs, output_before_its_call_completes_it_at_the_end) {
  const auto result = parseCodexRolloutSegment(
      rollout({callOutput("c1", "Process exited with code 0\nOutput:\ndone"),
               functionCall("c1", "exec_command", R"({"cmd":"make"})")}),
      false);
  const ToolCallBlock& tool = onlyTool(result.data);
  EXPECT_EQ(tool.status, ToolStatus::success);
  EXPECT_EQ(tool.output, "done");
  EXPECT_EQ(tool.exitCode, 0);
  // Once paired, the output must leave the carry; otherwise it would be offered again to the next
  // segment parsed.
  EXPECT_TRUE(result.carry.pendingOutputs.empty());
}

// Segments are parsed from newest to oldest, so a call can lie in an older segment than its
// output. The carry of one parse is the input of the next.
TEST(CodexRolloutOutputs, output_without_its_call_travels_to_the_older_segment) {
  const auto newer = parseCodexRolloutSegment(
      rollout({callOutput("c1", "Exit code: 3\nOutput:\nfailed"), callOutput("c2", "other")}), false);
  EXPECT_TRUE(toolsOf(newer.data).empty());
  // The carry holds call id and raw text, framing included, in row order. Exit code and status are
  // worked out later, when the call turns up.
  const std::vector<std::pair<std::string, std::string>> waiting = {{"c1", "Exit code: 3\nOutput:\nfailed"},
                                                                     {"c2", "other"}};
  EXPECT_EQ(newer.carry.pendingOutputs, waiting);

  // The carry of the newer parse goes in here, and the call for c1 is the sole row, so the status,
  // exit code and text checked below can come from nowhere else.
  const auto older =
      parseCodexRolloutSegment(functionCall("c1", "exec_command", R"({"cmd":"make"})") + "\n", false, std::nullopt,
                               newer.carry, "segment-0-");
  const ToolCallBlock& tool = onlyTool(older.data);
  EXPECT_EQ(tool.status, ToolStatus::error);
  EXPECT_EQ(tool.exitCode, 3);
  EXPECT_EQ(tool.output, "failed");
  // The output of c1 is used up, while c2 has still not met its call and must travel on to the
  // next older segment.
  const std::vector<std::pair<std::string, std::string>> stillWaiting = {{"c2", "other"}};
  EXPECT_EQ(older.carry.pendingOutputs, stillWaiting);
}

TEST(CodexRolloutOutputs, output_for_a_call_of_another_kind_of_block_waits) {
  // A web search is not indexed by its call id, so its id pairs nothing.
  const auto result = parseCodexRolloutSegment(
      rollout({item(R"({"type":"web_search_call","call_id":"w1","action":{"type":"search","query":"q"}})"),
               callOutput("w1", "x")}),
      false);
  // The search card exists but must not take the output, although the two rows name the same call
  // id.
  EXPECT_EQ(onlyTool(result.data).output, std::nullopt);
  // The unmatched output is kept in the carry and not dropped.
  EXPECT_EQ(result.carry.pendingOutputs.size(), 1u);
}

// --- Command ends ---

TEST(CodexRolloutCommandEnds, output_row_and_end_event_in_either_order) {
  const std::string call = functionCall("c1", "exec_command", R"({"cmd":"make"})");
  // The fields are raw JSON members placed after a comma, so at least one is needed for a valid
  // row.
  const auto end = [](std::string_view fields) {
    return event(R"({"type":"exec_command_end","call_id":"c1",)" + std::string(fields) + "}");
  };
  struct Case {
    std::string label;
    std::vector<std::string> rows;
    ToolStatus status;
    std::optional<std::int64_t> exitCode;
    // Optional here, unlike in the table of outputs, because a call that met neither an output row
    // nor a matching end event must have no output at all.
    std::optional<std::string> output;
  };
  // An output row outranks the end event. After a non-empty output, the event's code 1 is ignored
  // and 0 stays; after an empty one, the event fills in the text. In the other order, the event
  // first sets "agg", code 3 and error, then the row "plain" replaces text and status but names no
  // code, so 3 remains beside success. A fractional code is cut toward zero: 2.9 gives 2, hence
  // error. An event without a code still sets the text but leaves the card running.
  const std::vector<Case> cases = {
      {"end after the output keeps what the output set",
       {call, callOutput("c1", "Process exited with code 0\nOutput:\nfrom output"),
        end(R"("aggregated_output":"agg","exit_code":1)")},
       ToolStatus::success, 0, "from output"},
      {"end after an empty output fills it in",
       {call, callOutput("c1", "Exit code: 0"), end(R"("aggregated_output":"agg","exit_code":0)")},
       ToolStatus::success, 0, "agg"},
      {"end before the output sets all, the output overwrites text and status",
       {call, end(R"("aggregated_output":"agg","exit_code":3)"), callOutput("c1", "plain")}, ToolStatus::success, 3,
       "plain"},
      {"end before an output that names an exit code",
       {call, end(R"("aggregated_output":"agg","exit_code":3)"), callOutput("c1", "Exit code: 0\nOutput:\nok")},
       ToolStatus::success, 0, "ok"},
      {"end alone", {call, end(R"("aggregated_output":"agg","exit_code":2.9)")}, ToolStatus::error, 2, "agg"},
      {"stdout when the aggregate is empty", {call, end(R"("aggregated_output":"","stdout":"out","exit_code":0)")},
       ToolStatus::success, 0, "out"},
      {"end without an exit code leaves the call running", {call, end(R"("stdout":"out")")}, ToolStatus::running,
       std::nullopt, "out"},
      {"end for an unknown call", {call, event(R"({"type":"exec_command_end","call_id":"zz","exit_code":1})")},
       ToolStatus::running, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The parse result is a temporary that dies with this statement; the checks below work on the
    // copy from onlyTool.
    const ToolCallBlock& tool = onlyTool(parseCodexRollout(rollout(c.rows), false));
    EXPECT_EQ(tool.status, c.status);
    EXPECT_EQ(tool.exitCode, c.exitCode);
    EXPECT_EQ(tool.output, c.output);
  }
}

// The call ids match, but read_file makes a card of kind other. The event must leave status,
// output and exit code alone, since a command result has no place on such a card.
TEST(CodexRolloutCommandEnds, only_shell_cards_take_them) {
  const ToolCallBlock& tool = onlyTool(parseCodexRollout(
      rollout({functionCall("c1", "read_file", "{}"),
               event(R"({"type":"exec_command_end","call_id":"c1","stdout":"x","exit_code":1})")}),
      false));
  EXPECT_EQ(tool.status, ToolStatus::running);
  EXPECT_EQ(tool.output, std::nullopt);
  EXPECT_EQ(tool.exitCode, std::nullopt);
}

// --- MCP ends ---

TEST(CodexRolloutMcpEnds, result_and_invocation_update_the_card) {
  struct Case {
    std::string label;
    // The payload of the end event alone; the loop wraps it into a row.
    std::string end;
    std::string head;
    std::string fields;
  };
  // Before its end event the card is titled "fs: read", so the cases can tell a title taken from
  // the invocation from one left as it was.
  const std::string call = functionCall("m1", "mcp__fs__read", "{}");
  // A result sets the summary and leaves the status at running. An object is stored as its JSON
  // text, a string as it is, and text over 500 characters is cut. The title changes just when
  // server and tool are both non-empty, so the empty tool name keeps "fs: read". A null result
  // makes the parser skip the event as a whole: even the complete invocation with s and t does not
  // reach the title.
  const std::vector<Case> cases = {
      {"object result and invocation",
       R"({"type":"mcp_tool_call_end","call_id":"m1","invocation":{"server":"files","tool":"read_text"},"result":{"Ok":{"content":[]}}})",
       "mcp__fs__read mcp running: files: read_text", R"(inputSummary={} | resultSummary={"Ok":{"content":[]}})"},
      {"string result, incomplete invocation",
       R"({"type":"mcp_tool_call_end","call_id":"m1","invocation":{"server":"files","tool":""},"result":"text"})",
       "mcp__fs__read mcp running: fs: read", "inputSummary={} | resultSummary=text"},
      {"long result is cut", R"({"type":"mcp_tool_call_end","call_id":"m1","result":")" + std::string(600, 'r') + "\"}",
       "mcp__fs__read mcp running: fs: read", "inputSummary={} | resultSummary=" + std::string(500, 'r') + "…"},
      {"null result is ignored",
       R"({"type":"mcp_tool_call_end","call_id":"m1","invocation":{"server":"s","tool":"t"},"result":null})",
       "mcp__fs__read mcp running: fs: read", "inputSummary={}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolCallBlock& tool = onlyTool(parseCodexRollout(rollout({call, event(c.end)}), false));
    EXPECT_EQ(headOf(tool), c.head);
    EXPECT_EQ(fieldsOf(tool), c.fields);
  }
}

// The name lookup has no server part, so the call alone gives no MCP card. The end event supplies
// kind, title and result, while the tool name in front stays that of the call.
TEST(CodexRolloutMcpEnds, turn_any_card_into_an_mcp_card) {
  const ToolCallBlock& tool = onlyTool(parseCodexRollout(
      rollout({functionCall("m1", "lookup", "{}"),
               event(R"({"type":"mcp_tool_call_end","call_id":"m1","invocation":{"server":"kb","tool":"find"},"result":"hit"})")}),
      false));
  EXPECT_EQ(headOf(tool), "lookup mcp running: kb: find");
}

// --- Patch apply ends ---

// A code-mode patch of one file, made in turn `turnId`.
std::string scriptPatch(std::string_view callId, std::string_view file, std::string_view turnId) {
  // The \n pairs sit in raw strings, so they are script escapes of two characters each; jsonString
  // then escapes the backslashes for the row. The turn id goes into a metadata object beside the
  // input, which is where the parser looks for it.
  const std::string script = R"(tools.apply_patch("*** Begin Patch\n*** Update File: )" + std::string(file) + R"(\n"))";
  return item(R"({"type":"custom_tool_call","call_id":")" + std::string(callId) + R"(","name":"exec","input":)" +
              jsonString(script) + R"(,"internal_chat_message_metadata_passthrough":{"turn_id":")" +
              std::string(turnId) + R"("}})");
}

// The pairing is a run of JSON members that ends in a comma, such as "call_id":"e2", or an empty
// string for an event that names neither call nor turn. The file name and diff just make it
// visible which card took the event.
std::string patchEnd(std::string_view pairing, bool success, std::string_view file) {
  return event(R"({"type":"patch_apply_end",)" + std::string(pairing) + R"("success":)" + (success ? "true" : "false") +
               R"(,"changes":{")" + std::string(file) + R"(":{"type":"update","unified_diff":"@@ -1 +1 @@"}}})");
}

// One diff text is built from several files. Each change that is an object gets a header line with
// its path and type, followed by its diff if there is one.
TEST(CodexRolloutPatchEnds, diff_lines_follow_the_changes) {
  const ToolCallBlock& tool = onlyTool(parseCodexRollout(
      rollout({customCall("p1", "apply_patch", "*** Begin Patch\n*** Update File: src/a.ts\n*** Add File: new.md\n"),
               event(R"({"type":"patch_apply_end","call_id":"p1","success":true,"changes":{)"
                     R"("src/a.ts":{"type":"update","unified_diff":"@@ -1 +1 @@\n-a\n+b"},)"
                     R"("new.md":{"type":"add","unified_diff":""},"gone.md":{"unified_diff":"-x"},"bad":7}})")}),
      false));
  EXPECT_EQ(tool.status, ToolStatus::success);
  // The files keep the order of the row, not that of sorted names. An empty diff leaves the bare
  // header of new.md, the missing type of gone.md reads as update, and the entry "bad" is skipped
  // because its value is a number. Sections are joined by one line end.
  EXPECT_EQ(tool.diffUnified, "--- src/a.ts (update)\n@@ -1 +1 @@\n-a\n+b\n--- new.md (add)\n--- gone.md (update)\n-x");
}

TEST(CodexRolloutPatchEnds, pairing_by_call_id_turn_or_last_open_edit) {
  struct Case {
    std::string label;
    // Several ends may follow one another, because an edit closed by the first must no longer
    // count as open for the second.
    std::vector<std::string> ends;
    // "status diff" of each card, in order.
    std::vector<std::string> cards;
  };
  // The edits e1 and e3 share turn t1 and e2 belongs to t2. The command comes last on purpose: a
  // search for the latest open edit has to step over it.
  const std::vector<std::string> calls = {scriptPatch("e1", "one.c", "t1"), scriptPatch("e2", "two.c", "t2"),
                                          scriptPatch("e3", "three.c", "t1"),
                                          functionCall("x1", "exec_command", R"({"cmd":"ls"})")};
  // A known call id decides alone, so naming the command x1 changes nothing and no other edit is
  // tried. An unknown call id falls through to the turn. For t1 the first event closes e1, the
  // earliest, and the second then finds e3. A turn without an open edit also ends the search. With
  // neither id, the latest open edit is taken: first e3, then e2. A failed patch turns the card to
  // error but still stores its diff.
  const std::vector<Case> cases = {
      {"call id", {patchEnd(R"("call_id":"e2",)", false, "two.c")},
       {"running -", "error --- two.c (update)\n@@ -1 +1 @@", "running -", "running -"}},
      {"call id of a command is ignored", {patchEnd(R"("call_id":"x1",)", true, "x")},
       {"running -", "running -", "running -", "running -"}},
      {"turn id pairs the earliest open edit of the turn, then the next",
       {patchEnd(R"("call_id":"unknown","turn_id":"t1",)", true, "one.c"),
        patchEnd(R"("turn_id":"t1",)", true, "three.c")},
       {"success --- one.c (update)\n@@ -1 +1 @@", "running -", "success --- three.c (update)\n@@ -1 +1 @@",
        "running -"}},
      {"turn without an open edit", {patchEnd(R"("turn_id":"t9",)", true, "x")},
       {"running -", "running -", "running -", "running -"}},
      {"neither pairs the latest open edit",
       {patchEnd("", true, "three.c"), patchEnd("", true, "two.c")},
       {"running -", "success --- two.c (update)\n@@ -1 +1 @@", "success --- three.c (update)\n@@ -1 +1 @@",
        "running -"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> rows = calls;
    // The ends come after the calls, so the three edits are open when the first end is read.
    rows.insert(rows.end(), c.ends.begin(), c.ends.end());
    std::vector<std::string> cards;
    const auto data = parseCodexRollout(rollout(rows), false);
    for (const auto* tool : toolsOf(data)) {
      // A dash stands for a card without a diff, which shows that no event reached it.
      cards.push_back(std::string(enumName(tool->status)) + " " + tool->diffUnified.value_or("-"));
    }
    EXPECT_EQ(cards, c.cards);
  }
}

TEST(CodexRolloutPatchEnds, patch_tool_form_records_no_turn) {
  // Only the code-mode script form carries its turn; a plain patch call
  // cannot be paired by turn id.
  const auto data = parseCodexRollout(
      rollout({item(R"({"type":"custom_tool_call","call_id":"p1","name":"apply_patch","input":"*** Update File: a.c\n","internal_chat_message_metadata_passthrough":{"turn_id":"t1"}})"),
               patchEnd(R"("turn_id":"t1",)", true, "a.c")}),
      false);
  // The edit is open and is the sole card, yet it stays without a diff: an event that names a turn
  // does not fall back to the latest open edit.
  EXPECT_EQ(onlyTool(data).diffUnified, std::nullopt);
}

// --- Web search ---

TEST(CodexRolloutWebSearch, item_and_end_event_of_one_search_give_one_card) {
  // Item and event share this action and therefore the same label. The item has no call id, so the
  // two can be matched just by label and by how close their rows are.
  const std::string action = R"("action":{"type":"search","query":"gtk4 list view"})";
  const std::string searchItem = item(R"({"type":"web_search_call","status":"completed",)" + action + "}");
  const std::string searchEnd = event(R"({"type":"web_search_end","call_id":"ws_1",)" + action + "}");
  // Takes up a row between two sightings without making a tool card, so it sets the distance.
  const std::string filler = event(R"({"type":"agent_reasoning","text":"…"})");
  struct Case {
    std::string label;
    std::vector<std::string> rows;
    std::size_t cards;
  };
  // A repeat joins the existing card up to two rows away; at three rows it starts a new one. In
  // the last case the sightings are at rows 0, 2 and 4. The third is four rows from the first but
  // two from the second, so it joins only because the parser moves its reference point with each
  // sighting.
  const std::vector<Case> cases = {
      {"next row", {searchItem, searchEnd}, 1},
      {"two rows later", {searchItem, filler, searchEnd}, 1},
      {"three rows later", {searchItem, filler, filler, searchEnd}, 2},
      {"repeats chain from the latest sighting", {searchItem, filler, searchEnd, filler, searchItem}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto data = parseCodexRollout(rollout(c.rows), false);
    const auto tools = toolsOf(data);
    // A fatal check, since front() below needs at least one card.
    ASSERT_EQ(tools.size(), c.cards);
    EXPECT_EQ(headOf(*tools.front()), "web_search webSearch success: gtk4 list view");
    EXPECT_EQ(data.searchEnabled, true);
  }
}

// Tried in turn are the query of the action, its url and a query in the payload itself. An empty
// query counts as missing, which leaves the plain "Web search". These titles are the bare label,
// without the "Web search: " lead that a script's web__run gets.
TEST(CodexRolloutWebSearch, label_from_query_url_or_payload) {
  expectCards({
      {"action url", item(R"({"type":"web_search_call","action":{"type":"open_page","url":"https://gtk.org"}})"),
       "web_search webSearch success: https://gtk.org", ""},
      {"payload query", event(R"({"type":"web_search_end","call_id":"w","query":"glib main loop"})"),
       "web_search webSearch success: glib main loop", ""},
      {"no label", item(R"({"type":"web_search_call","action":{"type":"search","query":""}})"),
       "web_search webSearch success: Web search", ""},
  });
}

TEST(CodexRolloutWebSearch, different_searches_in_a_row_each_get_a_card) {
  // The first three rows are neighbours but differ in query, so nearness alone must not merge
  // them. The last two have the same query and no call id, and they count as one search.
  const auto data = parseCodexRollout(
      rollout({event(R"({"type":"web_search_end","call_id":"a","query":"one"})"),
               event(R"({"type":"web_search_end","call_id":"b","query":"two"})"),
               event(R"({"type":"web_search_end","query":"three"})"),
               event(R"({"type":"web_search_end","query":"three"})")}),
      false);
  std::vector<std::string> titles;
  for (const auto* tool : toolsOf(data)) titles.push_back(tool->title);
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "three"}));
}

// --- Image generation ---

TEST(CodexRolloutImageGeneration, call_and_end_share_one_card) {
  // The item names the image in its id and the event names it in call_id. Both must lead to the
  // same card, whichever field holds the value.
  const auto data = parseCodexRollout(
      rollout({item(R"({"type":"image_generation_call","id":"ig_1","status":"generating"})"),
               event(R"({"type":"image_generation_end","call_id":"ig_1","saved_path":"/tmp/cat.png","revised_prompt":"a cat"})")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(tool.id, "ig_1");
  // The event has no status; the saved path is what moves the card from running to success and
  // marks it as an image.
  EXPECT_EQ(headOf(tool), "image_generation attachment success: image_generation");
  EXPECT_EQ(fieldsOf(tool), "filePath=/tmp/cat.png | inputSummary=a cat | image");
}

TEST(CodexRolloutImageGeneration, status_follows_the_image_or_the_report) {
  // Over the 500 characters kept of a prompt, so the summary ends in "…".
  const std::string longPrompt(600, 'p');
  // A report of completed is enough for success, but without a saved file the card is not marked
  // as an image. A saved path is enough as well, even if no call row came before the event.
  expectCards({
      {"still generating", item(R"({"type":"image_generation_call","id":"ig","status":"generating"})"),
       "image_generation attachment running: image_generation", ""},
      {"completed without a saved file",
       item(R"({"type":"image_generation_call","id":"ig","status":"completed","revised_prompt":")" + longPrompt + "\"}"),
       "image_generation attachment success: image_generation", "inputSummary=" + std::string(500, 'p') + "…"},
      {"saved file", event(R"({"type":"image_generation_end","call_id":"ig","saved_path":"/i.png"})"),
       "image_generation attachment success: image_generation", "filePath=/i.png | image"},
  });
}

// The first row has both ids, and call_9 must win over item_9. The second row has just an id,
// equal to that call id, so it finds the card and completes it; with item_9 as the key there would
// be two cards.
TEST(CodexRolloutImageGeneration, card_id_is_the_call_id_over_the_item_id) {
  const auto data = parseCodexRollout(
      rollout({item(R"({"type":"image_generation_call","id":"item_9","call_id":"call_9","status":"generating"})"),
               item(R"({"type":"image_generation_call","id":"call_9","status":"completed"})")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(tool.id, "call_9");
  EXPECT_EQ(tool.status, ToolStatus::success);
}

// The rows arrive in reverse. A late report of generating must not take a finished card back to
// running or clear its path.
TEST(CodexRolloutImageGeneration, card_that_has_its_image_stays_an_image) {
  const auto data = parseCodexRollout(
      rollout({event(R"({"type":"image_generation_end","call_id":"ig","saved_path":"/i.png"})"),
               item(R"({"type":"image_generation_call","id":"ig","status":"generating"})")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(tool.status, ToolStatus::success);
  EXPECT_TRUE(tool.isImage);
  EXPECT_EQ(tool.filePath, "/i.png");
}

// --- Tool search ---

TEST(CodexRolloutToolSearch, call_then_output_counts_discovered_tools) {
  // An entry with a list of tools counts by the length of that list, and another entry counts as
  // one, whatever its type. That gives 3 for ns, 1 for single and 1 for the number 5, so 5 in
  // total.
  const auto data = parseCodexRollout(
      rollout({item(R"({"type":"tool_search_call","call_id":"ts1","arguments":{"query":"calendar"}})"),
               item(R"({"type":"tool_search_output","call_id":"ts1","tools":[{"name":"ns","tools":[{},{},{}]},{"name":"single"},5]})")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(headOf(tool), "tool_search other success: Tool search: calendar");
  EXPECT_EQ(tool.output, "Discovered 5 tools");
}

// The arguments are a string and not an object, so no query is found and the title ends after its
// colon. The output row names another call id and must not complete this card, even though no
// other search is open.
TEST(CodexRolloutToolSearch, call_without_query_waits_for_its_output) {
  const ToolCallBlock& tool = onlyTool(parseCodexRollout(
      rollout({item(R"({"type":"tool_search_call","call_id":"ts1","arguments":"calendar"})"),
               item(R"({"type":"tool_search_output","call_id":"other","tools":[]})")}),
      false));
  EXPECT_EQ(headOf(tool), "tool_search other running: Tool search: ");
  EXPECT_EQ(tool.output, std::nullopt);
}

// --- Sub-agents ---

std::string spawn(std::string_view callId, std::string_view task) {
  // The task name goes in unescaped, so it must not hold a quote or a backslash.
  return functionCall(callId, "spawn_agent", R"({"task_name":")" + std::string(task) + R"(","message":"go"})");
}

// Linking takes two steps. An activity event finds the card by task name and stores the thread id
// on it; a close event then finds the card by that thread id. Without the first step, the second
// has nothing to match.
TEST(CodexRolloutSubagents, activity_links_by_task_name_and_close_finishes_by_thread) {
  struct Case {
    std::string label;
    std::vector<std::string> events;
    std::string head;
    std::string fields;
  };
  // The task name is the last part of the agent path, trimmed: "/root/ docs_writer" has to match
  // the card of docs_writer in spite of the space.
  const std::string activity =
      event(R"({"type":"sub_agent_activity","agent_thread_id":"th-1","agent_path":"/root/ docs_writer","kind":"started"})");
  // An interrupted activity marks the card done but leaves it at success. On a close, a completed
  // text becomes the result summary and keeps success; an error sets the error status and is
  // preferred over failed, and a null error gives way to failed. A plain status such as "shutdown"
  // marks the card done without a summary. The last case has no activity first, so thread th-1 is
  // unknown and the card stays as it was.
  const std::vector<Case> cases = {
      {"activity links the thread", {activity}, "spawn_agent subagent success: docs_writer",
       "subtitle=async | inputSummary=docs_writer | agentId=th-1 | agentType=codex"},
      {"interrupted activity marks it done",
       {activity, event(R"({"type":"sub_agent_activity","agent_thread_id":"th-1","agent_path":"docs_writer","kind":"interrupted"})")},
       "spawn_agent subagent success: docs_writer",
       "subtitle=async | inputSummary=docs_writer | agentId=th-1 | agentType=codex | done"},
      {"activity of another task", {event(R"({"type":"sub_agent_activity","agent_thread_id":"th-1","agent_path":"/root/other"})")},
       "spawn_agent subagent success: docs_writer", "subtitle=async | inputSummary=docs_writer | agentType=codex"},
      {"close with a completion",
       {activity, event(R"({"type":"collab_close_end","receiver_thread_id":"th-1","status":{"completed":"wrote 3 pages"}})")},
       "spawn_agent subagent success: docs_writer",
       "subtitle=async | inputSummary=docs_writer | resultSummary=wrote 3 pages | agentId=th-1 | agentType=codex | done"},
      {"close with an error",
       {activity, event(R"({"type":"collab_close_end","receiver_thread_id":"th-1","status":{"error":"model overloaded","failed":"x"}})")},
       "spawn_agent subagent error: docs_writer",
       "subtitle=async | inputSummary=docs_writer | resultSummary=model overloaded | agentId=th-1 | agentType=codex | done"},
      {"close with a failure and a null error",
       {activity, event(R"({"type":"collab_close_end","receiver_thread_id":"th-1","status":{"error":null,"failed":"gave up"}})")},
       "spawn_agent subagent error: docs_writer",
       "subtitle=async | inputSummary=docs_writer | resultSummary=gave up | agentId=th-1 | agentType=codex | done"},
      {"close with a plain status",
       {activity, event(R"({"type":"collab_close_end","receiver_thread_id":"th-1","status":"shutdown"})")},
       "spawn_agent subagent success: docs_writer",
       "subtitle=async | inputSummary=docs_writer | agentId=th-1 | agentType=codex | done"},
      {"close of an unknown thread", {event(R"({"type":"collab_close_end","receiver_thread_id":"th-1"})")},
       "spawn_agent subagent success: docs_writer", "subtitle=async | inputSummary=docs_writer | agentType=codex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The spawn row must come first, so that the events find a card to match.
    std::vector<std::string> rows = {spawn("c1", "docs_writer")};
    rows.insert(rows.end(), c.events.begin(), c.events.end());
    const ToolCallBlock& tool = onlyTool(parseCodexRollout(rollout(rows), false));
    EXPECT_EQ(headOf(tool), c.head);
    EXPECT_EQ(fieldsOf(tool), c.fields);
  }
}

// The call is an ordinary read_docs, found by its call id. The spawn end turns it into a sub-agent
// card, takes nickname and role for title and agent type, and stores thread th-7, through which
// the close then finds it.
TEST(CodexRolloutSubagents, spawn_end_names_the_agent_and_links_its_thread) {
  const auto data = parseCodexRollout(
      rollout({functionCall("c1", "read_docs", "{}"),
               event(R"({"type":"collab_agent_spawn_end","call_id":"c1","new_thread_id":"th-7","new_agent_nickname":"Ada","new_agent_role":"explorer"})"),
               event(R"({"type":"collab_close_end","receiver_thread_id":"th-7","status":{"completed":"ok"}})")}),
      false);
  const ToolCallBlock& tool = onlyTool(data);
  EXPECT_EQ(headOf(tool), "read_docs subagent success: Ada");
  // The "subtitle=async" part is missing because it comes with a spawn_agent call and not with the
  // spawn end.
  EXPECT_EQ(fieldsOf(tool), "inputSummary={} | resultSummary=ok | agentId=th-7 | agentType=explorer | done");
}

TEST(CodexRolloutSubagents, spawn_end_without_thread_changes_nothing) {
  const auto data = parseCodexRollout(
      rollout({spawn("c1", "t"),
               event(R"({"type":"collab_agent_spawn_end","call_id":"c1","new_thread_id":"","new_agent_nickname":"Ada"})")}),
      false);
  // An empty thread id makes the parser ignore the event as a whole, so the nickname does not
  // replace the task name either.
  EXPECT_EQ(onlyTool(data).title, "t");
}

// A spawn_agent card shows success from the start, so its status does not tell whether the agent
// still works. The two parses differ just in the close event, and that alone must bring the count
// from 1 to 0; it needs no status for this.
TEST(CodexRolloutSubagents, running_until_closed) {
  const std::string spawnEnd =
      event(R"({"type":"collab_agent_spawn_end","call_id":"c1","new_thread_id":"th-1","new_agent_nickname":"Ada"})");
  const auto open = parseCodexRollout(rollout({spawn("c1", "t"), spawnEnd}), false);
  EXPECT_EQ(open.runningSubagentCount, 1);
  const auto closed = parseCodexRollout(
      rollout({spawn("c1", "t"), spawnEnd, event(R"({"type":"collab_close_end","receiver_thread_id":"th-1"})")}),
      false);
  EXPECT_EQ(closed.runningSubagentCount, 0);
}

// --- Memory citations ---

struct CitationCase {
  std::string label;
  std::string text;
  // The reply as a reader sees it, without the citation block.
  std::string visible;
  // Unset when nothing valid was cited, even if the text held a citation block that had to be
  // hidden.
  std::optional<MemoryCitation> citation;
};

TEST(CodexMemoryCitations, extracted_from_the_end_of_a_reply) {
  const std::vector<CitationCase> cases = {
      {"no citation", "Plain reply.  ", "Plain reply.  ", std::nullopt},
      {"entries and rollout ids",
       "Done.\n\n<oai-mem-citation>\n<citation_entries>\nnotes/build.md:12-14 | note=[build flags]\n"
       "  MEMORY.md:3  \nnot an entry\n\n</citation_entries>\n<rollout_ids>\n r-1 \n\nr-2\n</rollout_ids>\n"
       "</oai-mem-citation>\nignored tail",
       "Done.",
       MemoryCitation{{{"notes/build.md", 12, 14, "build flags"}, {"MEMORY.md", 3, std::nullopt, std::nullopt}},
                      {"r-1", "r-2"}}},
      {"CRLF lines, blank note and spaces in the path",
       "A<oai-mem-citation><citation_entries>\r\nmy notes/a b.md:7 |note=[  ]\r\nc.md:1-2\rd.md:9</citation_entries>",
       "A",
       MemoryCitation{{{"my notes/a b.md", 7, std::nullopt, std::nullopt},
                       {"c.md", 1, 2, std::nullopt},
                       {"d.md", 9, std::nullopt, std::nullopt}},
                      {}}},
      {"entries after the closing tag do not count",
       "Hi <oai-mem-citation>nothing</oai-mem-citation><citation_entries>\na.md:1\n</citation_entries>", "Hi",
       std::nullopt},
      {"no valid entry still hides the block",
       "Reply\n<oai-mem-citation><citation_entries>\nno line numbers\n</citation_entries><rollout_ids>r</rollout_ids>"
       "</oai-mem-citation>",
       "Reply", std::nullopt},
      {"entries without a closing entries tag", "R<oai-mem-citation><citation_entries>\na.md:1\n", "R", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [citation, visible] = extractMemoryCitation(c.text);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(citation, c.citation);
  }
}

// Null stands for no reply as well as for more than one, so callers check it before use. The
// pointer leads into the data, which must stay alive meanwhile.
const AssistantTextBlock* onlyReply(const ChatSessionData& data) {
  const AssistantTextBlock* reply = nullptr;
  for (const auto& block : *data.blocks) {
    if (const auto* found = block->as<AssistantTextBlock>()) {
      if (reply) return nullptr;
      reply = found;
    }
  }
  return reply;
}

TEST(CodexMemoryCitations, reply_event_carries_its_citation) {
  struct Case {
    std::string label;
    // Raw JSON for the citation field, so that a case can pass something that is not an object.
    std::string citationJson;
    std::optional<MemoryCitation> citation;
  };
  // Fields of the wrong type are dropped one by one. The line end 5.7 is cut to 5, and the string
  // "4" leaves the line unset but keeps its entry. Entries with an empty path, the bare 7 and the
  // rollout id 2 are skipped. Unlike the form inside the text, rollout ids alone make a citation
  // here. If nothing remains, the field stays unset and the reply is kept.
  const std::vector<Case> cases = {
      {"entries and rollout ids",
       R"({"entries":[{"path":"notes.md","lineStart":3,"lineEnd":5.7,"note":"why"},{"path":""},{"path":"b.md","lineStart":"4"},7],"rolloutIds":["r1",2]})",
       MemoryCitation{{{"notes.md", 3, 5, "why"}, {"b.md", std::nullopt, std::nullopt, std::nullopt}}, {"r1"}}},
      {"rollout ids only", R"({"rolloutIds":["r1"]})", MemoryCitation{{}, {"r1"}}},
      {"nothing cited", R"({"entries":[],"rolloutIds":null})", std::nullopt},
      {"not an object", R"("notes.md:3")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto data = parseCodexRollout(
        event(R"({"type":"agent_message","message":"Answer","memory_citation":)" + c.citationJson + "}") + "\n", false);
    const auto* reply = onlyReply(data);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text, "Answer");
    EXPECT_EQ(reply->memoryCitation, c.citation);
  }
}

// A string in place of the id list costs the whole reply, although the entry beside it is valid; a
// null list, by contrast, counts as empty. The second row shows that the parser goes on after the
// dropped one.
TEST(CodexMemoryCitations, rollout_ids_that_are_not_a_list_drop_the_reply) {
  const auto data = parseCodexRollout(
      rollout({event(R"({"type":"agent_message","message":"Lost","memory_citation":{"entries":[{"path":"a.md"}],"rolloutIds":"r1"}})"),
               event(R"({"type":"agent_message","message":"Kept"})")}),
      false);
  ASSERT_EQ(data.blocks->size(), 1u);
  const auto* reply = onlyReply(data);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text, "Kept");
}

// The event's own citation has a rollout id field that would drop the reply if it were read. That
// the reply survives shows that a citation found in the text keeps the event's from being looked
// at.
TEST(CodexMemoryCitations, citation_in_the_text_wins_over_the_event) {
  const auto data = parseCodexRollout(
      event(R"({"type":"agent_message","message":"See notes.\n<oai-mem-citation><citation_entries>\nn.md:2\n</citation_entries></oai-mem-citation>","memory_citation":{"rolloutIds":"not a list"}})") +
          "\n",
      false);
  const auto* reply = onlyReply(data);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text, "See notes.");
  EXPECT_EQ(reply->memoryCitation, (MemoryCitation{{{"n.md", 2, std::nullopt, std::nullopt}}, {}}));
}

// --- A recorded-style story ---

TEST(CodexRolloutToolsStory, subagent_and_patch_fixture) {
  // The path is built from the tests directory, so the test does not depend on where it is run
  // from.
  std::ifstream file(VESSA_TESTS_DIR + "/domain/chat/fixtures/codex_subagents.jsonl");
  // Stops here when the file cannot be opened, since an empty text would fail later with a
  // misleading list difference.
  ASSERT_TRUE(file) << "fixture missing";
  std::stringstream text;
  text << file.rdbuf();
  const auto data = parseCodexRollout(text.str(), false);
  std::vector<std::string> cards;
  for (const auto* tool : toolsOf(data)) cards.push_back(headOf(*tool) + " {" + fieldsOf(*tool) + "}");
  // Cards in the order of their calls, other blocks left out. The agent's title comes from its
  // nickname and not from the task name in inputSummary. The grep printed "0" but exited with 1,
  // so its card is an error. The patch output stays JSON text, and its inner exit_code is not
  // taken as the card's exit code. The second file in the diff has no diff text and shows as a
  // bare header.
  const std::vector<std::string> expected = {
      R"(spawn_agent subagent success: Ravi {subtitle=async)"
      R"( | output={"agent_id": "019e2a7c-5d1e-7f40-a6b3-90c1d2e3f405", "nickname": "Ravi"})"
      R"( | inputSummary=audit_imports | resultSummary=No cycles among 41 modules.)"
      R"( | agentId=019e2a7c-5d1e-7f40-a6b3-90c1d2e3f405 | agentType=explorer | done})",
      "exec_command shell error: grep -c \"#include\" app/core/task.h {command=grep -c \"#include\" app/core/task.h"
      " | output=0\n | exitCode=1}",
      R"(apply_patch fileEdit success: task.cpp +1 {)"
      R"(output={"output": "Success. Updated the following files:\nM app/core/task.cpp\nM app/core/task.h\n",)"
      R"( "metadata": {"exit_code": 0, "duration_seconds": 0.4}})"
      " | diff=--- app/core/task.cpp (update)\n@@ -10 +10 @@\n-  return;\n+  co_return;\n--- app/core/task.h (update)"
      " | filePath=app/core/task.cpp}",
  };
  EXPECT_EQ(cards, expected);
  // The agent was closed within the fixture, so none may be left running.
  EXPECT_EQ(data.runningSubagentCount, 0);
  const auto* reply = onlyReply(data);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text, "Imports are clean; the task fix is in.");
  // Fatal, because the next line dereferences the citation.
  ASSERT_TRUE(reply->memoryCitation);
  EXPECT_EQ(reply->memoryCitation->rolloutIds, (std::vector<std::string>{"019e2a11-0000-7000-8000-000000000001"}));
}

}  // namespace
}  // namespace vessa
