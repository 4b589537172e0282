// Tool calls of Claude transcripts: the card each call shows, its completion
// by the result, and the background shells and asynchronous sub-agents that
// keep running after their call returned.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regex.h"
#include "core/text_trim.h"
#include "core/utf16.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/claude_transcript_parser_state.h"

namespace vessa::claude_parser {
namespace {

namespace tj = transcript_json;

// Upper bound for the output kept on a card and for the Write content turned into a diff.
// boundOutput measures it in UTF-16 units, not bytes.
constexpr std::size_t kOutputLimit = 4000;
// Caps inputSummary and the resultSummary texts taken from a result. The plan text of
// describePlanExit and the short "status:" and "updated:" lines are stored without it.
constexpr std::size_t kSummaryLimit = 500;
// Applies where a title is cut from free text, such as a shell command or the first line of a task
// description. Titles read straight from an input member are not shortened.
constexpr std::size_t kTitleLimit = 60;

// The pattern is built on the first call and then shared. For "Successfully stopped task: b12"
// group 1 is "b12". resolveToolResult searches for the same literal prefix before it runs this
// pattern, so the two texts have to change together.
const Regex& stopConfirmationRe() {
  static const Regex re(R"(Successfully stopped task: ([A-Za-z0-9_-]+))");
  return re;
}

// Group 1 is the id after "with ID:", so "with ID: b3-x." gives "b3-x": the full stop is outside
// the character class and ends the id.
const Regex& bgTaskIdRe() {
  static const Regex re(R"(with ID:\s*([A-Za-z0-9_-]+))");
  return re;
}

// The path is matched lazily, so one sentence-ending dot stays out of group 1 while inner dots are
// kept: "/tmp/b1.output. Next" gives "/tmp/b1.output". After "/tmp/b1" the dot is followed by
// neither white space nor the end, so the match goes on.
const Regex& bgOutputFileRe() {
  static const Regex re(R"(Output is being written to:\s*(\S+?)\.?(?:\s|$))");
  return re;
}

// Returns nullopt both when nothing matches and when group 1 took no part in the match. The result
// is an owned string, so it can outlive the text it was found in.
std::optional<std::string> firstGroup(const Regex& re, std::string_view text) {
  const auto match = re.match(text);
  if (!match) return std::nullopt;
  const auto group = match->group(1);
  return group ? std::optional<std::string>(std::string(*group)) : std::nullopt;
}

// The first text that has a match wins; the second is the unstripped form.
std::optional<std::string> firstGroupIn(const Regex& re, std::string_view text, std::string_view fallback) {
  if (auto found = firstGroup(re, text)) return found;
  return firstGroup(re, fallback);
}

// Replaces each newline by one space, so the length stays the same and runs of blank lines become
// runs of spaces. It runs before truncateText, so that a multi-line command gives a one-line
// title.
std::string oneLine(std::string_view text) {
  std::string line(text);
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  return line;
}

// The separator stands only between parts, and an empty list gives an empty string, which several
// callers test to tell that there is nothing to show.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Output of a result: at most 4000 units, and whether more was there.
struct BoundedOutput {
  std::string text;
  bool isTruncated;
};

// The byte test is a cheap first check; only a text above 4000 bytes is measured in units. 1500
// three-byte characters take 4500 bytes but only 1500 units, so utf16Truncate removes nothing and
// the text is returned whole with isTruncated false.
BoundedOutput boundOutput(std::string_view text) {
  // A text no longer than the limit in bytes is no longer in units.
  const bool longer = text.size() > kOutputLimit && utf16Truncate(text, kOutputLimit).size() < text.size();
  return {longer ? truncateText(text, kOutputLimit) : std::string(text), longer};
}

// Shows at most two units and leaves out a zero second one: 45 gives "45s", 90 gives "1m 30s",
// 3600 gives "1h". From an hour upwards the seconds are dropped, so 3725 gives "1h 2m".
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

// Splits at each double underscore: the second part is the server and the remaining ones form the
// tool name. "mcp__my_files__list__all_items" becomes server "my files" and tool "list all items".
// The parts are views into the name, which must stay alive until the title is built.
std::string mcpToolTitle(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = name.find("__", start);
    parts.push_back(name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  // With fewer than three parts there is no tool name to separate, so the whole name is shown with
  // its underscores as spaces.
  if (parts.size() < 3) return underscoresAsSpaces(name);
  std::vector<std::string> toolParts;
  for (std::size_t i = 2; i < parts.size(); ++i) toolParts.push_back(underscoresAsSpaces(parts[i]));
  return mcpTitle(underscoresAsSpaces(parts[1]), joined(toolParts, " "));
}

std::optional<std::vector<TodoItem>> todosFromList(const std::optional<Element>& value) {
  const auto list = value ? tj::asArray(*value) : std::nullopt;
  if (!list) return std::nullopt;
  std::vector<TodoItem> todos;
  for (const Element element : *list) {
    const auto object = tj::asObject(element);
    if (!object) continue;
    std::optional<std::string> text;
    // The first key that yields a string ends the search, even if that string is empty; the check
    // below then skips the entry.
    for (const std::string_view key : {"content", "subject", "activeForm"}) {
      if ((text = tj::payloadString(*object, key))) break;
    }
    if (!text || text->empty()) continue;
    todos.push_back({std::move(*text), tj::payloadString(*object, "status").value_or("pending")});
  }
  if (todos.empty()) return std::nullopt;
  return todos;
}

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
        // An option without a label is dropped, but the question stays even if no option is left.
        if (!label || label->empty()) continue;
        question.options.push_back({std::move(*label), tj::payloadString(*option, "description")});
      }
    }
    questions.push_back(std::move(question));
  }
  if (questions.empty()) return std::nullopt;
  return questions;
}

