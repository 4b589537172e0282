/*
 * Builds small transcripts as text, one JSON entry per line, runs them through the parser and
 * compares the tool cards that come out. An assistant entry carries a call, a later user entry
 * carries its result, and a queue entry carries a task notification; the call id ties them
 * together, or a task or agent id that the result revealed. A test joins these lines in transcript
 * order, parses the whole text and looks the card up by id. Tests share constants and builders but
 * no mutable state, so a "before and after" check parses the shorter and the longer text
 * separately. Expected cards start from the defaults of a running call and get just the fields
 * that should differ.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/claude/claude_transcript_parser.h"

namespace vessa {

// Failure messages name every field that differs from a fresh card.
void PrintTo(const ToolCallBlock& block, std::ostream* os) {
  *os << "{id=" << block.id << " tool=" << block.toolName << " kind=" << enumName(block.kind)
      << " status=" << enumName(block.status) << " title=\"" << block.title << '"';
  // Prints an optional field only when it holds a value. A set but empty string still shows up, as
  // output="", which keeps it apart from an unset one; several tests depend on that difference.
  const auto text = [os](const char* name, const auto& value) {
    if (value) *os << ' ' << name << "=\"" << *value << '"';
  };
  text("subtitle", block.subtitle);
  text("command", block.command);
  text("output", block.output);
  text("exitCode", block.exitCode);
  text("diff", block.diffUnified);
  text("filePath", block.filePath);
  text("lineStart", block.lineStart);
  text("lineEnd", block.lineEnd);
  text("todoStatus", block.todoStatus);
  text("inputSummary", block.inputSummary);
  text("resultSummary", block.resultSummary);
  text("outputFile", block.backgroundOutputFile);
  text("agentId", block.agentId);
  text("agentType", block.agentType);
  text("toolUseCount", block.toolUseCount);
  text("tokenCount", block.tokenCount);
  if (block.duration) *os << " duration=" << block.duration->count() << "us";
  if (block.todos) {
    for (const auto& todo : *block.todos) *os << " todo=[" << todo.text << '|' << todo.status << ']';
  }
  // An absent header, answer or option description prints as "-", so an unset value can be told
  // from an empty one in a failure message.
  if (block.questions) {
    for (const auto& question : *block.questions) {
      *os << " question=[" << question.question << '|' << question.header.value_or("-") << '|'
          << question.multiSelect << '|' << question.answer.value_or("-");
      for (const auto& option : question.options) *os << '|' << option.label << ':' << option.description.value_or("-");
      *os << ']';
    }
  }
  *os << (block.isTruncated ? " truncated" : "") << (block.isImage ? " image" : "")
      << (block.isBackground ? " background" : "") << (block.backgroundDone ? " done" : "") << '}';
}

namespace {

// These are the default times of a call and of its result, five seconds apart. The gap lets a test
// show that a card's duration is not worked out from the two timestamps.
constexpr std::string_view kCallTime = "2026-03-01T10:00:00Z";
constexpr std::string_view kResultTime = "2026-03-01T10:00:05Z";

// Joins the parts from left to right. Each part must convert to std::string_view, so literals,
// strings and views work, while numbers have to be turned into text first.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// Escapes just quotes, backslashes and newlines, which is enough for the notification texts built
// here. Other control characters would pass through raw and make the JSON invalid.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Only the backslash is added here; the character itself follows at the end of the loop body,
    // so a quote becomes backslash and quote.
    if (ch == '"' || ch == '\\') out += '\\';
    // A raw newline would end the transcript line in the middle of an entry. The continue keeps it
    // from being appended after its escaped form.
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

// Expected times go through the same local conversion that the parsed cards are compared in. The
// parse result is dereferenced directly, so pass only valid ISO 8601 text.
Instant at(std::string_view iso) { return Instant::parseIso8601(iso)->toLocal(); }

// An assistant entry in /home/dev/app holding one tool call; `input` is JSON.
std::string toolUse(std::string_view id, std::string_view name, std::string_view input,
                    std::string_view time = kCallTime) {
  // One id feeds three places: "t1" gives the entry uuid "call-t1", the message id "msg-t1" and
  // the tool call id "t1" that results refer to. The id and name are inserted unescaped, so they
  // must not contain quotes. The closing newline lets entries be joined with plain +.
  return cat(R"({"type":"assistant","uuid":"call-)", id, R"(","timestamp":")", time,
             R"(","cwd":"/home/dev/app","message":{"id":"msg-)", id,
             R"(","role":"assistant","content":[{"type":"tool_use","id":")", id, R"(","name":")", name,
             R"(","input":)", input, "}]}}\n");
}

// A user entry with the result of call `useId`. `content` and
// `toolUseResult` are JSON; an empty `toolUseResult` leaves the member out.
std::string toolResult(std::string_view useId, std::string_view content, std::string_view toolUseResult = "",
                       bool isError = false, std::string_view time = kResultTime) {
  // The time is part of the uuid, so two results for the same call at different times remain
  // distinct entries. When toolUseResult is empty, both the key and the value add nothing, and the
  // entry closes right after the message.
  return cat(R"({"type":"user","uuid":"result-)", useId, "-", time, R"(","timestamp":")", time,
             R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")", useId,
             R"(","content":)", content, R"(,"is_error":)", isError ? "true" : "false", "}]}",
             toolUseResult.empty() ? "" : R"(,"toolUseResult":)", toolUseResult, "}\n");
}

// A task notification as Claude Code queues it for the agent.
std::string taskNotification(std::string_view tags, std::string_view time) {
  // The tags are wrapped on lines of their own and then encoded as one JSON string, so the
  // newlines between them reach the parser as escapes inside a single transcript line.
  return cat(R"({"type":"queue-operation","operation":"enqueue","timestamp":")", time, R"(","content":)",
             jsonString(cat("<task-notification>\n", tags, "\n</task-notification>")), "}\n");
}

ChatSessionData parse(std::string_view text) { return parseClaudeTranscript(text, false); }

// Returns the first tool card with this id, or null; a block of another type with the same id is
// passed over. The returned pointer shares ownership with the block it was found in, so it stays
// valid even when the parsed data was a temporary, as in toolBlock(parse(call), "q1").
std::shared_ptr<const ToolCallBlock> toolBlock(const ChatSessionData& data, std::string_view id) {
  for (const auto& block : *data.blocks) {
    if (block->id != id) continue;
    if (const auto* tool = block->as<ToolCallBlock>()) return std::shared_ptr<const ToolCallBlock>(block, tool);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Cards from the call alone

struct CardCase {
  // Goes into the transcript as the tool name and is also the tool name expected on the card,
  // unchanged: "bash" in lower case stays "bash".
  const char* name;
  const char* input;
  ToolKind kind;
  // For most tools the title falls back to the tool name when the input offers nothing usable. A
  // shell title turns newlines into spaces and is cut to 60 characters, which is why the long
  // ninja command ends in "ctest --o" while the command field keeps the full text.
  const char* title;
  // Every field beyond the defaults of a running call.
  void (*fields)(ToolCallBlock&) = nullptr;
};

// Rows for one tool show which input wins. TaskOutput takes task_id over bash_id, Workflow takes
// name over the last part of scriptPath, and SendMessage takes name over agentId. Wake-up delays
// drop fractions and use at most two units: 45.9 gives "45s", 90 gives "1m 30s", and 7265 gives
// "2h 1m" with the last 5 seconds dropped. For MCP names the text up to the second double
// underscore is the server; without that separator there is no colon, and each underscore becomes
// a space.
const CardCase kCards[] = {
    {"Bash", R"({"command":"ls -la","description":"List files"})", ToolKind::shell, "List files",
     [](ToolCallBlock& b) { b.command = "ls -la"; }},
    {"Bash", R"({"command":"cd build &&\nninja -j4 all tests benchmarks docs && ctest --output-on-failure"})",
     ToolKind::shell, "cd build && ninja -j4 all tests benchmarks docs && ctest --o",
     [](ToolCallBlock& b) { b.command = "cd build &&\nninja -j4 all tests benchmarks docs && ctest --output-on-failure"; }},
    {"bash", R"({})", ToolKind::shell, "bash"},
    {"PowerShell", R"({"command":"npm run dev","run_in_background":true})", ToolKind::shell, "npm run dev",
     [](ToolCallBlock& b) {
       // With no description the command itself becomes the title. Asking for a background run
       // sets the flag and the subtitle already from the call, before any result arrives.
       b.command = "npm run dev";
       b.isBackground = true;
       b.subtitle = "background";
     }},
    {"Edit", R"({"file_path":"/home/dev/app/src/main.cpp","old_string":"a","new_string":"b"})", ToolKind::fileEdit,
     "src/main.cpp", [](ToolCallBlock& b) { b.filePath = "/home/dev/app/src/main.cpp"; }},
    {"NotebookEdit", R"({"notebook_path":"/home/dev/other/nb.ipynb"})", ToolKind::fileEdit,
     "/home/dev/other/nb.ipynb", [](ToolCallBlock& b) { b.filePath = "/home/dev/other/nb.ipynb"; }},
    // A sibling directory that shares the prefix as text is cut all the same.
    {"Write", R"({"file_path":"/home/dev/app2/notes.md","content":"one\ntwo\n"})", ToolKind::fileEdit,
     "2/notes.md",
     [](ToolCallBlock& b) {
       b.filePath = "/home/dev/app2/notes.md";
       // The content is split at newlines and each piece gets a plus. "one\ntwo\n" has three
       // pieces, the last one empty, so the diff ends in a bare "+". Empty content, as in the next
       // row, leaves the diff unset.
       b.diffUnified = "+one\n+two\n+";
     }},
    {"Write", R"({"file_path":"/home/dev/app/empty.txt","content":""})", ToolKind::fileEdit, "empty.txt",
     [](ToolCallBlock& b) { b.filePath = "/home/dev/app/empty.txt"; }},
    {"MultiEdit", R"({"edits":[]})", ToolKind::fileEdit, "MultiEdit"},
    {"BashOutput", R"({"bash_id":"b12"})", ToolKind::shell, "Task #b12 output"},
    {"TaskOutput", R"({"task_id":"t7","bash_id":"b12"})", ToolKind::shell, "Task #t7 output"},
    {"TaskOutput", R"({})", ToolKind::shell, "Background output"},
    {"KillShell", R"({"shell_id":"b12"})", ToolKind::shell, "Kill background task"},
    {"KillBash", R"({})", ToolKind::shell, "Kill background task"},
    {"Monitor", R"({"command":"tail -f\nlog.txt"})", ToolKind::shell, "tail -f log.txt",
     [](ToolCallBlock& b) {
       // The field keeps the newline that the title replaces with a space. The subtitle does not
       // depend on the command, as the row without one shows.
       b.command = "tail -f\nlog.txt";
       b.subtitle = "monitor";
     }},
    {"Monitor", R"({})", ToolKind::shell, "Monitor", [](ToolCallBlock& b) { b.subtitle = "monitor"; }},
    {"EnterWorktree", R"({"name":"x"})", ToolKind::shell, "Enter worktree"},
    {"ExitWorktree", R"({})", ToolKind::shell, "Exit worktree"},
    {"Read", R"({"file_path":"/home/dev/app/src/main.cpp","offset":10,"limit":5})", ToolKind::fileRead,
     "src/main.cpp:10",
     [](ToolCallBlock& b) {
       b.filePath = "/home/dev/app/src/main.cpp";
       b.lineStart = 10;
       // The last line is offset + limit - 1, so 10 + 5 - 1 = 14. An offset of 0, as in the next
       // row, sets neither line and adds no suffix to the title, even though a limit is given.
       b.lineEnd = 14;
     }},
    {"Read", R"({"file_path":"/etc/hosts","offset":0,"limit":5})", ToolKind::fileRead, "/etc/hosts",
     [](ToolCallBlock& b) { b.filePath = "/etc/hosts"; }},
    {"NotebookRead", R"({"notebook_path":"/home/dev/app/a.ipynb","offset":3})", ToolKind::fileRead, "a.ipynb:3",
     [](ToolCallBlock& b) {
       b.filePath = "/home/dev/app/a.ipynb";
       // An offset without a limit gives a start but no end, and the title still gets its ":3".
       b.lineStart = 3;
     }},
    {"Glob", R"({"pattern":"**/*.cpp"})", ToolKind::fileSearch, "**/*.cpp"},
    {"Grep", R"({"path":"src"})", ToolKind::fileSearch, "Grep"},
    {"LS", R"({"path":"/home/dev/app/src"})", ToolKind::fileSearch, "/home/dev/app/src"},
    {"ToolSearch", R"({"query":"notebook"})", ToolKind::fileSearch, "notebook"},
    {"LSP", R"({"action":"hover","path":"/home/dev/app/src/a.cpp"})", ToolKind::fileSearch, "hover src/a.cpp"},
    {"LSP", R"({"path":"/home/dev/app/src/a.cpp"})", ToolKind::fileSearch, "src/a.cpp"},
    {"LSP", R"({})", ToolKind::fileSearch, "LSP"},
    {"TodoWrite",
     R"({"todos":[{"content":"Write tests","status":"in_progress"},{"activeForm":"Reviewing"},{"content":""},7]})",
     ToolKind::todo, "2 todos",
     [](ToolCallBlock& b) { b.todos = std::vector<TodoItem>{{"Write tests", "in_progress"}, {"Reviewing", "pending"}}; }},
    {"TodoWrite", R"({"todos":[]})", ToolKind::todo, "TodoWrite"},
    {"TaskCreate", R"({"subject":"Fix login","description":"The form\nloses focus"})", ToolKind::todo, "Fix login",
     [](ToolCallBlock& b) { b.inputSummary = "The form\nloses focus"; }},
    {"TaskCreate", R"({"description":"  \nThe form loses focus\nafter a failed attempt"})", ToolKind::todo,
     "The form loses focus",
     [](ToolCallBlock& b) { b.inputSummary = "  \nThe form loses focus\nafter a failed attempt"; }},
    {"TaskCreate", R"({"description":"   "})", ToolKind::todo, "TaskCreate"},
    {"TaskUpdate", R"({"taskId":"3","status":"completed"})", ToolKind::todo, "Task #3 → completed",
     [](ToolCallBlock& b) { b.todoStatus = "completed"; }},
    {"TaskUpdate", R"({"task_id":"4","status":""})", ToolKind::todo, "Task #4"},
    {"TaskUpdate", R"({})", ToolKind::todo, "TaskUpdate"},
    {"TaskList", R"({})", ToolKind::todo, "Task list"},
    {"TaskGet", R"({"task_id":"5"})", ToolKind::todo, "Task #5"},
    {"TaskGet", R"({})", ToolKind::todo, "TaskGet"},
    {"TaskStop", R"({"taskId":"6"})", ToolKind::todo, "Stop task #6"},
    {"TaskStop", R"({})", ToolKind::todo, "Stop task"},
    {"Workflow", R"({"name":"release","scriptPath":"/w/ship.js"})", ToolKind::subagent, "release",
     [](ToolCallBlock& b) { b.agentType = "workflow"; }},
    {"Workflow", R"({"scriptPath":"/w/flows/ship.js"})", ToolKind::subagent, "ship.js",
     [](ToolCallBlock& b) { b.agentType = "workflow"; }},
    {"Workflow", R"({})", ToolKind::subagent, "Workflow", [](ToolCallBlock& b) { b.agentType = "workflow"; }},
    {"SendMessage", R"({"agentId":"a9","name":"reviewer"})", ToolKind::subagent, "Message reviewer"},
    {"SendMessage", R"({"agentId":"a9"})", ToolKind::subagent, "Message a9"},
    {"SendMessage", R"({})", ToolKind::subagent, "SendMessage"},
    {"Agent", R"({"description":"Audit the parser","subagent_type":"Explore","prompt":"..."})", ToolKind::subagent,
     "Audit the parser", [](ToolCallBlock& b) { b.agentType = "Explore"; }},
    {"Task", R"({"prompt":"..."})", ToolKind::subagent, "Task"},
    {"WebSearch", R"({"query":"simdjson padding"})", ToolKind::webSearch, "simdjson padding"},
    {"WebFetch", R"({"url":"https://example.org/a"})", ToolKind::webFetch, "https://example.org/a"},
    {"WebFetch", R"({"prompt":"x"})", ToolKind::webFetch, "WebFetch"},
    {"ExitPlanMode", R"({"plan":"1. Read\n2. Fix"})", ToolKind::plan, "Plan",
     [](ToolCallBlock& b) { b.resultSummary = "1. Read\n2. Fix"; }},
    {"EnterPlanMode", R"({})", ToolKind::plan, "Plan mode"},
    {"Skill", R"({"skill":"review","args":"--strict"})", ToolKind::skill, "/review --strict"},
    {"Skill", R"({"skill":"review","args":""})", ToolKind::skill, "/review"},
    {"Skill", R"({"args":"x"})", ToolKind::skill, "Skill"},
    {"SlashCommand", R"({"command":"/compact"})", ToolKind::skill, "/compact"},
    {"SendUserFile", R"({"files":["/home/dev/app/out/a.png","/tmp/b.txt",3],"caption":"Results"})",
     ToolKind::attachment, "out/a.png, /tmp/b.txt", [](ToolCallBlock& b) { b.subtitle = "Results"; }},
    {"SendUserFile", R"({"files":[]})", ToolKind::attachment, "SendUserFile"},
    {"Artifact", R"({"file_path":"/home/dev/app/report.html","description":"Coverage"})", ToolKind::attachment,
     "report.html", [](ToolCallBlock& b) { b.subtitle = "Coverage"; }},
    {"Artifact", R"({})", ToolKind::attachment, "Artifact"},
    {"CronCreate", R"({"when":"0 9 * * 1"})", ToolKind::wakeup, "Cron 0 9 * * 1"},
    {"CronCreate", R"({})", ToolKind::wakeup, "CronCreate"},
    {"CronList", R"({})", ToolKind::wakeup, "Cron jobs"},
    {"CronDelete", R"({"id":"c1"})", ToolKind::wakeup, "Delete cron job"},
    {"ListMcpResourcesTool", R"({})", ToolKind::mcp, "List MCP resources"},
    {"ReadMcpResourceTool", R"({"uri":"file:///a"})", ToolKind::mcp, "file:///a"},
    {"ReadMcpResourceDirTool", R"({})", ToolKind::mcp, "ReadMcpResourceDirTool"},
    {"WaitForMcpServers", R"({})", ToolKind::mcp, "Waiting for MCP servers"},
    {"StructuredOutput", R"({"verdict":"pass","score":0.5})", ToolKind::other, "Structured output",
     [](ToolCallBlock& b) { b.inputSummary = R"({"verdict":"pass","score":0.5})"; }},
    {"ScheduleWakeup", R"({"stop":true,"delaySeconds":30,"reason":"done"})", ToolKind::wakeup, "Stop loop",
     [](ToolCallBlock& b) { b.subtitle = "done"; }},
    {"ScheduleWakeup", R"({"delaySeconds":45.9})", ToolKind::wakeup, "Wake in 45s"},
    {"ScheduleWakeup", R"({"delaySeconds":120})", ToolKind::wakeup, "Wake in 2m"},
    {"ScheduleWakeup", R"({"delaySeconds":90,"reason":"poll CI"})", ToolKind::wakeup, "Wake in 1m 30s",
     [](ToolCallBlock& b) { b.subtitle = "poll CI"; }},
    {"ScheduleWakeup", R"({"delaySeconds":3600})", ToolKind::wakeup, "Wake in 1h"},
    {"ScheduleWakeup", R"({"delaySeconds":7265})", ToolKind::wakeup, "Wake in 2h 1m"},
    {"ScheduleWakeup", R"({"delaySeconds":"soon"})", ToolKind::wakeup, "ScheduleWakeup"},
    {"AskUserQuestion",
     R"({"questions":[{"question":"Which targets?","header":"Targets","multiSelect":true,)"
     R"("options":[{"label":"linux","description":"Desktop"},{"label":""},{"label":"web"}]},)"
     R"({"question":""},{"question":"Ship now?"}]})",
     ToolKind::question, "Which targets?",
     [](ToolCallBlock& b) {
       // Three questions go in and two come out, because the one with empty text is dropped, as is
       // the option with the empty label. An absent header or description stays unset, multiSelect
       // defaults to false, and the title is the text of the first question. Answers remain unset
       // until a result arrives.
       b.questions = std::vector<QuestionItem>{
           {"Which targets?", "Targets", {{"linux", "Desktop"}, {"web", std::nullopt}}, true, std::nullopt},
           {"Ship now?", std::nullopt, {}, false, std::nullopt}};
     }},
    {"AskUserQuestion", R"({"questions":[]})", ToolKind::question, "AskUserQuestion"},
    {"mcp__github__create_issue", R"({"title":"x"})", ToolKind::mcp, "github: create issue"},
    {"mcp__my_server__list__all", R"({})", ToolKind::mcp, "my server: list all"},
    {"mcp__solo_tool", R"({})", ToolKind::mcp, "mcp  solo tool"},
    {"FancyTool", R"({"a":[1,true,null],"b":"x\"y"})", ToolKind::other, "FancyTool",
     [](ToolCallBlock& b) { b.inputSummary = R"({"a":[1,true,null],"b":"x\"y"})"; }},
};

