// The card of a Claude tool call before its result arrives: the kind, title
// and fields that the tool's name and input give.

#include "domain/chat/claude/claude_tool_cards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/chat_tool_title_formatter.h"

namespace vessa::claude_parser {
namespace {

namespace tj = transcript_json;


// Shows at most two units and leaves out a second one that is zero. From an hour up the seconds
// are cut off, not rounded: 90 gives "1m 30s", 120 gives "2m", 3725 gives "1h 2m".
std::string formatDelay(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) {
    const auto rest = seconds % 60;
    return std::to_string(seconds / 60) + "m" + (rest != 0 ? " " + std::to_string(rest) + "s" : "");
  }
  const auto minutes = seconds / 60 % 60;
  return std::to_string(seconds / 3600) + "h" + (minutes != 0 ? " " + std::to_string(minutes) + "m" : "");
}

std::string underscoresAsSpaces(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch == '_') ch = ' ';
  }
  return out;
}

// Splits the name at "__": the first piece is the prefix and is dropped, the second is the server,
// the rest make up the tool. "mcp__my_server__read_file" becomes "my server: read file", and
// "mcp__a__b__c" becomes "a: b c".
std::string mcpToolTitle(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = name.find("__", start);
    // Without a further separator this takes the whole remainder, so the last piece is stored
    // before the loop ends.
    parts.push_back(name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  // Fewer than three pieces means there is no tool part, and parts[1] may not exist. The whole
  // name is shown instead, with both underscores of a separator turned into spaces.
  if (parts.size() < 3) return underscoresAsSpaces(name);
  std::vector<std::string> toolParts;
  for (std::size_t i = 2; i < parts.size(); ++i) toolParts.push_back(underscoresAsSpaces(parts[i]));
  return mcpTitle(underscoresAsSpaces(parts[1]), joined(toolParts, " "));
}


// Bad entries are dropped one at a time and do not fail the list. The result is none when nothing
// usable is left, never an empty list; describeQuestion relies on that when it calls front().
std::optional<std::vector<QuestionItem>> questionsFromList(const std::optional<Element>& value) {
  const auto list = value ? tj::asArray(*value) : std::nullopt;
  if (!list) return std::nullopt;
  std::vector<QuestionItem> questions;
  for (const Element element : *list) {
    const auto object = tj::asObject(element);
    if (!object) continue;
    auto text = tj::payloadString(*object, "question");
    if (!text || text->empty()) continue;
    QuestionItem question;
    question.question = std::move(*text);
    question.header = tj::payloadString(*object, "header");
    question.multiSelect = tj::isTrue(*object, "multiSelect");
    if (const auto options = tj::arrayMember(*object, "options")) {
      for (const Element optionElement : *options) {
        const auto option = tj::asObject(optionElement);
        if (!option) continue;
        auto label = tj::payloadString(*option, "label");
        // An option without a label is left out, but its question stays, even if no options
        // remain.
        if (!label || label->empty()) continue;
        question.options.push_back({std::move(*label), tj::payloadString(*option, "description")});
      }
    }
    questions.push_back(std::move(question));
  }
  if (questions.empty()) return std::nullopt;
  return questions;
}

// The "input" of a tool call; a missing input reads as an empty object.
class ToolInput {
 public:
  // `object_` is set only when the value is an object, so an input of another type reads just like
  // a missing one: the getters give none and json() gives "{}". A set `object_` also implies a set
  // `value_`, which is why json() may dereference it.
  explicit ToolInput(const std::optional<Element>& value)
      : value_(value), object_(value ? tj::asObject(*value) : std::nullopt) {}

  std::optional<std::string> string(std::string_view key) const {
    return object_ ? tj::payloadString(*object_, key) : std::nullopt;
  }
  // The second key is tried only when the first gives none; an empty string under the first key
  // still wins.
  std::optional<std::string> string(std::string_view key, std::string_view otherKey) const {
    auto first = string(key);
    return first ? std::move(first) : string(otherKey);
  }
  // The text may lie in `storage`, so the caller keeps that string alive and unchanged while it
  // uses the view.
  std::optional<std::string_view> view(std::string_view key, std::string& storage) const {
    return object_ ? tj::payloadView(*object_, key, storage) : std::nullopt;
  }
  std::optional<Element> value(std::string_view key) const {
    return object_ ? tj::member(*object_, key) : std::nullopt;
  }
  std::optional<double> number(std::string_view key) const {
    return object_ ? tj::numberMember(*object_, key) : std::nullopt;
  }
  bool isTrue(std::string_view key) const { return object_ && tj::isTrue(*object_, key); }
  std::string json() const { return object_ ? tj::encodeJson(*value_) : "{}"; }

 private:
  std::optional<Element> value_;
  std::optional<Object> object_;
};

// What a Describe function reads about one call. describeToolCall builds it on the stack, and it
// lasts just for that one description.
struct ToolCall {
  std::string name;
  ToolInput input;
  // Paths under it show relative to it.
  std::optional<std::string> directory;

  // With directory "/work/app" the path "/work/app/src/a.cpp" shows as "src/a.cpp". A path equal
  // to the directory comes back whole, because cutting it would leave an empty title.
  std::string relativize(const std::string& path) const {
    if (!directory || directory->empty() || !path.starts_with(*directory)) return path;
    std::string_view rest = std::string_view(path).substr(directory->size());
    if (rest.starts_with('/')) rest.remove_prefix(1);
    return rest.empty() ? path : std::string(rest);
  }
  std::optional<std::string> relativized(const std::optional<std::string>& path) const {
    return path ? std::optional<std::string>(relativize(*path)) : std::nullopt;
  }
  // Falls back to the tool's name only when the title is absent; an empty title is kept as it is.
  std::string orName(const std::optional<std::string>& title) const { return title ? *title : name; }
};

// One row of the tool table: the card's kind, and how its title and fields
// come from the input. `text` is the row's fixed title or the input member
// its title is read from.
struct ToolRow;
using Describe = void (*)(const ToolCall&, const ToolRow&, ToolCallBlock&);
struct ToolRow {
  ToolKind kind;
  Describe describe;
  // Must be set in rows that use fixedTitle or memberTitle, which read it unchecked.
  // describeByInput accepts null and then shows the tool's name.
  const char* text = nullptr;
};

void fixedTitle(const ToolCall&, const ToolRow& row, ToolCallBlock& block) { block.title = row.text; }

// Here `text` is a key into the input, not a title: the "Grep" row reads the member "pattern" and
// shows its value. If that member is missing the card shows the tool's name.
void memberTitle(const ToolCall& call, const ToolRow& row, ToolCallBlock& block) {
  block.title = call.orName(call.input.string(row.text));
}

// A description is used as the title in full. Only the fallback, the command or else the tool's
// name, is flattened to one line and cut to kTitleLimit. `block.command` keeps the unshortened
// command either way.
void describeShell(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.command = call.input.string("command");
  auto description = call.input.string("description");
  block.title = description ? std::move(*description)
                            : truncateText(newlinesAsSpaces(block.command ? *block.command : call.name), kTitleLimit);
  if (call.input.isTrue("run_in_background")) {
    block.isBackground = true;
    block.subtitle = "background";
  }
}

// Serves several editing tools, but only "Write" gets a diff here, built from the content in its
// input. For the others the function ends after the path and title.
void describeFileEdit(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.filePath = call.input.string("file_path", "notebook_path");
  block.title = call.orName(call.relativized(block.filePath));
  if (call.name != "Write") return;
  // Only the head of the new file shows: it is read where it lies.
  std::string storage;
  // `storage` is declared before the view and stays in scope to the end of the function, since
  // `content` and `shown` may point into it.
  const auto content = call.input.view("content", storage);
  if (!content || content->empty()) return;
  // Every line of the new file is an added line.
  const std::string_view shown = utf16Truncate(*content, kOutputLimit);
  std::string diff;
  // The sixteenth on top is an estimate of the plus signs needed. Content with very short lines
  // outgrows it, which costs a reallocation but does not change the result.
  diff.reserve(shown.size() + shown.size() / 16 + 1);
  std::size_t start = 0;
  // Each turn writes '+' and then one line together with its line feed, so "a\nb" becomes
  // "+a\n+b". The last line has no line feed and ends the loop.
  while (true) {
    const std::size_t feed = shown.find('\n', start);
    diff += '+';
    if (feed == std::string_view::npos) {
      diff.append(shown.substr(start));
      break;
    }
    diff.append(shown.substr(start, feed + 1 - start));
    start = feed + 1;
  }
  block.diffUnified = std::move(diff);
}

void describeTaskOutput(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto task = call.input.string("task_id", "bash_id");
  block.title = task ? "Task #" + *task + " output" : "Background output";
}

// The title is the description, else the shortened command, else "Monitor". The command is stored
// on the block even when the description supplies the title.
void describeMonitor(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.command = call.input.string("command");
  auto description = call.input.string("description");
  block.title = description    ? std::move(*description)
                : block.command ? truncateText(newlinesAsSpaces(*block.command), kTitleLimit)
                                : "Monitor";
  block.subtitle = "monitor";
}

// Offset 10 with limit 5 on "a.cpp" gives the title "a.cpp:10", lineStart 10 and lineEnd 14.
// Without a positive offset no line range is set, even if there is a limit.
void describeFileRead(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.filePath = call.input.string("file_path", "notebook_path");
  block.title = call.orName(call.relativized(block.filePath));
  const auto offset = call.input.number("offset");
  if (!offset || *offset <= 0) return;
  // number() has just found this member to be a number, so value() can be dereferenced. The double
  // serves for the sign test; the line number comes from the integer part.
  block.lineStart = tj::asIntegerPart(*call.input.value("offset"));
  block.title += ":" + std::to_string(*block.lineStart);
  const auto limit = call.input.number("limit");
  // lineEnd is inclusive, hence the minus one. A missing or non-positive limit leaves it unset, so
  // the card has a start line only.
  if (limit && *limit > 0) block.lineEnd = *block.lineStart + *tj::asIntegerPart(*call.input.value("limit")) - 1;
}

// Action and path are joined by a space; if one is missing the other stands alone, and with
// neither the tool's name is shown.
void describeLsp(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  std::vector<std::string> parts;
  if (auto action = call.input.string("action")) parts.push_back(std::move(*action));
  if (auto path = call.relativized(call.input.string("path"))) parts.push_back(std::move(*path));
  block.title = parts.empty() ? call.name : joined(parts, " ");
}

void describeTodoWrite(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.todos = todosFromList(call.input.value("todos"));
  block.title = block.todos ? todoCountTitle(static_cast<std::int64_t>(block.todos->size())) : call.name;
}

// The title is the subject, else the first line of the trimmed description, else the tool's name.
// A blank description counts as missing for both title and summary.
void describeTaskCreate(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto description = call.input.string("description");
  // This view points into `description`, so that string must stay alive and must not be moved from
  // while the view is in use.
  const std::string_view trimmedDescription = description ? trimWhiteSpace(*description) : std::string_view();
  auto subject = call.input.string("subject");
  // When the description has no line feed, find gives npos and substr takes the whole text.
  block.title = subject                       ? std::move(*subject)
                : !trimmedDescription.empty() ? truncateText(trimmedDescription.substr(0, trimmedDescription.find('\n')),
                                                             kTitleLimit)
                                              : call.name;
  if (!trimmedDescription.empty()) block.inputSummary = truncateText(*description, kSummaryLimit);
}

void describeTaskUpdate(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto task = call.input.string("taskId", "task_id");
  block.title = task ? "Task #" + *task : call.name;
  const auto status = call.input.string("status");
  if (status && !status->empty()) {
    block.title += " → " + *status;
    block.todoStatus = status;
  }
}

void describeTaskGet(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto task = call.input.string("taskId", "task_id");
  block.title = task ? "Task #" + *task : call.name;
}

void describeTaskStop(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto task = call.input.string("taskId", "task_id");
  block.title = task ? "Stop task #" + *task : "Stop task";
}

// Without a name the title is the last component of the script path: "flows/build.js" shows as
// "build.js", and a path without a slash is shown whole.
void describeWorkflow(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.agentType = "workflow";
  if (auto name = call.input.string("name")) {
    block.title = std::move(*name);
  } else if (const auto script = call.input.string("scriptPath")) {
    const auto slash = script->rfind('/');
    block.title = slash == std::string::npos ? *script : script->substr(slash + 1);
  } else {
    block.title = "Workflow";
  }
}

void describeSendMessage(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  // The order of the keys is their priority: the first one present names the recipient and the
  // rest are not looked at.
  for (const std::string_view key : {"to", "name", "agent_id", "agentId"}) {
    if (const auto recipient = call.input.string(key)) {
      block.title = "Message " + *recipient;
      return;
    }
  }
  block.title = call.name;
}

void describeAgent(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.title = call.orName(call.input.string("description"));
  block.agentType = call.input.string("subagent_type");
}

void describePlanExit(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.title = "Plan";
  // The plan is part of the call's input, so `resultSummary` is already filled before a result
  // arrives.
  block.resultSummary = call.input.string("plan");
}

// Skill "review" with args "src" shows as "/review src". Missing or empty args add no trailing
// space.
void describeSkill(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto skill = call.input.string("skill");
  if (!skill) {
    block.title = call.name;
    return;
  }
  const auto args = call.input.string("args");
  block.title = "/" + *skill + (args && !args->empty() ? " " + *args : "");
}

void describeSendUserFile(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.subtitle = call.input.string("caption");
  const auto filesValue = call.input.value("files");
  const auto files = filesValue ? tj::asArray(*filesValue) : std::nullopt;
  // A missing list, a value that is not an array and an empty array are treated alike: the card
  // shows the tool's name, with the caption already set as subtitle.
  if (!files || files->size() == 0) {
    block.title = call.name;
    return;
  }
  std::vector<std::string> paths;
  for (const Element file : *files) {
    // Entries that do not read as a string are skipped; the others are shown relative to the
    // directory.
    if (const auto path = tj::payloadString(file)) paths.push_back(call.relativize(*path));
  }
  block.title = joined(paths, ", ");
}

void describeArtifact(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto path = call.relativized(call.input.string("file_path"));
  block.title = path ? *path : "Artifact";
  block.subtitle = call.input.string("description");
}

void describeCronCreate(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto when = call.input.string("when");
  block.title = when ? "Cron " + *when : call.name;
}

// A true "stop" outranks the delay, so a call that carries both shows "Stop loop". Otherwise a
// delay of 90 shows as "Wake in 1m 30s".
void describeScheduleWakeup(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.subtitle = call.input.string("reason");
  const auto delay = call.input.value("delaySeconds");
  if (call.input.isTrue("stop")) {
    block.title = "Stop loop";
  } else if (delay && tj::isNumber(*delay)) {
    block.title = "Wake in " + formatDelay(*tj::asIntegerPart(*delay));
  } else {
    block.title = call.name;
  }
}

void describeQuestion(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.questions = questionsFromList(call.input.value("questions"));
  // Only the first question becomes the title; the full list is kept in `block.questions`.
  block.title = block.questions ? block.questions->front().question : call.name;
}

// For tools without a card of their own the input itself is the summary.
void describeByInput(const ToolCall& call, const ToolRow& row, ToolCallBlock& block) {
  // The "StructuredOutput" row brings its own title; the fallback row in describeToolCall has none
  // and so shows the tool's name.
  block.title = row.text ? row.text : call.name;
  block.inputSummary = truncateText(call.input.json(), kSummaryLimit);
}

// The table is built on the first call and kept for the rest of the program. Its keys are views of
// string literals, which live as long; a key made from a temporary string would dangle. Lookup is
// exact and case-sensitive, which is why "Bash" and "bash" both have a row.
const std::unordered_map<std::string_view, ToolRow>& toolRows() {
  using enum ToolKind;
  static const std::unordered_map<std::string_view, ToolRow> rows = {
      {"Bash", {shell, describeShell}},
      {"bash", {shell, describeShell}},
      {"PowerShell", {shell, describeShell}},
      {"Edit", {fileEdit, describeFileEdit}},
      {"Write", {fileEdit, describeFileEdit}},
      {"MultiEdit", {fileEdit, describeFileEdit}},
      {"NotebookEdit", {fileEdit, describeFileEdit}},
      {"BashOutput", {shell, describeTaskOutput}},
      {"TaskOutput", {shell, describeTaskOutput}},
      {"KillShell", {shell, fixedTitle, "Kill background task"}},
      {"KillBash", {shell, fixedTitle, "Kill background task"}},
      {"Monitor", {shell, describeMonitor}},
      {"EnterWorktree", {shell, fixedTitle, "Enter worktree"}},
      {"ExitWorktree", {shell, fixedTitle, "Exit worktree"}},
      {"Read", {fileRead, describeFileRead}},
      {"NotebookRead", {fileRead, describeFileRead}},
      {"Glob", {fileSearch, memberTitle, "pattern"}},
      {"Grep", {fileSearch, memberTitle, "pattern"}},
      {"LS", {fileSearch, memberTitle, "path"}},
      {"ToolSearch", {fileSearch, memberTitle, "query"}},
      {"LSP", {fileSearch, describeLsp}},
      {"TodoWrite", {todo, describeTodoWrite}},
      {"TaskCreate", {todo, describeTaskCreate}},
      {"TaskUpdate", {todo, describeTaskUpdate}},
      {"TaskList", {todo, fixedTitle, "Task list"}},
      {"TaskGet", {todo, describeTaskGet}},
      {"TaskStop", {todo, describeTaskStop}},
      {"Workflow", {subagent, describeWorkflow}},
      {"SendMessage", {subagent, describeSendMessage}},
      {"Agent", {subagent, describeAgent}},
      {"Task", {subagent, describeAgent}},
      {"WebSearch", {webSearch, memberTitle, "query"}},
      {"WebFetch", {webFetch, memberTitle, "url"}},
      {"ExitPlanMode", {plan, describePlanExit}},
      {"EnterPlanMode", {plan, fixedTitle, "Plan mode"}},
      {"Skill", {skill, describeSkill}},
      {"SlashCommand", {skill, memberTitle, "command"}},
      {"SendUserFile", {attachment, describeSendUserFile}},
      {"Artifact", {attachment, describeArtifact}},
      {"CronCreate", {wakeup, describeCronCreate}},
      {"CronList", {wakeup, fixedTitle, "Cron jobs"}},
      {"CronDelete", {wakeup, fixedTitle, "Delete cron job"}},
      {"ListMcpResourcesTool", {mcp, fixedTitle, "List MCP resources"}},
      {"ReadMcpResourceTool", {mcp, memberTitle, "uri"}},
      {"ReadMcpResourceDirTool", {mcp, memberTitle, "uri"}},
      {"WaitForMcpServers", {mcp, fixedTitle, "Waiting for MCP servers"}},
      {"StructuredOutput", {other, describeByInput, "Structured output"}},
      {"ScheduleWakeup", {wakeup, describeScheduleWakeup}},
      {"AskUserQuestion", {question, describeQuestion}},
  };
  return rows;
}

}  // namespace

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Reads the text from the first of the three keys that is present. If that text is empty the entry
// is dropped and the later keys are not tried. A missing status reads as "pending". The result is
// none instead of an empty list, so describeTodoWrite falls back to the tool's name.
std::optional<std::vector<TodoItem>> todosFromList(const std::optional<Element>& value) {
  const auto list = value ? tj::asArray(*value) : std::nullopt;
  if (!list) return std::nullopt;
  std::vector<TodoItem> todos;
  for (const Element element : *list) {
    const auto object = tj::asObject(element);
    if (!object) continue;
    std::optional<std::string> text;
    for (const std::string_view key : {"content", "subject", "activeForm"}) {
      if ((text = tj::payloadString(*object, key))) break;
    }
    if (!text || text->empty()) continue;
    todos.push_back({std::move(*text), tj::payloadString(*object, "status").value_or("pending")});
  }
  if (todos.empty()) return std::nullopt;
  return todos;
}

// Tries the table first, then the "mcp__" prefix, then the general card, so a row for an exact
// name would win over the prefix. Kind and title are set on each path; a field the chosen describe
// function does not touch keeps what the caller's block already held.
void describeToolCall(const std::string& name, const std::optional<Element>& input,
                      const std::optional<std::string>& directory, ToolCallBlock& block) {
  const ToolCall call{name, ToolInput(input), directory};
  const auto& rows = toolRows();
  if (const auto row = rows.find(call.name); row != rows.end()) {
    block.kind = row->second.kind;
    // The row is passed along with the call because one function serves several rows and takes its
    // title or member key from `text`.
    row->second.describe(call, row->second, block);
  } else if (call.name.starts_with("mcp__")) {
    block.kind = ToolKind::mcp;
    block.title = mcpToolTitle(call.name);
  } else {
    block.kind = ToolKind::other;
    // This temporary row has no `text`, which makes describeByInput use the tool's own name as the
    // title.
    describeByInput(call, ToolRow{ToolKind::other, describeByInput}, block);
  }
}

}  // namespace vessa::claude_parser