// A multi-select answer arrives as a list of the chosen labels.
std::optional<std::string> answerText(const std::optional<Element>& value) {
  if (!value) return std::nullopt;
  if (auto text = tj::payloadString(*value)) {
    return text->empty() ? std::nullopt : std::move(text);
  }
  const auto list = tj::asArray(*value);
  if (!list) return std::nullopt;
  std::vector<std::string> choices;
  for (const Element member : *list) {
    auto choice = tj::payloadString(member);
    if (choice && !choice->empty()) choices.push_back(std::move(*choice));
  }
  if (choices.empty()) return std::nullopt;
  return joined(choices, ", ");
}

// Answers are looked up by the full question text. If the answers are no object, the questions
// come back unchanged; otherwise each question's answer is overwritten, and one without an entry
// ends up with no answer.
std::vector<QuestionItem> mergeQuestionAnswers(std::vector<QuestionItem> questions,
                                               const std::optional<Element>& answers) {
  const auto byQuestion = answers ? tj::asObject(*answers) : std::nullopt;
  if (!byQuestion) return questions;
  for (auto& question : questions) question.answer = answerText(tj::member(*byQuestion, question.question));
  return questions;
}

// Builds unified diff text from the hunks. Old start 3 with 1 line and new start 3 with 2 lines
// give the header "@@ -3,1 +3,2 @@", followed by the hunk's lines as stored. An empty hunk list
// gives nullopt instead of an empty diff.
std::optional<std::string> diffFromStructuredPatch(const std::optional<Element>& value) {
  const auto hunks = value ? tj::asArray(*value) : std::nullopt;
  if (!hunks) return std::nullopt;
  // Members are written as they stand, a missing one as "null".
  const auto plain = [](const Object& object, std::string_view key) {
    return tj::textForm(object, key).value_or("null");
  };
  std::vector<std::string> lines;
  for (const Element element : *hunks) {
    const auto hunk = tj::asObject(element);
    if (!hunk) continue;
    lines.push_back("@@ -" + plain(*hunk, "oldStart") + "," + plain(*hunk, "oldLines") + " +" +
                    plain(*hunk, "newStart") + "," + plain(*hunk, "newLines") + " @@");
    if (const auto hunkLines = tj::arrayMember(*hunk, "lines")) {
      for (const Element line : *hunkLines) lines.push_back(tj::textForm(line).value_or("null"));
    }
  }
  auto diff = joined(lines, "\n");
  if (diff.empty()) return std::nullopt;
  return diff;
}

std::optional<ChatDuration> durationOf(const Object& object) {
  const auto total = tj::member(object, "totalDurationMs");
  // A JSON null counts as missing here; without the null test it would hide a usable durationMs.
  const auto milliseconds = total && !total->is_null() ? total : tj::member(object, "durationMs");
  if (milliseconds) {
    if (const auto whole = tj::asIntegerPart(*milliseconds)) return std::chrono::milliseconds(*whole);
  }
  if (const auto seconds = tj::numberMember(object, "durationSeconds")) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
  }
  return std::nullopt;
}