// Compares whole cards, so a field that is set without being listed in the row fails just as a
// wrong value does.
TEST(ClaudeToolCards, each_tool_gets_its_kind_title_and_fields) {
  for (const auto& card : kCards) {
    SCOPED_TRACE(cat(card.name, " ", card.input));
    const auto data = parse(toolUse("t1", card.name, card.input));
    const auto block = toolBlock(data, "t1");
    // Must be an ASSERT, since the block is dereferenced below. A failure here ends the whole
    // test, so the rows after it are not tried.
    ASSERT_NE(block, nullptr);
    ToolCallBlock expected("t1", at(kCallTime), card.name, card.kind, card.title);
    // Rows without a setter expect nothing beyond id, time, name, kind and title, with the status
    // still at running.
    if (card.fields) card.fields(expected);
    EXPECT_EQ(*block, expected);
  }
}

TEST(ClaudeToolCards, a_call_without_id_name_or_input_still_gets_a_card) {
  // The leading newline makes the entry the second line of the text, and blank lines count towards
  // the line number. The text also ends without a newline, so the last line has to be read without
  // one.
  const auto data = parse(cat("\n", R"({"type":"assistant","timestamp":"2026-03-01T10:00:00Z","message":{"content":[)",
                                    R"({"type":"tool_use","input":"not an object"}]}})"));
  const auto block = toolBlock(data, "L2-tool");
  ASSERT_NE(block, nullptr);
  ToolCallBlock expected("L2-tool", at(kCallTime), "unknown", ToolKind::other, "unknown");
  // An input that is not an object is treated as an empty one, so its summary is "{}" and not the
  // original string.
  expected.inputSummary = "{}";
  EXPECT_EQ(*block, expected);
}

