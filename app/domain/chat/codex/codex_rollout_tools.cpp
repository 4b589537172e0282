// Tool activity of Codex rollouts: the cards of function calls, custom
// tools (patches and code-mode scripts), web searches, image generation and
// tool search, their completion by outputs and end events, and the life of
// sub-agents.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/codex/codex_rollout_parser_state.h"
#include "domain/chat/codex/codex_tool_scripts.h"

namespace vessa::codex_parser {
namespace {

namespace tj = transcript_json;

// Bounds in UTF-16 units.
constexpr std::size_t kOutputLimit = 4000;
// Bounds the input summaries, result summaries and image prompts of the cards; command output has
// the larger bound above.
constexpr std::size_t kSummaryLimit = 500;
constexpr std::size_t kTitleLimit = 80;
// For titles that carry more than one piece: the two lines of a script's command, or an MCP tool
// with its subject.
constexpr std::size_t kLongTitleLimit = 160;

std::optional<std::string> nonEmptyString(const Object& object, std::string_view key) {
  auto text = tj::payloadString(object, key);
  // An empty string counts as absent, so a chain of fallbacks in a caller moves on to its next
  // field instead of stopping at a blank label.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string_view> nonEmptyRawString(const Object& object, std::string_view key) {
  // The result views the decoded row and holds only while that row is handled. Callers that keep
  // it, as in the turn id and thread id maps, copy it into a string first.
  const auto text = tj::rawString(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string_view lastPathComponent(std::string_view path) {
  // A path without a slash is returned whole, and one that ends in a slash gives an empty view,
  // which handleSubAgentActivity checks for.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A command shown on one line, cut to the title bound. Line feeds become
// spaces after the cut, which they do not move: commands can be long
// scripts, and only the head is shown.
std::string singleLineTitle(std::string_view command) {
  std::string title = truncateWithEllipsis(command, kTitleLimit);
  for (char& ch : title) {
    if (ch == '\n') ch = ' ';
  }
  return title;
}

// The first two lines of a script's command.
std::string commandTitle(std::string_view cmd) {
  // Trimming first keeps leading blank lines from using up one of the two title lines. "\n cd app
  // \n  make\n ls" becomes "cd app\nmake": each line is trimmed by itself and the third is
  // dropped.
  const std::string_view trimmed = trimWhiteSpace(cmd);
  const auto firstBreak = trimmed.find('\n');
  std::string title(trimWhiteSpace(trimmed.substr(0, firstBreak)));
  // Without a line feed the substr above has already taken the whole command, as npos means "to
  // the end", and no second line is added.
  if (firstBreak != std::string_view::npos) {
    const std::string_view rest = trimmed.substr(firstBreak + 1);
    title.append("\n").append(trimWhiteSpace(rest.substr(0, rest.find('\n'))));
  }
  return truncateWithEllipsis(title, kLongTitleLimit);
}

// "server: tool" from "mcp__server__tool"; names with a single part stay.
std::string mcpToolTitle(std::string_view name) {
  // The prefix is optional, and only the first "__" after it splits the name:
  // "mcp__git__show__log" gives server "git" and tool "show__log".
  const std::string_view rest = name.starts_with("mcp__") ? name.substr(5) : name;
  const auto separator = rest.find("__");
  if (separator == std::string_view::npos) return std::string(rest);
  return mcpTitle(rest.substr(0, separator), rest.substr(separator + 2));
}

// A decimal integer written by the agent; one too large for 64 bits counts
// as none rather than failing the row.
// --- Tool output text ---

struct ExecOutput {
  // A view into the text passed to parseExecOutput, so it must be copied or cut into a string
  // before that text goes away.
  std::string_view text;
  // Empty when the output reports no code or one that does not fit; applyToolCallOutput then
  // treats the call as successful.
  std::optional<std::int64_t> exitCode;
  bool truncated = false;
};

// The digits of the first "Process exited with code N" or "Exit code: N" as
// the pattern (?:Process exited with code|Exit code:) (-?[0-9]+) finds them,
// searched by hand: outputs run to megabytes and a pattern engine would check
// the whole text first. Both leads hold " code", so one pass over a long
// output finds whichever comes first.
std::optional<std::string_view> exitCodeDigits(std::string_view text) {
  static constexpr std::string_view kShared = " code";
  static constexpr std::string_view kProcess = "Process exited with code ";
  static constexpr std::string_view kExit = "Exit code: ";
  // Where " code" starts inside each lead. These offsets must change together with the lead
  // strings, as the search below steps back by them from every hit.
  static constexpr std::size_t kSharedInProcess = 19;
  static constexpr std::size_t kSharedInExit = 4;
  for (std::size_t at = findText(text, kShared); at != std::string_view::npos; at = findText(text, kShared, at + 1)) {
    std::size_t start = std::string_view::npos;
    // The position is compared first because it is unsigned: stepping back from a hit too near the
    // start would wrap around and make substr throw.
    if (at >= kSharedInExit && text.substr(at - kSharedInExit).starts_with(kExit)) {
      // Moves to the first character after the lead. In "Exit code: -1" the hit is at 4, so the
      // start is 4 - 4 + 11 = 11, the minus sign.
      start = at - kSharedInExit + kExit.size();
    } else if (at >= kSharedInProcess && text.substr(at - kSharedInProcess).starts_with(kProcess)) {
      start = at - kSharedInProcess + kProcess.size();
    } else {
      continue;
    }
    std::size_t end = start;
    if (end < text.size() && text[end] == '-') ++end;
    // Marks the place after an optional sign, so that a lone "-" does not pass for a number.
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A lead with no digits after it does not end the search; the loop goes on to the next "
    // code", as the pattern would.
    if (end > digits) return text.substr(start, end - start);
  }
  return std::nullopt;
}

// The text after position `from`, the rest of its line and the line end.
std::string_view skipLine(std::string_view text, std::size_t from) {
  // `from` must lie within the text, or substr throws. The callers pass the length of a prefix
  // they have just matched. A line may end in "\n", "\r\n" or a lone "\r".
  std::size_t end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return text.substr(end);
}

// Drops "\r?\n?" at the start.
std::string_view skipLineEnd(std::string_view text) {
  // Takes off one line end at most, so blank lines that belong to the output itself stay.
  if (text.starts_with('\r')) text.remove_prefix(1);
  if (text.starts_with('\n')) text.remove_prefix(1);
  return text;
}

// The body after the first "Output:" line (at the start or after a line feed).
std::optional<std::string_view> textAfterOutputLine(std::string_view text) {
  static constexpr std::string_view kMarker = "Output:\n";
  for (std::size_t at = findText(text, kMarker); at != std::string_view::npos; at = findText(text, kMarker, at + 1)) {
    // The marker has to begin a line: "My Output:\n" is passed over and the search goes on.
    // Everything after the first real marker is body, including later lines that look the same.
    if (at == 0 || text[at - 1] == '\n') return text.substr(at + kMarker.size());
  }
  return std::nullopt;
}

// Code-mode scripts report "Script completed|failed" or a running cell and
// the wall time before their output.
std::string_view withoutScriptHeader(std::string_view text) {
  // The completed and failed forms lose just their words and one line end, while the running form
  // loses its whole line because the cell id follows the words.
  if (text.starts_with("Script completed")) {
    text = skipLineEnd(text.substr(16));
  } else if (text.starts_with("Script failed")) {
    text = skipLineEnd(text.substr(13));
  } else if (text.starts_with("Script running with cell ID")) {
    text = skipLine(text, 27);
  }
  // Tested after the script line is gone, so it works with or without one: "Script completed\nWall
  // time 0.2 seconds\nhi" is reduced to "hi".
  if (text.starts_with("Wall time")) text = skipLine(text, 9);
  return text;
}

// Whether "tokens truncated" or "Warning: truncated output" is in the text.
// Both hold "truncated", so one pass over a long output finds either.
bool mentionsTruncation(std::string_view text) {
  static constexpr std::string_view kWord = "truncated";
  for (std::size_t at = findText(text, kWord); at != std::string_view::npos; at = findText(text, kWord, at + 1)) {
    const std::string_view before = text.substr(0, at);
    // The words before a hit are compared at the end of the prefix and those after it at the start
    // of the rest, so neither check scans the text again.
    if (before.ends_with("tokens ")) return true;
    if (before.ends_with("Warning: ") && text.substr(at + kWord.size()).starts_with(" output")) return true;
  }
  return false;
}

ExecOutput parseExecOutput(std::string_view text) {
  // Reads the status facts from the whole text first, then picks the part to show. "Process exited
  // with code 2\nOutput:\nno such file" gives exit code 2 and the text "no such file".
  ExecOutput out;
  // Kept apart from exitCode: a number too large for 64 bits leaves exitCode empty, yet the line
  // still shows that the text is a command report.
  bool hasExitLine = false;
  if (const auto digits = exitCodeDigits(text)) {
    hasExitLine = true;
    out.exitCode = parseDecimalInt64(*digits);
  }
  // A failed script without a code of its own gets 1, so the card turns to error. The exact match
  // or the line feed keeps out text that merely begins with these words, such as "Script failed to
  // load".
  if (!hasExitLine && (text == "Script failed" || text.starts_with("Script failed\n"))) out.exitCode = 1;
  out.truncated = mentionsTruncation(text);

  // The order matters: an "Output:" line wins over the script header, since what stands before it
  // is report text. The header is stripped by hand only when there is no such line.
  if (const auto body = textAfterOutputLine(text)) {
    out.text = *body;
  } else if (text.starts_with("Script completed") || text.starts_with("Script failed") ||
             text.starts_with("Script running with cell ID") || text.starts_with("Wall time")) {
    out.text = withoutScriptHeader(text);
  } else if (hasExitLine || text.starts_with("Original token count:")) {
    // A report with no "Output:" line has nothing but its own facts to tell, so the card gets an
    // empty output rather than those lines.
    out.text = {};
  } else {
    out.text = text;
  }
  return out;
}

// An output value as text: list outputs are the texts of their input parts.
std::string outputText(const std::optional<Element>& value) {
  // A missing or null output becomes empty text, which still completes the call when applied.
  if (!value || value->is_null()) return {};
  if (auto text = tj::payloadString(*value)) return std::move(*text);
  if (const auto list = tj::asArray(*value)) {
    std::string out;
    for (const Element element : *list) {
      const auto part = tj::asObject(element);
      // Parts of another type, and entries that are not objects, are left out. The remaining texts
      // are joined with nothing between them.
      if (!part || tj::rawString(*part, "type") != "input_text") continue;
      if (const auto text = tj::payloadString(*part, "text")) out.append(*text);
    }
    return out;
  }
  // Any other value, such as an object or a number, is shown as its JSON.
  return tj::encodeJson(*value);
}

// The card title of a patch: the first file's name and how many more.
std::string patchTitle(const std::vector<std::string>& files, const std::string& fallback) {
  // For src/a.cpp, src/b.cpp and src/c.cpp the title is "a.cpp +2"; with no file found it is the
  // fallback, the tool's name.
  if (files.empty()) return fallback;
  std::string title(lastPathComponent(files.front()));
  if (files.size() >= 2) title.append(" +").append(std::to_string(files.size() - 1));
  return title;
}

// The arguments of a call and their JSON text. Made in place and never
// copied: the text may view the string it owns.
class ToolArguments {
 public:
  ToolArguments(const Object& payload, tj::LineDecoder& decoder) {
    // Accepts both forms of "arguments": a string holding JSON, or an object. For any other value,
    // or none, `object` stays empty and `text` is blank, and the callers fall back to their
    // defaults.
    const auto value = tj::member(payload, "arguments");
    if (!value) return;
    if (const auto raw = tj::rawString(*value)) {
      // Arguments short enough that no cut applies are read where they lie.
      if (raw->size() <= kChatTextPayloadLimit) {
        text = *raw;
      } else {
        // The string has to be owned here because the cut makes a new one. The dereference relies
        // on the value having just been read as a string.
        owned_ = *tj::payloadString(*value);
        text = owned_;
      }
      // Text that does not decode to an object leaves `object` empty but stays in `text`, so a
      // card can still show it as its input summary.
      if (const auto decoded = decoder.decode(text, text.size())) object = tj::asObject(*decoded);
    } else if (const auto direct = tj::asObject(*value)) {
      object = direct;
      owned_ = tj::encodeJson(*value);
      text = owned_;
    }
  }
  ToolArguments(const ToolArguments&) = delete;
  ToolArguments& operator=(const ToolArguments&) = delete;

  std::optional<std::string> string(std::string_view key) const {
    return object ? tj::payloadString(*object, key) : std::nullopt;
  }

  // Only while the decoder that produced it lives.
  std::optional<Object> object;
  // Views either the row's payload or `owned_`, so it must not outlive the row or this object.
  std::string_view text;

 private:
  std::string owned_;
};

// Seconds as people write them: "30", "2.5".
std::string secondsText(double milliseconds) {
  const double seconds = milliseconds / 1000;
  // Whole seconds print without a fraction: 30000 ms gives "30", while 2500 ms goes on to the
  // branch below and gives "2.5". The bound keeps the cast inside the 64-bit range, outside which
  // it would be undefined.
  if (std::isfinite(seconds) && seconds == std::trunc(seconds) && std::fabs(seconds) < 9.0e18) {
    return std::to_string(static_cast<std::int64_t>(seconds));
  }
  char buffer[64];
  // Without a format to_chars writes the shortest text that reads back as the same number, so the
  // buffer has ample room and the result code needs no check.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return std::string(buffer, result.ptr);
}

std::vector<TodoItem> planTodos(const ToolArguments& args) {
  std::vector<TodoItem> todos;
  // No plan gives an empty list, so the card still shows a count of zero. Entries that are not
  // objects are skipped; one without a status counts as pending.
  const auto plan = args.object ? tj::arrayMember(*args.object, "plan") : std::nullopt;
  if (!plan) return todos;
  for (const Element element : *plan) {
    const auto item = tj::asObject(element);
    if (!item) continue;
    todos.push_back({tj::textForm(*item, "step").value_or(""), tj::textForm(*item, "status").value_or("pending")});
  }
  return todos;
}

}  // namespace

std::string truncateWithEllipsis(std::string_view text, std::size_t units) {
  // A text no longer than the bound in bytes is no longer in units.
  if (text.size() <= units) return std::string(text);
  const std::string_view prefix = utf16Truncate(text, units);
  // More bytes than the bound need not mean more units: 80 letters "é" are 160 bytes but 80 units,
  // and come back whole without an ellipsis.
  if (prefix.size() == text.size()) return std::string(text);
  std::string out;
  // The ellipsis takes three bytes in UTF-8. It is added after the bound, so a cut text is one
  // unit longer than `units`.
  out.reserve(prefix.size() + 3);
  out.append(prefix).append("…");
  return out;
}

// --- Function calls ---

void RolloutParser::handleFunctionCall(const Row& row) {
  const Object& payload = row.payload;
  const std::string name = tj::payloadString(payload, "name").value_or("");
  const auto callId = tj::rawString(payload, "call_id");
  const ToolArguments args(payload, argumentsDecoder);

  // Starts as a card of kind other titled with the tool's name; the branches below overwrite what
  // they know better, and an unknown tool keeps these values.
  auto block = std::make_shared<ToolCallBlock>(blockId(row, "function_call"), row.timestamp, name, ToolKind::other, name);
  if (name == "spawn_agent") {
    auto taskName = args.string("task_name");
    // A copy, not a view, because taskName is moved into the card a few lines below while the
    // trimmed name is still needed for the index.
    const std::string trimmedTask(taskName ? trimWhiteSpace(*taskName) : std::string_view());
    block->kind = ToolKind::subagent;
    // The spawn counts as done at once, as the agent works on in the background. Its own end is
    // recorded through backgroundDone by handleSubAgentActivity and handleCollabCloseEnd.
    block->status = ToolStatus::success;
    block->title = trimmedTask.empty() ? "Sub-agent" : trimmedTask;
    block->subtitle = "async";
    block->inputSummary = std::move(taskName);
    block->agentType = "codex";
    // The only link from later activity events, which name the agent by path, back to this card.
    // When a task name is used again, the newest card takes it over.
    if (!trimmedTask.empty()) subagentIndexByTaskName[trimmedTask] = blocks.size();
  } else if (name == "exec_command") {
    block->kind = ToolKind::shell;
    block->command = args.string("cmd");
    if (block->command) {
      block->title = singleLineTitle(*block->command);
    } else {
      // Without a command the raw argument text is shown, so that the card is not blank.
      block->inputSummary = truncateWithEllipsis(args.text, kSummaryLimit);
    }
  } else if (name == "write_stdin") {
    block->kind = ToolKind::shell;
    block->command = "stdin: " + args.string("chars").value_or("");
    block->title = singleLineTitle(*block->command);
  } else if (name == "wait") {
    block->kind = ToolKind::shell;
    const auto milliseconds = args.object ? tj::numberMember(*args.object, "yield_time_ms") : std::nullopt;
    // A yield_time_ms of 5000 gives "wait 5s"; without a number the title is plain "wait".
    block->title = milliseconds ? "wait " + secondsText(*milliseconds) + "s" : "wait";
    block->command = block->title;
  } else if (name == "update_plan") {
    block->kind = ToolKind::todo;
    block->todos = planTodos(args);
    block->title = todoCountTitle(static_cast<std::int64_t>(block->todos->size()));
  } else if (name == "view_image") {
    block->kind = ToolKind::shell;
    const auto path = args.string("path");
    block->title = path.value_or(name);
    block->command = path ? "view_image " + *path : name;
    block->filePath = path;
    block->isImage = path.has_value();
  } else if (name.find("__") != std::string::npos) {
    // Reached after the built-in names, so a double underscore is what marks a tool of an MCP
    // server here, with or without the "mcp__" prefix.
    block->kind = ToolKind::mcp;
    block->title = mcpToolTitle(name);
    block->inputSummary = truncateWithEllipsis(args.text, kSummaryLimit);
  } else {
    block->inputSummary = truncateWithEllipsis(args.text, kSummaryLimit);
  }
  // blocks.size() is the place the card is about to take, so this has to run before append.
  // Outputs and end events find their card through this index.
  if (callId) toolIndexByCallId.set(*callId, blocks.size());
  append(std::move(block));
}

// --- Custom tools ---

void RolloutParser::handleCustomToolCall(const Row& row) {
  const Object& payload = row.payload;
  const auto callId = tj::rawString(payload, "call_id");
  // A custom call without a name is taken for a patch, the first case below.
  const std::string name = tj::textForm(payload, "name").value_or("apply_patch");
  const std::string input = tj::payloadString(payload, "input").value_or("");

  auto block = std::make_shared<ToolCallBlock>(blockId(row, "custom_tool_call"), row.timestamp, name, ToolKind::other, name);
  auto describePatch = [&](bool inScript) {
    // inScript tells patchFiles whether the input is the patch itself or a script with the patch
    // inside. Only the first file becomes the card's path; the others show as a count in the
    // title.
    const auto files = patchFiles(input, inScript);
    block->kind = ToolKind::fileEdit;
    block->title = patchTitle(files, name);
    if (!files.empty()) block->filePath = files.front();
  };
  auto contains = [&](std::string_view needle) { return containsText(input, needle); };

  if (name != "exec") {
    // Any custom tool other than "exec" is shown as a file edit, with its whole input read as a
    // patch.
    describePatch(false);
  } else {
    ScriptFields fields(input);
    const std::optional<std::string> mcpTool = scriptMcpTool(input);
    // The first match decides the card, so the order of these tests is a ranking: a script that
    // both applies a patch and runs a command is shown as a file edit.
    if (contains("tools.apply_patch") || contains("*** Begin Patch")) {
      describePatch(true);
    } else if (contains("tools.exec_command")) {
      block->kind = ToolKind::shell;
      block->command = fields.first("cmd");
      // A command that cannot be read from the script leaves the title at the tool's name, and the
      // script's head is shown instead.
      if (block->command) {
        block->title = commandTitle(*block->command);
      } else {
        block->inputSummary = truncateWithEllipsis(input, kSummaryLimit);
      }
    } else if (contains("tools.write_stdin")) {
      block->kind = ToolKind::shell;
      block->command = "stdin: " + fields.first("chars").value_or("");
      block->title = singleLineTitle(*block->command);
    } else if (contains("tools.update_plan")) {
      const auto steps = fields.all("step");
      const auto statuses = fields.all("status");
      std::vector<TodoItem> todos;
      // Steps and statuses are collected separately and paired by position. With three steps and
      // two statuses the third step becomes "pending"; surplus statuses are ignored.
      for (std::size_t i = 0; i < steps.size(); ++i) {
        todos.push_back({steps[i], i < statuses.size() ? statuses[i] : "pending"});
      }
      // Replaces "exec", so the card carries the same tool name as a direct update_plan call.
      block->toolName = "update_plan";
      block->kind = ToolKind::todo;
      block->title = todoCountTitle(static_cast<std::int64_t>(todos.size()));
      block->todos = std::move(todos);
    } else if (contains("tools.view_image")) {
      const auto path = fields.first("path");
      block->kind = ToolKind::shell;
      block->title = path.value_or("view_image");
      block->command = path ? "view_image " + *path : "view_image";
      block->filePath = path;
      block->isImage = path.has_value();
    } else if (contains("tools.web__run")) {
      // A session fact as well as a card: handleWebSearchCall sets the same flag for searches made
      // outside scripts.
      searchEnabled = true;
      auto query = fields.first("q");
      if (!query) query = fields.first("query");
      block->kind = ToolKind::webSearch;
      block->title = searchTitle("Web search", query);
    } else if (!mcpTool) {
      // No known helper and no MCP tool in the script: the card stays of kind other and shows the
      // head of the script.
      block->inputSummary = truncateWithEllipsis(input, kSummaryLimit);
    } else {
      block->toolName = *mcpTool;
      block->kind = ToolKind::mcp;
      block->title = mcpToolTitle(*mcpTool);
      // The first of these fields found in the script is added to the title to tell calls of the
      // same tool apart; without one the title is just server and tool.
      auto subject = fields.first("query");
      if (!subject) subject = fields.first("target");
      if (!subject) subject = fields.first("name");
      if (subject) block->title = truncateWithEllipsis(block->title + " · " + *subject, kLongTitleLimit);
      block->inputSummary = truncateWithEllipsis(input, kSummaryLimit);
    }
    if (block->kind == ToolKind::fileEdit) {
      const auto metadata = tj::objectMember(payload, "internal_chat_message_metadata_passthrough");
      if (const auto turnId = metadata ? nonEmptyRawString(*metadata, "turn_id") : std::nullopt) {
        // Remembers the turn under the card's coming index, for handlePatchApplyEnd to match by
        // when the end event's call id is not indexed. Like the call id index, it must be written
        // before append.
        fileEditTurnIds[blocks.size()] = std::string(*turnId);
      }
    }
  }
  if (callId) toolIndexByCallId.set(*callId, blocks.size());
  append(std::move(block));
}

// --- Outputs and end events ---

std::optional<std::pair<std::size_t, const ToolCallBlock*>> RolloutParser::pairedBlock(
    const std::optional<Element>& callId) const {
  const auto key = callId ? tj::rawString(*callId) : std::nullopt;
  if (!key) return std::nullopt;
  const std::size_t* found = toolIndexByCallId.find(*key);
  // An index outside the list or a block of another type counts as not found, so callers can use
  // the pointer without further checks.
  if (found == nullptr || *found >= blocks.size()) return std::nullopt;
  const auto* block = blocks[*found]->as<ToolCallBlock>();
  if (!block) return std::nullopt;
  return std::make_pair(*found, block);
}

void RolloutParser::handleToolCallOutput(const Object& payload) {
  const auto callId = tj::rawString(payload, "call_id");
  if (!callId) return;
  const auto output = tj::member(payload, "output");
  // A text output short enough that no cut applies is read where it lies.
  if (const auto raw = output ? tj::rawString(*output) : std::nullopt; raw && raw->size() <= kChatTextPayloadLimit) {
    applyToolCallOutput(*callId, *raw);
    return;
  }
  // Also taken when there is no output at all: the text is then empty, and the call still ends as
  // a success.
  applyToolCallOutput(*callId, outputText(output));
}

void RolloutParser::applyToolCallOutput(std::string_view callId, std::string_view text) {
  const std::size_t* found = toolIndexByCallId.find(callId);
  const ToolCallBlock* block = found != nullptr && *found < blocks.size() ? blocks[*found]->as<ToolCallBlock>() : nullptr;
  if (!block) {
    // The output came before its call. It is copied because `text` may view the current row, and
    // cut to the payload bound since it may wait until the end of the parse.
    pendingOutputs.set(callId, truncateChatTextPayload(text));
    return;
  }
  const ExecOutput out = parseExecOutput(text);
  ToolCallBlock::Changes changes;
  // No exit code means success, as tools other than commands do not report one.
  changes.status = out.exitCode && *out.exitCode != 0 ? ToolStatus::error : ToolStatus::success;
  changes.output = truncateWithEllipsis(out.text, kOutputLimit);
  changes.exitCode = out.exitCode;
  // Tells that the output itself mentions truncation, not that the cut to kOutputLimit shortened
  // it.
  if (out.truncated) changes.isTruncated = true;
  changeToolBlock(blocks[*found], std::move(changes));
  // Drops a waiting output for this call, such as the one a retry has just applied; it must not be
  // applied again.
  pendingOutputs.erase(callId);
}

void RolloutParser::handleExecCommandEnd(const Object& payload) {
  const auto paired = pairedBlock(tj::member(payload, "call_id"));
  // An end event for a card that is not a shell card is ignored.
  if (!paired || paired->second->kind != ToolKind::shell) return;
  const ToolCallBlock& block = *paired->second;
  ToolCallBlock::Changes changes;
  // The event only fills gaps: an output already on the card stays, since it had its report lines
  // removed by parseExecOutput.
  if (!block.output || block.output->empty()) {
    // Read where it lies: of outputs running to megabytes only the head is
    // kept, and the payload cut leaves the head as it is.
    auto output = nonEmptyRawString(payload, "aggregated_output");
    if (!output) output = nonEmptyRawString(payload, "stdout");
    if (output) changes.output = truncateWithEllipsis(*output, kOutputLimit);
  }
  const auto exit = tj::integerPart(payload, "exit_code");
  // A code already read from the output wins over the event's.
  changes.exitCode = block.exitCode ? block.exitCode : exit;
  // Only a running card changes status here, so an error or success set by the output is not
  // overturned. On a running card an exit_code of 127 gives error and 0 gives success.
  if (block.status == ToolStatus::running && exit) changes.status = *exit != 0 ? ToolStatus::error : ToolStatus::success;
  changeToolBlock(blocks[paired->first], std::move(changes));
}

void RolloutParser::handleMcpToolCallEnd(const Object& payload) {
  const auto paired = pairedBlock(tj::member(payload, "call_id"));
  if (!paired) return;
  const auto result = tj::member(payload, "result");
  if (!result || result->is_null()) return;
  // A string result is shown as it is, any other value as its JSON.
  const std::string resultText = tj::payloadString(*result).value_or(tj::encodeJson(*result));
  ToolCallBlock::Changes changes;
  // The event proves that this was an MCP call, whatever kind the card was given from the tool's
  // name. The status is left to the call's output.
  changes.kind = ToolKind::mcp;
  changes.resultSummary = truncateWithEllipsis(resultText, kSummaryLimit);
  if (const auto invocation = tj::objectMember(payload, "invocation")) {
    const auto server = nonEmptyRawString(*invocation, "server");
    const auto tool = nonEmptyRawString(*invocation, "tool");
    // Needs both names; with one missing the title made from the call stays.
    if (server && tool) changes.title = mcpTitle(*server, *tool);
  }
  changeToolBlock(blocks[paired->first], std::move(changes));
}

void RolloutParser::handlePatchApplyEnd(const Object& payload) {
  auto openEdit = [&](std::size_t index) {
    const auto* block = blocks[index]->as<ToolCallBlock>();
    // An edit is open while it has no diff. Attaching one closes it, which lets the searches below
    // pass to the next edit.
    return block && block->kind == ToolKind::fileEdit && !block->diffUnified ? block : nullptr;
  };
  std::optional<std::size_t> target;
  const auto callId = tj::rawString(payload, "call_id");
  const std::size_t* indexed = callId ? toolIndexByCallId.find(*callId) : nullptr;
  if (indexed != nullptr) {
    const auto* block = *indexed < blocks.size() ? blocks[*indexed]->as<ToolCallBlock>() : nullptr;
    // A known call id is final: when it leads to something other than a file edit, the event is
    // dropped rather than given to another card by the searches below.
    if (!block || block->kind != ToolKind::fileEdit) return;
    target = *indexed;
  } else if (const auto turnId = nonEmptyRawString(payload, "turn_id")) {
    // Takes the oldest open edit of the turn, so two patches in one turn get their diffs in the
    // order they were made. If none matches, the event is dropped.
    for (std::size_t i = 0; i < blocks.size() && !target; ++i) {
      const auto turn = fileEditTurnIds.find(i);
      if (openEdit(i) && turn != fileEditTurnIds.end() && turn->second == *turnId) target = i;
    }
  } else {
    // With no turn id either, the newest open edit is taken. Counting from size down and using i -
    // 1 keeps the unsigned index from passing below zero.
    for (std::size_t i = blocks.size(); i > 0 && !target; --i) {
      if (openEdit(i - 1)) target = i - 1;
    }
  }
  if (!target) return;

  std::vector<std::string> lines;
  if (const auto changed = tj::objectMember(payload, "changes")) {
    for (const auto field : *changed) {
      const auto change = tj::asObject(field.value);
      if (!change) continue;
      // Each file gives a heading such as "--- src/a.cpp (update)", followed by its diff when
      // there is one.
      lines.push_back("--- " + std::string(field.key) + " (" + tj::textForm(*change, "type").value_or("update") + ")");
      if (auto diff = nonEmptyString(*change, "unified_diff")) lines.push_back(std::move(*diff));
    }
  }
  ToolCallBlock::Changes changes;
  // Anything but a true "success" marks the edit as failed, including a missing field.
  changes.status = tj::isTrue(payload, "success") ? ToolStatus::success : ToolStatus::error;
  // With no changes listed the diff stays unset, so the edit still counts as open to a later
  // event.
  if (!lines.empty()) changes.diffUnified = joined(lines, "\n");
  changeToolBlock(blocks[*target], std::move(changes));
}

// --- Web search, image generation, tool search ---

void RolloutParser::handleWebSearchCall(const Row& row) {
  const Object& payload = row.payload;
  searchEnabled = true;
  const auto actionValue = tj::member(payload, "action");
  const auto action = actionValue ? tj::asObject(*actionValue) : std::nullopt;
  std::optional<std::string> label;
  // The label is the action's query, then its url, then the payload's own query. Blank strings are
  // skipped on the way.
  if (action) label = nonEmptyString(*action, "query");
  if (action && !label) label = nonEmptyString(*action, "url");
  if (!label) label = nonEmptyString(payload, "query");

  std::string key;
  if (action) {
    // The whole action serves as the key, so two reports of one search match even when their other
    // fields differ.
    key = tj::encodeJson(*actionValue);
  } else if (auto callId = tj::textForm(payload, "call_id")) {
    key = std::move(*callId);
  } else {
    // With neither label nor ids the row index is the key, so such a search gets a card of its
    // own.
    key = label.value_or(std::to_string(row.index));
  }
  // The same search reported as an item and as an end event.
  if (key == lastWebSearchKey && lastWebSearchRow && row.index - *lastWebSearchRow <= 2) {
    // Moving the row forward makes the distance count from the latest report: the same key at rows
    // 10, 12 and 14 gives one card, though 14 is more than two rows from the first.
    lastWebSearchRow = row.index;
    return;
  }
  lastWebSearchKey = std::move(key);
  lastWebSearchRow = row.index;
  auto block = std::make_shared<ToolCallBlock>(blockId(row, "web_search_call"), row.timestamp, "web_search",
                                               ToolKind::webSearch, label.value_or("Web search"));
  // Complete from the start: the call is not entered in toolIndexByCallId, so no later output
  // could finish it.
  block->status = ToolStatus::success;
  append(std::move(block));
}

void RolloutParser::handleImageGeneration(const Row& row) {
  const Object& payload = row.payload;
  auto callKeyValue = tj::member(payload, "call_id");
  // The same image may be reported under "call_id" or "id"; either one leads to the same card,
  // which the first report creates and later ones update.
  if (!callKeyValue || callKeyValue->is_null()) callKeyValue = tj::member(payload, "id");
  const auto callKeyView = callKeyValue ? tj::rawString(*callKeyValue) : std::nullopt;
  const std::optional<std::string> callKey =
      callKeyView ? std::optional<std::string>(std::string(*callKeyView)) : std::nullopt;
  const auto savedPath = nonEmptyString(payload, "saved_path");
  const auto revisedPrompt = tj::payloadString(payload, "revised_prompt");
  const auto prompt = revisedPrompt ? std::optional<std::string>(truncateWithEllipsis(*revisedPrompt, kSummaryLimit))
                                    : std::nullopt;

  const std::size_t* indexed = callKey ? toolIndexByCallId.find(*callKey) : nullptr;
  const ToolCallBlock* existing =
      indexed != nullptr && *indexed < blocks.size() ? blocks[*indexed]->as<ToolCallBlock>() : nullptr;
  // A path saved by an earlier report still counts, so a later report without one does not turn a
  // finished image back to running.
  const bool isImage = savedPath || (existing && existing->filePath);
  const ToolStatus status =
      isImage || tj::rawString(payload, "status") == "completed" ? ToolStatus::success : ToolStatus::running;
  if (existing) {
    ToolCallBlock::Changes changes;
    changes.toolName = "image_generation";
    changes.kind = ToolKind::attachment;
    changes.status = status;
    changes.title = "image_generation";
    changes.filePath = savedPath;
    changes.isImage = isImage;
    changes.inputSummary = prompt;
    changeToolBlock(blocks[*indexed], std::move(changes));
    return;
  }
  // The call key itself is the block's id when there is one; otherwise the id comes from the row.
  auto block = std::make_shared<ToolCallBlock>(callKey.value_or(blockId(row, "image_generation")), row.timestamp,
                                               "image_generation", ToolKind::attachment, "image_generation");
  block->status = status;
  block->filePath = savedPath;
  block->inputSummary = prompt;
  block->isImage = isImage;
  if (callKey) toolIndexByCallId.set(*callKey, blocks.size());
  append(std::move(block));
}

void RolloutParser::handleToolSearchCall(const Row& row) {
  const Object& payload = row.payload;
  // Here the arguments are read only as an object, not as JSON text as in ToolArguments. Without a
  // query the title ends after the colon.
  const auto arguments = tj::objectMember(payload, "arguments");
  const auto query = arguments ? tj::payloadString(*arguments, "query") : std::nullopt;
  auto block = std::make_shared<ToolCallBlock>(blockId(row, "tool_search_call"), row.timestamp, "tool_search",
                                               ToolKind::other, "Tool search: " + query.value_or(""));
  if (const auto callId = tj::rawString(payload, "call_id")) {
    toolIndexByCallId.set(*callId, blocks.size());
  }
  append(std::move(block));
}

void RolloutParser::handleToolSearchOutput(const Object& payload) {
  const auto paired = pairedBlock(tj::member(payload, "call_id"));
  if (!paired) return;
  std::int64_t count = 0;
  if (const auto tools = tj::arrayMember(payload, "tools")) {
    for (const Element element : *tools) {
      const auto group = tj::asObject(element);
      const auto nested = group ? tj::arrayMember(*group, "tools") : std::nullopt;
      // A group counts the tools it holds and any other entry counts as one: a group of three and
      // a single tool give "Discovered 4 tools". An empty group adds nothing.
      count += nested ? static_cast<std::int64_t>(nested->size()) : 1;
    }
  }
  ToolCallBlock::Changes changes;
  changes.status = ToolStatus::success;
  changes.output = "Discovered " + std::to_string(count) + " tools";
  changeToolBlock(blocks[paired->first], std::move(changes));
}

// --- Sub-agents ---

void RolloutParser::handleSubAgentActivity(const Object& payload) {
  const auto threadId = nonEmptyRawString(payload, "agent_thread_id");
  const auto agentPath = nonEmptyRawString(payload, "agent_path");
  if (!threadId || !agentPath) return;
  // The last part of the path is the task name given at the spawn: "/root/fix_tests" finds the
  // card indexed under "fix_tests". Both sides are trimmed, or they would not match.
  const std::string taskName(trimWhiteSpace(lastPathComponent(*agentPath)));
  if (taskName.empty()) return;
  const auto indexed = subagentIndexByTaskName.find(taskName);
  if (indexed == subagentIndexByTaskName.end() || indexed->second >= blocks.size()) return;
  const auto* block = blocks[indexed->second]->as<ToolCallBlock>();
  if (!block) return;
  const bool interrupted = tj::rawString(payload, "kind") == "interrupted";
  // Once the card knows its agent, further activity brings nothing new; only an interruption still
  // has to be recorded.
  if (block->agentId == *threadId && !interrupted) return;
  ToolCallBlock::Changes changes;
  changes.agentId = std::string(*threadId);
  if (interrupted) changes.backgroundDone = true;
  changeToolBlock(blocks[indexed->second], std::move(changes));
  // From here on the agent can be found by thread id, which is what handleCollabCloseEnd has to go
  // by.
  subagentIndexByThreadId.insert_or_assign(std::string(*threadId), indexed->second);
}

void RolloutParser::handleCollabAgentSpawnEnd(const Object& payload) {
  const auto newThreadId = nonEmptyRawString(payload, "new_thread_id");
  const auto paired = pairedBlock(tj::member(payload, "call_id"));
  if (!newThreadId || !paired) return;
  ToolCallBlock::Changes changes;
  // The spawn is matched by call id, so it also reaches a card that was not recognised as a
  // sub-agent from its tool's name.
  changes.kind = ToolKind::subagent;
  changes.title = nonEmptyString(payload, "new_agent_nickname");
  changes.agentId = std::string(*newThreadId);
  changes.agentType = nonEmptyString(payload, "new_agent_role");
  changeToolBlock(blocks[paired->first], std::move(changes));
  // Lets the close event, which carries a thread id and is not matched by call id, find this card.
  subagentIndexByThreadId.insert_or_assign(std::string(*newThreadId), paired->first);
}

void RolloutParser::handleCollabCloseEnd(const Object& payload) {
  const auto threadId = nonEmptyRawString(payload, "receiver_thread_id");
  if (!threadId) return;
  const auto indexed = subagentIndexByThreadId.find(*threadId);
  if (indexed == subagentIndexByThreadId.end() || indexed->second >= blocks.size()) return;
  const auto* block = blocks[indexed->second]->as<ToolCallBlock>();
  if (!block) return;
  ToolCallBlock::Changes changes;
  // Closing counts as success unless the status below holds a failure text.
  changes.status = ToolStatus::success;
  changes.backgroundDone = true;
  if (const auto status = tj::objectMember(payload, "status")) {
    auto failure = tj::member(*status, "error");
    // "failed" is read when "error" is missing or null.
    if (!failure || failure->is_null()) failure = tj::member(*status, "failed");
    if (const auto failureText = failure ? tj::payloadString(*failure) : std::nullopt) {
      changes.status = ToolStatus::error;
      changes.resultSummary = truncateWithEllipsis(*failureText, kSummaryLimit);
    } else if (const auto completed = tj::payloadString(*status, "completed")) {
      // The agent's closing message becomes the summary, and is read only when there is no failure
      // text.
      changes.resultSummary = truncateWithEllipsis(*completed, kSummaryLimit);
    }
  }
  changeToolBlock(blocks[indexed->second], std::move(changes));
}

}  // namespace vessa::codex_parser