// The "input" of a tool call; a missing input reads as an empty object.
class ToolInput {
 public:
  explicit ToolInput(const std::optional<Element>& value)
      : value_(value), object_(value ? tj::asObject(*value) : std::nullopt) {}

  std::optional<std::string> string(std::string_view key) const {
    return object_ ? tj::payloadString(*object_, key) : std::nullopt;
  }
  // The second key is read only if the first yields no string. An empty string under the first key
  // still wins.
  std::optional<std::string> string(std::string_view key, std::string_view otherKey) const {
    auto first = string(key);
    return first ? std::move(first) : string(otherKey);
  }
  std::optional<Element> value(std::string_view key) const {
    return object_ ? tj::member(*object_, key) : std::nullopt;
  }
  std::optional<double> number(std::string_view key) const {
    return object_ ? tj::numberMember(*object_, key) : std::nullopt;
  }
  bool isTrue(std::string_view key) const { return object_ && tj::isTrue(*object_, key); }
  // The dereference of value_ rests on object_ being set only when value_ holds a value. An input
  // that is missing or no object is written as "{}".
  std::string json() const { return object_ ? tj::encodeJson(*value_) : "{}"; }

 private:
  std::optional<Element> value_;
  std::optional<Object> object_;
};

// What the describe functions may read about a call. They take everything from here and write only
// to the block, so the title of a card depends on the call alone and not on earlier blocks.
struct ToolCall {
  std::string name;
  ToolInput input;
  // Paths under it show relative to it.
  std::optional<std::string> directory;

  std::string relativize(const std::string& path) const {
    if (!directory || directory->empty() || !path.starts_with(*directory)) return path;
    std::string_view rest = std::string_view(path).substr(directory->size());
    if (rest.starts_with('/')) rest.remove_prefix(1);
    // A path equal to the directory would leave an empty title, so it is shown in full.
    return rest.empty() ? path : std::string(rest);
  }
  std::optional<std::string> relativized(const std::optional<std::string>& path) const {
    return path ? std::optional<std::string>(relativize(*path)) : std::nullopt;
  }
  // Falls back to the tool's name only when the title is missing; an empty title is kept.
  std::string orName(const std::optional<std::string>& title) const { return title ? *title : name; }
};

// One row of the tool table: the card's kind, and how its title and fields
// come from the input. `text` is the row's fixed title or the input member
// its title is read from.
struct ToolRow;
using Describe = void (*)(const ToolCall&, const ToolRow&, ToolCallBlock&);
// `kind` does more than label the card: resolveToolResult switches on it to decide which parts of
// the result are stored. `text` stays null for describe functions that do not read it.
struct ToolRow {
  ToolKind kind;
  Describe describe;
  const char* text = nullptr;
};

// A row that uses this must supply `text`, since a null pointer cannot be assigned to a string.
void fixedTitle(const ToolCall&, const ToolRow& row, ToolCallBlock& block) { block.title = row.text; }

// Here `text` is the key of an input member, not a title, and must be set. A call without that
// member shows the tool's name.
void memberTitle(const ToolCall& call, const ToolRow& row, ToolCallBlock& block) {
  block.title = call.orName(call.input.string(row.text));
}

// The model's own description is preferred as title; otherwise the command, put on one line and
// cut to 60, takes its place, or the tool's name if there is no command.
void describeShell(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.command = call.input.string("command");
  auto description = call.input.string("description");
  block.title = description ? std::move(*description)
                            : truncateText(oneLine(block.command ? *block.command : call.name), kTitleLimit);
  if (call.input.isTrue("run_in_background")) {
    // This flag makes emitToolUse record the start time, and later lets resolveToolResult look for
    // the task id in the result text.
    block.isBackground = true;
    block.subtitle = "background";
  }
}

// The other edit tools get no diff here, only the path; theirs can come from the structuredPatch
// of the result.
void describeFileEdit(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.filePath = call.input.string("file_path", "notebook_path");
  block.title = call.orName(call.relativized(block.filePath));
  const auto content = call.input.string("content");
  if (call.name == "Write" && content && !content->empty()) {
    // Every line of the new file is an added line.
    const std::string shown = truncateText(*content, kOutputLimit);
    std::string diff = "+";
    for (const char ch : shown) {
      diff += ch;
      if (ch == '\n') diff += '+';
    }
    block.diffUnified = std::move(diff);
  }
}

void describeTaskOutput(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto task = call.input.string("task_id", "bash_id");
  block.title = task ? "Task #" + *task + " output" : "Background output";
}