// The three reads r1 to r3 share an entry without a cwd and so use /srv/site from the session
// entry. Only r1 lies below it and is shortened. The directory itself, with or without a final
// slash, keeps its full path, because cutting it would leave an empty title.
TEST(ClaudeToolCards, paths_are_relative_to_the_entry_directory_else_the_session_one) {
  const std::string sessionCwd =
      R"({"type":"system","subtype":"informational","content":"","cwd":"/srv/site","timestamp":"2026-03-01T09:00:00Z"})"
      "\n";
  const std::string withoutCwd =
      R"({"type":"assistant","timestamp":"2026-03-01T10:00:00Z","message":{"content":[)"
      R"({"type":"tool_use","id":"r1","name":"Read","input":{"file_path":"/srv/site/index.html"}},)"
      R"({"type":"tool_use","id":"r2","name":"Read","input":{"file_path":"/srv/site"}},)"
      R"({"type":"tool_use","id":"r3","name":"Read","input":{"file_path":"/srv/site/"}}]}})"
      "\n";
  // toolUse writes its own cwd, /home/dev/app, which takes precedence over the session's. That is
  // why r4 keeps its full path although it lies under /srv/site.
  const auto data = parse(sessionCwd + withoutCwd + toolUse("r4", "Read", R"({"file_path":"/srv/site/a.txt"})"));
  const std::pair<const char*, const char*> titles[] = {
      {"r1", "index.html"}, {"r2", "/srv/site"}, {"r3", "/srv/site/"}, {"r4", "/srv/site/a.txt"}};
  for (const auto& [id, title] : titles) {
    const auto block = toolBlock(data, id);
    ASSERT_NE(block, nullptr) << id;
    EXPECT_EQ(block->title, title) << id;
  }
}