// The card has the shell kind but is not marked as background, so emitToolUse records no
// background start for it. The subtitle "monitor" is what sets it apart.
void describeMonitor(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.command = call.input.string("command");
  auto description = call.input.string("description");
  block.title = description    ? std::move(*description)
                : block.command ? truncateText(oneLine(*block.command), kTitleLimit)
                                : "Monitor";
  block.subtitle = "monitor";
}

void describeFileRead(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.filePath = call.input.string("file_path", "notebook_path");
  block.title = call.orName(call.relativized(block.filePath));
  const auto offset = call.input.number("offset");
  // Without a positive offset no line range is shown, even if a limit was given.
  if (!offset || *offset <= 0) return;
  block.lineStart = tj::asIntegerPart(*call.input.value("offset"));
  block.title += ":" + std::to_string(*block.lineStart);
  const auto limit = call.input.number("limit");
  if (limit && *limit > 0) block.lineEnd = *block.lineStart + *tj::asIntegerPart(*call.input.value("limit")) - 1;
}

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

void describeTaskCreate(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto description = call.input.string("description");
  // This is a view into `description`, which therefore has to stay alive and unchanged to the end
  // of the function.
  const std::string_view trimmedDescription = description ? trimWhiteSpace(*description) : std::string_view();
  auto subject = call.input.string("subject");
  block.title = subject                       ? std::move(*subject)
                : !trimmedDescription.empty() ? truncateText(trimmedDescription.substr(0, trimmedDescription.find('\n')),
                                                             kTitleLimit)
                                              : call.name;
  // Trimming only decides whether there is anything to show; the summary itself is cut from the
  // untrimmed description.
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

// The title is the workflow's name, or else the last part of the script path, so
// "/flows/nightly.js" shows as "nightly.js". A path without a slash is shown as it is.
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
  // The order of the keys is the order of preference; the first one that holds a string names the
  // recipient.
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

// The plan is part of the input, so resultSummary is filled before there is a result. On success
// the plan branch of resolveToolResult adds no text and leaves the summary alone.
void describePlanExit(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.title = "Plan";
  block.resultSummary = call.input.string("plan");
}

void describeSkill(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  const auto skill = call.input.string("skill");
  if (!skill) {
    block.title = call.name;
    return;
  }
  const auto args = call.input.string("args");
  // Shows the call as it would be typed: skill "review" with args "src" gives "/review src", and
  // without args there is no trailing space.
  block.title = "/" + *skill + (args && !args->empty() ? " " + *args : "");
}

void describeSendUserFile(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.subtitle = call.input.string("caption");
  const auto filesValue = call.input.value("files");
  const auto files = filesValue ? tj::asArray(*filesValue) : std::nullopt;
  if (!files || files->size() == 0) {
    block.title = call.name;
    return;
  }
  std::vector<std::string> paths;
  // Members that are no strings are passed over; the remaining paths are listed relative to the
  // call's directory.
  for (const Element file : *files) {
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

void describeScheduleWakeup(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.subtitle = call.input.string("reason");
  const auto delay = call.input.value("delaySeconds");
  // "stop" is tested before the delay, so a call that carries both is shown as stopping the loop.
  if (call.input.isTrue("stop")) {
    block.title = "Stop loop";
  } else if (delay && tj::isNumber(*delay)) {
    // The delay is cut to whole seconds before formatting, so 90.7 shows as "Wake in 1m 30s".
    block.title = "Wake in " + formatDelay(*tj::asIntegerPart(*delay));
  } else {
    block.title = call.name;
  }
}

void describeQuestion(const ToolCall& call, const ToolRow&, ToolCallBlock& block) {
  block.questions = questionsFromList(call.input.value("questions"));
  block.title = block.questions ? block.questions->front().question : call.name;
}

// For tools without a card of their own the input itself is the summary.
void describeByInput(const ToolCall& call, const ToolRow& row, ToolCallBlock& block) {
  block.title = row.text ? row.text : call.name;
  block.inputSummary = truncateText(call.input.json(), kSummaryLimit);
}

// Built once on first use; the keys are views of string literals and so stay valid. Lookup is
// exact and case-sensitive, which is why both "Bash" and "bash" are listed. The kind given here
// also selects the branch that handles the result, so a change of kind changes what is kept of the
// output.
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

// The table is asked first, then the "mcp__" prefix, so a listed name keeps its own row. Any other
// tool still gets a card, with its input as summary.
void describe(const ToolCall& call, ToolCallBlock& block) {
  const auto& rows = toolRows();
  if (const auto row = rows.find(call.name); row != rows.end()) {
    block.kind = row->second.kind;
    row->second.describe(call, row->second, block);
  } else if (call.name.starts_with("mcp__")) {
    block.kind = ToolKind::mcp;
    block.title = mcpToolTitle(call.name);
  } else {
    block.kind = ToolKind::other;
    describeByInput(call, ToolRow{ToolKind::other, describeByInput}, block);
  }
}

bool isBackgroundShell(const ToolCallBlock& block) { return block.kind == ToolKind::shell && block.isBackground; }

// Gives null both for an index past the end and for a block that is no tool call. The pointer does
// not own the block, so it must not be used after that block was replaced, unless a ChatBlockPtr
// keeps it alive.
const ToolCallBlock* toolAt(const ChatBlocks& blocks, std::size_t index) {
  return index < blocks.size() ? blocks[index]->as<ToolCallBlock>() : nullptr;
}

}  // namespace

// Creates the card for a call and registers it under the call's id, which is how resolveToolResult
// and resolveBackgroundNotification find it again. If an id comes twice, the later card takes over
// the entry.
void TranscriptParser::emitToolUse(const Object& item, const Object& entry, std::optional<Instant> time) {
  const auto rawId = tj::rawString(item, "id");
  std::string id = rawId ? std::string(*rawId) : "L" + std::to_string(lineNumber) + "-tool";
  auto directory = tj::payloadString(entry, "cwd");
  const ToolCall call{tj::payloadString(item, "name").value_or("unknown"), ToolInput(tj::member(item, "input")),
                      directory ? std::move(directory) : cwd};

  auto block = std::make_shared<ToolCallBlock>(id, time, call.name, ToolKind::other, std::string());
  describe(call, *block);

  // The index is the place the new block is about to take, so it has to be read before append. The
  // background check also comes first, because append is given the pointer by move.
  toolIndexById[id] = blocks.size();
  if (isBackgroundShell(*block) && time) backgroundStartById.insert_or_assign(id, *time);
  append(std::move(block));
}

// Completes the card of an earlier call: finds it by id, collects the changes that suit its kind,
// and puts a changed copy in its place. Results without an id, or for a call that is not known,
// are ignored.
void TranscriptParser::resolveToolResult(const Object& entry, const Object& item) {
  const auto rawUseId = tj::rawString(item, "tool_use_id");
  if (!rawUseId) return;
  const std::string useId(*rawUseId);
  const auto found = toolIndexById.find(useId);
  if (found == toolIndexById.end() || !toolAt(blocks, found->second)) return;
  const std::size_t index = found->second;
  const auto time = entryTimestamp(entry);

  const bool isError = tj::isTrue(item, "is_error");
  const auto contentValue = tj::member(item, "content");
  const std::string text = contentText(contentValue);
  // Most results are no stop confirmation; skip the regex on long outputs.
  if (text.find("Successfully stopped task: ") != std::string::npos) {
    // The task named here normally belongs to another card than the one this result completes, so
    // the stop is handled apart from the switch below.
    if (const auto stopped = firstGroup(stopConfirmationRe(), text)) resolveBackgroundStop(*stopped, time);
  }

  // The stop above may have replaced a block; read this one afterwards, and
  // hold it, since the branches below may replace it too.
  const ChatBlockPtr held = blocks[index];
  const ToolCallBlock& block = *held->as<ToolCallBlock>();
  // Structured data sits on the entry, beside the item's content, and may be an object or a plain
  // string. At most one of the two values below is set; if neither is, the branches use the
  // content text.
  const auto result = tj::member(entry, "toolUseResult");
  const auto resultObject = result ? tj::asObject(*result) : std::nullopt;
  const auto resultString = result ? tj::payloadString(*result) : std::nullopt;

  ToolCallBlock::Changes changes;
  changes.status = isError ? ToolStatus::error : ToolStatus::success;
  changes.isTruncated = false;
  changes.isImage = false;
  if (resultObject) {
    changes.duration = durationOf(*resultObject);
    changes.exitCode = tj::exactInteger(*resultObject, "exitCode");
  }
  // An empty text leaves the output unset, whereas the error and shell branches store even an
  // empty output.
  const auto setBoundedOutput = [&changes](std::string_view from) {
    if (from.empty()) return;
    auto bounded = boundOutput(from);
    changes.output = std::move(bounded.text);
    changes.isTruncated = bounded.isTruncated;
  };
  bool makeBackground = false;

  // A failed call skips the handling by kind: it keeps the error text, with the string form of the
  // result as fallback, and registers no background task.
  if (isError) {
    const std::string stripped = stripAnsi(text.empty() ? resultString.value_or("") : text);
    auto bounded = boundOutput(stripped);
    changes.output = std::move(bounded.text);
    changes.isTruncated = bounded.isTruncated;
  } else {
    switch (block.kind) {
      case ToolKind::shell: {
        std::string shellText;
        if (resultObject) {
          std::vector<std::string> streams;
          for (const std::string_view key : {"stdout", "stderr"}) {
            auto stream = tj::payloadString(*resultObject, key);
            // Blank streams are dropped before joining, so a command that wrote only to stderr
            // does not start with an empty line.
            if (stream && !isBlank(*stream)) streams.push_back(std::move(*stream));
          }
          shellText = joined(streams, "\n");
          // An interrupted command counts as failed even though the result was not flagged as an
          // error.
          if (tj::isTrue(*resultObject, "interrupted")) changes.status = ToolStatus::error;
        } else {
          shellText = resultString ? *resultString : text;
        }
        const std::string stripped = stripAnsi(shellText);
        auto bounded = boundOutput(stripped);
        changes.output = std::move(bounded.text);
        changes.isTruncated = bounded.isTruncated;

        std::optional<std::string> taskId;
        if (resultObject) taskId = tj::payloadString(*resultObject, "backgroundTaskId");
        // Only a call already started in the background may take its task
        // id from the text: a foreground command can print "with ID:" too.
        if (!taskId && block.isBackground) taskId = firstGroupIn(bgTaskIdRe(), stripped, text);
        // True only for a call that began in the foreground and whose result object names a
        // background task, since the text is not searched for such calls.
        makeBackground = !block.isBackground && taskId;
        if (block.isBackground || makeBackground) {
          if (taskId) {
            // Stop confirmations know only the task id, and notifications may bring no usable call
            // id, so the card is made reachable by task id too.
            backgroundIndexByTaskId[*taskId] = index;
            if (const auto start = backgroundStartById.find(useId); start != backgroundStartById.end()) {
              // resolveBackgroundStop looks up the start by task id alone, while emitToolUse
              // stored it under the call's id; without this copy a stopped shell would yield no
              // work interval.
              backgroundStartById.insert_or_assign(*taskId, start->second);
            }
          }
          if (auto outputFile = firstGroupIn(bgOutputFileRe(), stripped, text)) {
            // The pattern leaves out one final dot; this removes a second one, so a path followed
            // by two dots comes out without either.
            if (outputFile->ends_with('.')) outputFile->pop_back();
            changes.backgroundOutputFile = std::move(outputFile);
          }
        }
        break;
      }
      case ToolKind::fileEdit:
        if (resultObject) changes.diffUnified = diffFromStructuredPatch(tj::member(*resultObject, "structuredPatch"));
        break;
      case ToolKind::fileRead: {
        const auto file = resultObject ? tj::objectMember(*resultObject, "file") : std::nullopt;
        if (const auto lines = file ? tj::integerPart(*file, "numLines") : std::nullopt) {
          changes.subtitle = std::to_string(*lines) + " lines";
        }
        setBoundedOutput(text);
        // Images are looked for only if the content gave no text. A single part of type "image" is
        // enough to mark the card.
        if (text.empty()) {
          const auto content = contentValue ? tj::asArray(*contentValue) : std::nullopt;
          if (content) {
            for (const Element part : *content) {
              const auto object = tj::asObject(part);
              if (object && tj::rawString(*object, "type") == "image") changes.isImage = true;
            }
          }
        }
        break;
      }
      // These kinds store no result text, only what was set before the switch: status, duration
      // and exit code.
      case ToolKind::fileSearch:
      case ToolKind::webSearch:
      case ToolKind::plan:
        break;
      case ToolKind::todo: {
        const bool hadTodos = block.todos.has_value();
        bool replaced = false;
        if (resultObject) {
          if (!hadTodos) {
            for (const std::string_view key : {"newTodos", "todos", "content"}) {
              if (!tj::hasValue(*resultObject, key)) continue;
              if (auto todos = todosFromList(tj::member(*resultObject, key))) {
                ToolCallBlock::Changes withTodos;
                withTodos.todos = std::move(todos);
                replaceAt(index, block.copyWith(withTodos));
                replaced = true;
              }
              break;
            }
          }
          // Without a list the card tells what changed, as in "status: pending → completed" or
          // "updated: owner, subject". A status change goes before the list of fields.
          if (!replaced) {
            if (const auto change = tj::objectMember(*resultObject, "statusChange")) {
              changes.resultSummary = "status: " + tj::textForm(*change, "from").value_or("") + " → " +
                                      tj::textForm(*change, "to").value_or("");
            } else if (const auto fields = tj::arrayMember(*resultObject, "updatedFields")) {
              std::vector<std::string> names;
              for (const Element field : *fields) names.push_back(tj::textForm(field).value_or(""));
              if (auto list = joined(names, ", "); !list.empty()) changes.resultSummary = "updated: " + list;
            }
          }
        }
        // The plain text is the last resort, used only if neither a list nor a summary was found.
        if (!hadTodos && !replaced && !changes.resultSummary) setBoundedOutput(text);
        break;
      }
      case ToolKind::subagent: {
        if (!resultObject) {
          if (!text.empty()) changes.resultSummary = truncateText(text, kSummaryLimit);
          break;
        }
        changes.agentId = tj::payloadString(*resultObject, "agentId");
        changes.agentType = tj::payloadString(*resultObject, "agentType");
        changes.toolUseCount = tj::integerPart(*resultObject, "totalToolUseCount");
        changes.tokenCount = tj::integerPart(*resultObject, "totalTokens");
        // A resumed agent may be named only by this member. It then serves as agentId, and its
        // presence alone marks the run as asynchronous.
        const std::string resumed = tj::payloadString(*resultObject, "resumedAgentId").value_or("");
        if (!resumed.empty() && !changes.agentId) changes.agentId = resumed;
        if (tj::rawString(*resultObject, "status") == "async_launched" || tj::isTrue(*resultObject, "isAsync") ||
            !resumed.empty()) {
          // Later notifications can name the agent as their task id, so the card is registered
          // under it.
          if (changes.agentId) backgroundIndexByTaskId[*changes.agentId] = index;
          // resolveBackgroundNotification compares the subtitle with this exact word to recognize
          // the card, so both places have to change together. The launch gives no summary; the
          // notification may bring one.
          changes.subtitle = "async";
        } else if (auto summary = contentText(tj::member(*resultObject, "content")); !summary.empty()) {
          changes.resultSummary = truncateText(summary, kSummaryLimit);
        }
        break;
      }
      case ToolKind::webFetch: {
        const auto fetched = resultObject ? tj::payloadString(*resultObject, "result") : std::nullopt;
        if (fetched && !fetched->empty()) changes.resultSummary = truncateText(*fetched, kSummaryLimit);
        break;
      }
      case ToolKind::question:
        if (block.questions && resultObject) {
          ToolCallBlock::Changes answered;
          answered.questions = mergeQuestionAnswers(*block.questions, tj::member(*resultObject, "answers"));
          // The answers go in through a replacement of their own; the final step reads the block
          // again and so keeps them.
          replaceAt(index, block.copyWith(answered));
        }
        break;
      case ToolKind::attachment: {
        const auto attachments = resultObject ? tj::arrayMember(*resultObject, "attachments") : std::nullopt;
        bool foundImage = false;
        if (attachments) {
          for (const Element attachment : *attachments) {
            const auto object = tj::asObject(attachment);
            // The first image that has a path becomes the card's file. If there is none, the case
            // falls through and the text is stored as ordinary output.
            if (!object || !tj::isTrue(*object, "isImage")) continue;
            auto path = tj::payloadString(*object, "path");
            if (!path || path->empty()) continue;
            changes.filePath = std::move(path);
            changes.isImage = true;
            foundImage = true;
            break;
          }
        }
        if (foundImage) break;
        [[fallthrough]];
      }
      case ToolKind::mcp:
      case ToolKind::skill:
      case ToolKind::wakeup:
      case ToolKind::other:
        // A result given as plain string goes before the content text; with a result object or no
        // result at all the content text is used.
        setBoundedOutput(!resultObject && resultString ? *resultString : text);
        break;
    }
  }

  // `block` may be stale after a replacement above.
  auto completed = toolAt(blocks, index)->copyWith(changes);
  // Marks a foreground command that moved to the background during its run. resolveBackgroundStop
  // and resolveBackgroundNotification test this flag before they mark a shell as done.
  if (makeBackground) {
    ToolCallBlock::Changes background;
    background.isBackground = true;
    background.subtitle = "background";
    completed = completed->copyWith(background);
  }
  replaceAt(index, std::move(completed));
}

// Ends the background task named in a stop confirmation. It may be called again for the same task:
// the interval id and backgroundDone keep the second call from recording anything twice.
void TranscriptParser::resolveBackgroundStop(const std::string& taskId, std::optional<Instant> time) {
  const auto found = backgroundIndexByTaskId.find(taskId);
  if (found == backgroundIndexByTaskId.end()) return;
  const ToolCallBlock* block = toolAt(blocks, found->second);
  // Asynchronous sub-agents are registered by task id as well, but they carry only the subtitle
  // "async" and not this flag, so a stop confirmation leaves their cards alone.
  if (!block || !block->isBackground) return;

  const auto start = backgroundStartById.find(taskId);
  // An interval needs both ends in order; with a missing time or an end before the start none is
  // recorded, but the card is still marked as done.
  if (time && start != backgroundStartById.end() && *time >= start->second) {
    // resolveBackgroundNotification builds the same id, so of a stop and a notification for one
    // card only the first adds work time.
    std::string intervalId = "claude-background-" + block->id;
    if (recordedWorktimeIds.insert(intervalId).second) {
      worktimeIntervals.push_back({start->second, *time, WorktimeKind::background, std::move(intervalId)});
    }
  }
  if (!block->backgroundDone) {
    ToolCallBlock::Changes done;
    done.backgroundDone = true;
    replaceAt(found->second, block->copyWith(done));
  }
}

// Handles the notice that a background shell or asynchronous sub-agent has finished: finds the
// card, records the work interval and marks the card as done. A notice that leads to no tool card
// is ignored.
void TranscriptParser::resolveBackgroundNotification(std::string_view text, std::optional<Instant> time) {
  const auto tag = [text](std::string_view name) -> std::optional<std::string> {
    const auto value = extractTag(text, name);
    return value ? std::optional<std::string>(std::string(trimWhiteSpace(*value))) : std::nullopt;
  };
  const auto useId = tag("tool-use-id");
  const auto taskId = tag("task-id");

  std::optional<std::size_t> index;
  if (useId) {
    if (const auto found = toolIndexById.find(*useId); found != toolIndexById.end()) index = found->second;
  }
  // The task id is tried only if the call id is missing or unknown.
  if (!index && taskId) {
    if (const auto found = backgroundIndexByTaskId.find(*taskId); found != backgroundIndexByTaskId.end()) {
      index = found->second;
    }
  }
  const ToolCallBlock* block = index ? toolAt(blocks, *index) : nullptr;
  if (!block) return;

  std::optional<Instant> start;
  // Same order as for the card: the start stored under the call's id is preferred to the one
  // stored under the task id.
  for (const auto& key : {useId, taskId}) {
    if (!key) continue;
    if (const auto found = backgroundStartById.find(*key); found != backgroundStartById.end()) {
      start = found->second;
      break;
    }
  }
  if (time && start && *time >= *start) {
    std::string intervalId = "claude-background-" + block->id;
    if (recordedWorktimeIds.insert(intervalId).second) {
      worktimeIntervals.push_back({*start, *time, WorktimeKind::background, std::move(intervalId)});
    }
  }

  auto outputFile = tag("output-file");
  // A path already known from the call's result is kept, and an empty tag is not taken for a path.
  if (block->backgroundOutputFile || (outputFile && outputFile->empty())) outputFile.reset();

  ToolCallBlock::Changes changes;
  changes.backgroundDone = true;
  changes.backgroundOutputFile = std::move(outputFile);
  // Only background cards and asynchronous sub-agents are changed; a card of another sort stays as
  // it is, even if the notice names it.
  if (block->isBackground) {
    replaceAt(*index, block->copyWith(changes));
  } else if (block->kind == ToolKind::subagent && block->subtitle == "async") {
    // Only the first notice may supply the summary, and only if the card has none yet, so a
    // repeated notice does not overwrite the text.
    const auto summary = block->backgroundDone ? std::nullopt : tag("summary");
    if (summary && !summary->empty() && isBlank(block->resultSummary.value_or(""))) {
      changes.resultSummary = truncateText(*summary, kSummaryLimit);
    }
    replaceAt(*index, block->copyWith(changes));
  }
}

}  // namespace vessa::claude_parser