// ---------------------------------------------------------------------------
// Results

struct OutputCase {
  std::string label;
  std::string call;  // tool name
  // Raw JSON, either a string or a list of content parts, so a plain text needs its own quotes
  // inside the literal.
  std::string content;
  std::string toolUseResult;
  bool isError;
  ToolStatus status;
  // Unset means the card has no output at all; an empty string means an output was set and is
  // empty. The error row with empty list content expects "", while the successful FancyTool row
  // expects unset.
  std::optional<std::string> output;
  bool isTruncated;
};

// For a successful shell call the structured streams come first, then a result that is a plain
// string, then the message content. For an error the order differs: the content wins when it has
// text, as in the WebSearch row, and a string result is read only when the content is empty.
// Search tools drop their output on success but keep it on error.
TEST(ClaudeToolResults, output_is_chosen_cleaned_and_bounded_per_tool_kind) {
  const std::string x4000(4000, 'x');
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit is 4000 UTF-16 units. With 3998 letters and the emoji the text is 4002 bytes but
  // exactly 4000 units, so it stays whole. With 3999 letters it is 4001 units, and a cut at 4000
  // would fall inside the pair, so the emoji goes entirely and 3999 letters remain.
  const std::vector<OutputCase> cases = {
      {"stdout and stderr joined", "Bash", R"("ignored")", R"({"stdout":"built","stderr":"warning: unused"})", false,
       ToolStatus::success, "built\nwarning: unused", false},
      {"blank stream left out", "Bash", R"("")", R"({"stdout":"  \n","stderr":"failed"})", false, ToolStatus::success,
       "failed", false},
      {"colours stripped", "Bash", R"("")", R"({"stdout":"\u001b[31mred\u001b[0m \u001b[?25lok"})", false,
       ToolStatus::success, "red ok", false},
      {"interrupted is an error", "Bash", R"("")", R"({"stdout":"partial","interrupted":true})", false,
       ToolStatus::error, "partial", false},
      {"string result over content", "Bash", R"("from content")", R"("from result")", false, ToolStatus::success,
       "from result", false},
      {"content without result", "Bash", R"([{"type":"text","text":"listed"}])", "", false, ToolStatus::success,
       "listed", false},
      {"4000 units kept whole", "Bash", R"("")", cat(R"({"stdout":")", x4000, R"("})"), false, ToolStatus::success,
       x4000, false},
      {"4001 units cut to 4000", "Bash", R"("")", cat(R"({"stdout":")", x4000, R"(y"})"), false,
       ToolStatus::success, x4000, true},
      {"units, not bytes", "Bash", R"("")", cat(R"({"stdout":")", x4000.substr(2), emoji, R"("})"), false,
       ToolStatus::success, cat(x4000.substr(2), emoji), false},
      {"a pair is never split", "Bash", R"("")", cat(R"({"stdout":")", x4000.substr(1), emoji, R"("})"), false,
       ToolStatus::success, x4000.substr(1), true},
      {"error with empty content reads a string result", "Read", R"("")", R"("\u001b[1mError: EISDIR\u001b[0m")",
       true, ToolStatus::error, "Error: EISDIR", false},
      {"error with empty list content and no string result", "Grep", R"([])", R"({"stderr":"x"})", true,
       ToolStatus::error, "", false},
      {"error text from content", "WebSearch", R"("<tool_use_error>denied</tool_use_error>")", R"("other")", true,
       ToolStatus::error, "<tool_use_error>denied</tool_use_error>", false},
      {"search results keep no output", "Grep", R"("a.cpp\nb.cpp")", R"({"numFiles":2})", false,
       ToolStatus::success, std::nullopt, false},
      {"mcp string result without object", "mcp__db__query", R"("ignored")", R"("3 rows")", false,
       ToolStatus::success, "3 rows", false},
      {"mcp list result reads content", "mcp__db__query", R"([{"type":"text","text":"3 rows"}])",
       R"([{"type":"text","text":"other"}])", false, ToolStatus::success, "3 rows", false},
      {"skill output from content", "Skill", R"("Loaded")", R"({"success":true})", false, ToolStatus::success,
       "Loaded", false},
      {"empty text leaves no output", "FancyTool", R"("")", R"({"ok":true})", false, ToolStatus::success,
       std::nullopt, false},
  };
  // The same input serves all the tools, although some have no use for a pattern. Titles and other
  // call fields therefore differ by tool, and only the fields that the result decides are
  // compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto data =
        parse(toolUse("t1", c.call, R"({"pattern":"x"})") + toolResult("t1", c.content, c.toolUseResult, c.isError));
    const auto block = toolBlock(data, "t1");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->status, c.status);
    EXPECT_EQ(block->output, c.output);
    EXPECT_EQ(block->isTruncated, c.isTruncated);
  }
}

// Covers the order of the duration sources, with totalDurationMs before durationMs before
// durationSeconds, and the types that each field accepts.
TEST(ClaudeToolResults, timing_and_exit_code_come_from_the_structured_result) {
  struct Case {
    const char* toolUseResult;
    std::optional<ChatDuration> duration;
    std::optional<std::int64_t> exitCode;
  };
  // Fractions of a millisecond are dropped, so 1200.7 gives 1200. A null or a string counts as
  // absent and the next source is tried: null falls through to 40 ms, and "slow" falls through to
  // 1.5 seconds, which is 1500 ms. An exit code must be a whole JSON number, so 2.5 and "1" both
  // leave it unset.
  const Case cases[] = {
      {R"({"totalDurationMs":1200.7,"durationMs":5,"exitCode":2})", std::chrono::milliseconds(1200), 2},
      {R"({"totalDurationMs":null,"durationMs":40,"exitCode":2.5})", std::chrono::milliseconds(40), std::nullopt},
      {R"({"durationMs":"slow","durationSeconds":1.5})", std::chrono::milliseconds(1500), std::nullopt},
      {R"({"exitCode":"1"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolUseResult);
    const auto data = parse(toolUse("t1", "Bash", R"({"command":"make"})") + toolResult("t1", R"("")", c.toolUseResult));
    const auto block = toolBlock(data, "t1");
    ASSERT_NE(block, nullptr);
    // The last case has no timing member and expects no duration, although the call and its result
    // are five seconds apart.
    EXPECT_EQ(block->duration, c.duration);
    EXPECT_EQ(block->exitCode, c.exitCode);
  }
}

TEST(ClaudeToolResults, a_result_for_an_unknown_call_changes_nothing) {
  const std::string call = toolUse("t1", "Bash", R"({"command":"make"})");
  const auto before = parse(call);
  const auto after = parse(call + toolResult("elsewhere", R"("done")", R"({"stdout":"done"})"));
  // The stray result must not create a block of its own, nor be attached to the only open call.
  ASSERT_EQ(after.blocks->size(), before.blocks->size());
  EXPECT_EQ(*toolBlock(after, "t1"), *toolBlock(before, "t1"));
  EXPECT_EQ(toolBlock(after, "t1")->status, ToolStatus::running);
}

TEST(ClaudeToolResults, file_results_fill_diff_line_count_and_image_flag) {
  // Four independent calls share one transcript, each followed by its result, so the test also
  // relies on results being matched by call id.
  const auto data = parse(
      toolUse("e1", "Edit", R"({"file_path":"/home/dev/app/a.cpp"})") +
      toolResult("e1", R"("The file was updated")",
                 R"({"structuredPatch":[{"oldStart":3,"oldLines":2,"newStart":3,"newLines":3,"lines":[" keep","-old","+new","+more"]},)"
                 R"({"oldStart":40,"oldLines":1,"newStart":41,"newLines":0,"lines":["-gone"]}]})") +
      toolUse("e2", "Edit", R"({"file_path":"/home/dev/app/b.cpp"})") +
      toolResult("e2", R"("ok")", R"({"structuredPatch":[]})") +
      toolUse("r1", "Read", R"({"file_path":"/home/dev/app/a.cpp"})") +
      toolResult("r1", R"("     1\tint main() {}")", R"({"type":"text","file":{"numLines":120}})") +
      toolUse("r2", "Read", R"({"file_path":"/home/dev/app/shot.png"})") +
      toolResult("r2", R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}])",
                 R"({"type":"image","file":{"numLines":"n/a"}})"));

  // Each hunk header is built from the four numbers of the patch: old start 3 with 2 lines and new
  // start 3 with 3 lines give "@@ -3,2 +3,3 @@". Hunks are joined by a newline, with none after
  // the last line.
  EXPECT_EQ(toolBlock(data, "e1")->diffUnified, "@@ -3,2 +3,3 @@\n keep\n-old\n+new\n+more\n@@ -40,1 +41,0 @@\n-gone");
  // The confirmation text of an edit is not kept, whether or not the patch has hunks. An empty
  // patch leaves the diff unset instead of setting an empty string.
  EXPECT_EQ(toolBlock(data, "e1")->output, std::nullopt);
  EXPECT_EQ(toolBlock(data, "e2")->diffUnified, std::nullopt);

  const auto text = toolBlock(data, "r1");
  // The line count comes from numLines in the structured result, while the output comes from the
  // message content.
  EXPECT_EQ(text->subtitle, "120 lines");
  EXPECT_EQ(text->output, "     1\tint main() {}");
  EXPECT_FALSE(text->isImage);
  const auto image = toolBlock(data, "r2");
  EXPECT_TRUE(image->isImage);
  // numLines is a string here and is ignored, so no subtitle is made. The encoded image data must
  // not end up in the output either.
  EXPECT_EQ(image->subtitle, std::nullopt);
  EXPECT_EQ(image->output, std::nullopt);
  EXPECT_EQ(image->status, ToolStatus::success);
}

TEST(ClaudeToolResults, todo_results_fill_missing_todos_or_summarise_the_change) {
  const auto data = parse(
      toolUse("w1", "TodoWrite", R"({"todos":[]})") +
      toolResult("w1", R"("Todos have been modified")",
                 R"({"oldTodos":[],"newTodos":[{"content":"Write tests","status":"in_progress"}]})") +
      toolUse("w2", "TodoWrite", R"({"todos":[{"content":"Keep me","status":"pending"}]})") +
      toolResult("w2", R"("Todos have been modified")", R"({"newTodos":[{"content":"Replaced","status":"done"}]})") +
      toolUse("u1", "TaskUpdate", R"({"taskId":"3","status":"completed"})") +
      toolResult("u1", R"("Updated task #3")",
                 R"({"success":true,"updatedFields":["status"],"statusChange":{"from":"pending","to":"completed"}})") +
      toolUse("u2", "TaskUpdate", R"({"taskId":"4"})") +
      toolResult("u2", R"("Updated task #4")", R"({"updatedFields":["subject","description"]})") +
      toolUse("l1", "TaskList", R"({})") + toolResult("l1", R"("#1 [pending] Fix login")", R"({"tasks":[]})"));

  const auto filled = toolBlock(data, "w1");
  EXPECT_EQ(filled->todos, (std::vector<TodoItem>{{"Write tests", "in_progress"}}));
  EXPECT_EQ(filled->output, std::nullopt);
  EXPECT_EQ(filled->title, "TodoWrite");
  EXPECT_EQ(filled->status, ToolStatus::success);
  const auto kept = toolBlock(data, "w2");
  EXPECT_EQ(kept->todos, (std::vector<TodoItem>{{"Keep me", "pending"}}));
  EXPECT_EQ(kept->output, std::nullopt);
  EXPECT_EQ(kept->resultSummary, std::nullopt);
  // The u1 result has both a status change and a list of updated fields, and the status change
  // wins. The u2 result has only the list, which is then written out by name.
  EXPECT_EQ(toolBlock(data, "u1")->resultSummary, "status: pending → completed");
  EXPECT_EQ(toolBlock(data, "u1")->output, std::nullopt);
  EXPECT_EQ(toolBlock(data, "u2")->resultSummary, "updated: subject, description");
  EXPECT_EQ(toolBlock(data, "l1")->output, "#1 [pending] Fix login");
}

TEST(ClaudeToolResults, sub_agent_results_fill_counts_and_summary) {
  // Longer than the 500 characters that a summary keeps, so the cut is visible.
  const std::string report(600, 'r');
  const auto data = parse(
      toolUse("s1", "Agent", R"({"description":"Audit","subagent_type":"Explore"})") +
      toolResult("s1", R"([{"type":"text","text":"ignored"}])",
                 cat(R"({"status":"completed","agentId":"a1","agentType":"Explore","totalToolUseCount":7,)",
                     R"("totalTokens":12345.9,"totalDurationMs":61000,"content":[{"type":"text","text":")", report,
                     R"("}]})")) +
      toolUse("s2", "Task", R"({"description":"Plain"})") + toolResult("s2", R"("Short report")") +
      toolUse("s3", "Agent", R"({"description":"Resume"})") +
      toolResult("s3", R"("Resumed")", R"({"resumedAgentId":"a0"})"));

  // The whole card is compared, which also shows what stays untouched: no output is set, and
  // shortening the summary does not set the truncated flag. The token count drops its fraction,
  // from 12345.9 to 12345, and 61000 ms equals 61 seconds. The report comes from the structured
  // result, not from the "ignored" message content.
  ToolCallBlock expected("s1", at(kCallTime), "Agent", ToolKind::subagent, "Audit");
  expected.status = ToolStatus::success;
  expected.agentId = "a1";
  expected.agentType = "Explore";
  expected.toolUseCount = 7;
  expected.tokenCount = 12345;
  expected.duration = std::chrono::seconds(61);
  expected.resultSummary = report.substr(0, 500);
  EXPECT_EQ(*toolBlock(data, "s1"), expected);
  // Without a structured result the message content becomes the summary; it goes there and not
  // into the output.
  EXPECT_EQ(toolBlock(data, "s2")->resultSummary, "Short report");
  EXPECT_EQ(toolBlock(data, "s2")->output, std::nullopt);
  const auto resumed = toolBlock(data, "s3");
  // A resumed agent id fills the agent id and marks the card as async. The text "Resumed" is only
  // a confirmation, so it is not taken as the agent's report.
  EXPECT_EQ(resumed->agentId, "a0");
  EXPECT_EQ(resumed->subtitle, "async");
  EXPECT_EQ(resumed->resultSummary, std::nullopt);
}

TEST(ClaudeToolResults, question_answers_are_merged_by_question_text) {
  const std::string call = toolUse(
      "q1", "AskUserQuestion",
      R"({"questions":[{"question":"Which targets?","multiSelect":true,"options":[{"label":"linux"},{"label":"web"}]},)"
      R"({"question":"Ship now?","options":[{"label":"yes"}]},{"question":"Notes?"}]})");
  // Answers are keyed by the exact question text. A list answer is joined with ", " after its
  // empty and non-string entries are dropped, so ["linux", "", 7, "web"] becomes "linux, web".
  const auto answered = parse(
      call + toolResult("q1", R"("User answered")",
                        R"({"answers":{"Which targets?":["linux","",7,"web"],"Ship now?":"yes","Notes?":""}})"));
  const auto questions = toolBlock(answered, "q1")->questions;
  ASSERT_TRUE(questions);
  ASSERT_EQ(questions->size(), 3u);
  EXPECT_EQ((*questions)[0].answer, "linux, web");
  EXPECT_EQ((*questions)[1].answer, "yes");
  // An empty answer counts as no answer and stays unset.
  EXPECT_EQ((*questions)[2].answer, std::nullopt);
  // Merging the answers must leave the rest of each question intact, here the two options from the
  // call.
  EXPECT_EQ((*questions)[0].options.size(), 2u);

  // Answers given as a list have no question text to match, so the questions stay exactly as the
  // call made them. The result still completes the call.
  const auto unanswered = parse(call + toolResult("q1", R"("User answered")", R"({"answers":["yes"]})"));
  EXPECT_EQ(toolBlock(unanswered, "q1")->questions, toolBlock(parse(call), "q1")->questions);
  EXPECT_EQ(toolBlock(unanswered, "q1")->status, ToolStatus::success);
}

TEST(ClaudeToolResults, fetch_and_attachment_results) {
  const std::string page(700, 'p');
  const auto data = parse(
      toolUse("f1", "WebFetch", R"({"url":"https://example.org"})") +
      toolResult("f1", R"("ignored")", cat(R"({"code":200,"result":")", page, R"("})")) +
      toolUse("a1", "SendUserFile", R"({"files":["/home/dev/app/doc.pdf","/home/dev/app/shot.png"]})") +
      toolResult("a1", R"("Sent")",
                 R"({"attachments":[{"path":"/home/dev/app/doc.pdf","isImage":false},{"path":"","isImage":true},)"
                 R"({"path":"/home/dev/app/shot.png","isImage":true}]})") +
      toolUse("a2", "Artifact", R"({"file_path":"/home/dev/app/r.html"})") +
      toolResult("a2", R"("Published")", R"({"attachments":[{"path":"/home/dev/app/r.html"}]})"));

  // The fetched page comes from the result member and is cut from 700 to 500 characters. It
  // becomes the summary, and the output stays unset.
  EXPECT_EQ(toolBlock(data, "f1")->resultSummary, page.substr(0, 500));
  EXPECT_EQ(toolBlock(data, "f1")->output, std::nullopt);
  const auto image = toolBlock(data, "a1");
  // The first attachment that is an image and has a path is chosen. The PDF is not an image and
  // the second entry has an empty path, so the third one is used.
  EXPECT_EQ(image->filePath, "/home/dev/app/shot.png");
  EXPECT_TRUE(image->isImage);
  EXPECT_EQ(image->output, std::nullopt);
  const auto other = toolBlock(data, "a2");
  EXPECT_FALSE(other->isImage);
  // This attachment is not marked as an image, so its path is not copied to the card. The message
  // content is then kept as output, which does not happen for the image above.
  EXPECT_EQ(other->filePath, std::nullopt);
  EXPECT_EQ(other->output, "Published");
}

// ---------------------------------------------------------------------------
// Background shells and asynchronous sub-agents

constexpr std::string_view kT0 = "2026-03-01T10:00:00Z";
// Five and nine minutes after kT0, so an interval's end shows which event closed it.
constexpr std::string_view kT1 = "2026-03-01T10:05:00Z";
constexpr std::string_view kT2 = "2026-03-01T10:09:00Z";

// The start of a background shell, which tests extend with later entries. The result only confirms
// the launch: the task id b7x and the output path appear in its text alone, not in a structured
// member.
std::string backgroundShell() {
  return toolUse("bg", "Bash", R"({"command":"npm run dev","run_in_background":true})", kT0) +
         toolResult("bg",
                    R"("Command running in background with ID: b7x. Output is being written to: /tmp/tasks/b7x.output.")",
                    R"({"stdout":"","stderr":""})", false, "2026-03-01T10:00:01Z");
}

TEST(ClaudeBackgroundTasks, a_background_shell_runs_until_its_notification_and_counts_once) {
  const auto started = parse(backgroundShell());
  ToolCallBlock expected("bg", at(kT0), "Bash", ToolKind::shell, "npm run dev");
  expected.command = "npm run dev";
  // The status describes the call, which ended with the launch one second later. Whether the shell
  // itself has ended is shown by backgroundDone.
  expected.status = ToolStatus::success;
  // Both streams are present but blank, which gives an empty output and not an unset one.
  expected.output = "";
  expected.isBackground = true;
  expected.subtitle = "background";
  // The launch text ends the path with a full stop, which is not part of the path.
  expected.backgroundOutputFile = "/tmp/tasks/b7x.output";
  EXPECT_EQ(*toolBlock(started, "bg"), expected);
  EXPECT_EQ(started.runningBackgroundCount, 1);
  // Work time is recorded when the task ends, so a task that is still running has no interval yet.
  EXPECT_TRUE(started.worktimeIntervals->empty());

  // The spaces around the id must be trimmed for it to match b7x. The notification names another
  // output file, and the expected card keeps the path already known from the launch.
  const std::string done = taskNotification(
      "<task-id> b7x </task-id>\n<status>completed</status>\n<output-file>/tmp/other.output</output-file>", kT1);
  const auto finished = parse(backgroundShell() + done);
  expected.backgroundDone = true;
  EXPECT_EQ(*toolBlock(finished, "bg"), expected);
  EXPECT_EQ(finished.runningBackgroundCount, 0);
  // The interval runs from the time of the call, not from its result one second later, up to the
  // notification: 10:00 to 10:05. Its id is built from the call id, not from the task id.
  const std::vector<WorktimeInterval> once = {{at(kT0), at(kT1), WorktimeKind::background, "claude-background-bg"}};
  EXPECT_EQ(*finished.worktimeIntervals, once);

  // A second notification four minutes later neither adds an interval nor moves the end of the
  // first one.
  const auto repeated = parse(backgroundShell() + done + taskNotification("<task-id>b7x</task-id>", kT2));
  EXPECT_EQ(*repeated.worktimeIntervals, once);
}

// The stop result holds JSON encoded inside a JSON string, and the task id is read from its
// message. The notification 30 seconds later finds the task already ended.
TEST(ClaudeBackgroundTasks, a_stop_confirmation_ends_the_task_it_names) {
  const auto data =
      parse(backgroundShell() + toolUse("k1", "KillShell", R"({"shell_id":"b7x"})", kT1) +
            toolResult("k1", R"("{\"message\":\"Successfully stopped task: b7x (npm run dev)\"}")", "", false, kT2) +
            taskNotification("<task-id>b7x</task-id><status>killed</status>", "2026-03-01T10:09:30Z"));
  EXPECT_TRUE(toolBlock(data, "bg")->backgroundDone);
  EXPECT_EQ(toolBlock(data, "k1")->status, ToolStatus::success);
  // The end is the time of the stop confirmation, kT2, and neither the KillShell call at kT1 nor
  // the later notification.
  const std::vector<WorktimeInterval> stopped = {{at(kT0), at(kT2), WorktimeKind::background, "claude-background-bg"}};
  EXPECT_EQ(*data.worktimeIntervals, stopped);
  EXPECT_EQ(data.runningBackgroundCount, 0);
}

// The notification follows the call in the text but has a timestamp five minutes earlier. An
// interval from it would end before it begins, so none is recorded, yet the card is still marked
// as done.
TEST(ClaudeBackgroundTasks, notification_by_tool_use_id_before_the_start_marks_done_without_worktime) {
  const auto data = parse(toolUse("bg", "Bash", R"({"command":"sleep 9","run_in_background":true})", kT1) +
                          taskNotification("<tool-use-id>bg</tool-use-id><output-file> /tmp/o.txt </output-file>", kT0));
  const auto block = toolBlock(data, "bg");
  EXPECT_TRUE(block->backgroundDone);
  // No launch result has supplied a path, so the one from the notification is used, with its
  // spaces trimmed.
  EXPECT_EQ(block->backgroundOutputFile, "/tmp/o.txt");
  // No result came for the call, and a notification does not change the call's status.
  EXPECT_EQ(block->status, ToolStatus::running);
  EXPECT_TRUE(data.worktimeIntervals->empty());
}

// The first shell was not started in the background but its result carries backgroundTaskId. The
// second result merely mentions an id and a path in its text, which must not count, because
// ordinary command output can contain such words.
TEST(ClaudeBackgroundTasks, only_a_structured_task_id_turns_a_foreground_shell_into_a_background_one) {
  const auto data = parse(
      toolUse("fg", "Bash", R"({"command":"./serve"})", kT0) +
      toolResult("fg", R"("Started")", R"({"stdout":"Started","stderr":"","backgroundTaskId":"b9"})") +
      toolUse("plain", "Bash", R"({"command":"./deploy"})", kT0) +
      toolResult("plain", R"("Job queued with ID: zz. Output is being written to: /tmp/zz.")", R"({"stdout":"Job queued with ID: zz"})") +
      taskNotification("<task-id>b9</task-id>", kT1) + taskNotification("<task-id>zz</task-id>", kT1));

  const auto moved = toolBlock(data, "fg");
  EXPECT_TRUE(moved->isBackground);
  EXPECT_EQ(moved->subtitle, "background");
  // The id b9 from the structured result is registered for this card, so the notification finds
  // it. The output from before the move is kept.
  EXPECT_TRUE(moved->backgroundDone);
  EXPECT_EQ(moved->output, "Started");
  // The notification for "zz" has no task to match, so this card stays an ordinary finished shell.
  const auto plain = toolBlock(data, "plain");
  EXPECT_FALSE(plain->isBackground);
  EXPECT_FALSE(plain->backgroundDone);
  EXPECT_EQ(plain->subtitle, std::nullopt);
  EXPECT_EQ(plain->backgroundOutputFile, std::nullopt);
  // No start was recorded for a call that was not started in the background.
  EXPECT_TRUE(data.worktimeIntervals->empty());
}

TEST(ClaudeBackgroundTasks, an_async_sub_agent_runs_until_notified_and_takes_the_summary_once) {
  // The content of this result only reports the launch. It must not become the summary, because
  // the real report arrives later with a notification.
  const std::string launched =
      toolUse("ag", "Agent", R"({"description":"Audit","subagent_type":"Explore"})", kT0) +
      toolResult("ag", R"("Async agent launched successfully.")",
                 R"({"status":"async_launched","agentId":"a1b2","content":[{"type":"text","text":"launched"}]})");
  const auto running = parse(launched);
  const auto block = toolBlock(running, "ag");
  EXPECT_EQ(block->subtitle, "async");
  EXPECT_EQ(block->agentId, "a1b2");
  EXPECT_EQ(block->resultSummary, std::nullopt);
  // Agents have a counter of their own, separate from the one for background shells.
  EXPECT_EQ(running.runningSubagentCount, 1);

  struct Case {
    const char* label;
    std::string notifications;
    std::optional<std::string> summary;
  };
  // The notification may name the agent by the call id or by the agent id from the launch result.
  // The first notification decides the summary for good: if it is blank, the summary stays unset
  // even when a later one has text. Surrounding white space is trimmed.
  const Case cases[] = {
      {"by tool-use id", taskNotification("<tool-use-id>ag</tool-use-id><summary>  Found 3 issues\n</summary>", kT1),
       "Found 3 issues"},
      {"by agent id", taskNotification("<task-id>a1b2</task-id><summary>Found 3 issues</summary>", kT1),
       "Found 3 issues"},
      {"the first summary stays",
       taskNotification("<tool-use-id>ag</tool-use-id><summary>Found 3 issues</summary>", kT1) +
           taskNotification("<tool-use-id>ag</tool-use-id><summary>Something else</summary>", kT2),
       "Found 3 issues"},
      {"no summary once done",
       taskNotification("<tool-use-id>ag</tool-use-id><summary> </summary>", kT1) +
           taskNotification("<tool-use-id>ag</tool-use-id><summary>Something else</summary>", kT2),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto finished = parse(launched + c.notifications);
    const auto done = toolBlock(finished, "ag");
    EXPECT_TRUE(done->backgroundDone);
    EXPECT_EQ(done->resultSummary, c.summary);
    EXPECT_EQ(finished.runningSubagentCount, 0);
    // A finished agent leaves no work time interval here, unlike a background shell.
    EXPECT_TRUE(finished.worktimeIntervals->empty());
  }
}

// Each notification fails to apply for a different reason: the first names a plain file read, the
// second an agent that had already completed in its own result, and the third a call that does not
// exist. In particular, a matching agent id alone is not enough to replace "Report" with "x".
TEST(ClaudeBackgroundTasks, notifications_leave_ordinary_calls_alone) {
  const std::string calls = toolUse("rd", "Read", R"({"file_path":"/a"})") +
                            toolUse("sa", "Agent", R"({"description":"Sync"})") +
                            toolResult("sa", R"("Report")", R"({"status":"completed","agentId":"s1"})");
  const auto before = parse(calls);
  const auto after = parse(calls + taskNotification("<tool-use-id>rd</tool-use-id>", kT1) +
                           taskNotification("<task-id>s1</task-id><summary>x</summary>", kT1) +
                           taskNotification("<tool-use-id>nobody</tool-use-id>", kT1));
  EXPECT_EQ(*toolBlock(after, "rd"), *toolBlock(before, "rd"));
  EXPECT_EQ(*toolBlock(after, "sa"), *toolBlock(before, "sa"));
}

}  // namespace
}  // namespace vessa
