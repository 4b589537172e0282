#include "domain/chat/grok/grok_tool_mapper.h"

#include <array>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/grok/grok_tool_mapper_values.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {

namespace grok_values {

std::optional<std::string> text(const transcript_json::Element& value) {
  auto string = transcript_json::payloadString(value);
  if (!string || isBlank(*string)) return std::nullopt;
  return string;
}

std::optional<std::string> text(const transcript_json::Object& object, std::string_view key) {
  auto string = transcript_json::payloadString(object, key);
  if (!string || isBlank(*string)) return std::nullopt;
  return string;
}

// Accepting an optional object lets a lookup through a missing parent end in none without a check
// at each call.
std::optional<std::string> text(const std::optional<transcript_json::Object>& object, std::string_view key) {
  if (!object) return std::nullopt;
  return text(*object, key);
}

}  // namespace grok_values

namespace {

namespace json = transcript_json;
using grok_values::text;

bool isWebSearch(std::string_view lowered) { return lowered.starts_with("web search"); }
bool isXSearch(std::string_view lowered) { return lowered.starts_with("x search"); }

// "Web Search:" becomes "web search", the form the name table and the prefix checks are written
// for.
std::string normalizedToolName(std::string_view toolName) {
  std::string name = lowerCaseText(trimWhiteSpace(toolName));
  while (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

// Expects both arguments in lower case. None means the word is unknown and the caller should try
// its next source.
std::optional<ToolKind> kindFromProtocol(std::string_view kind, std::string_view name) {
  if (kind == "read") return ToolKind::fileRead;
  if (kind == "edit" || kind == "delete" || kind == "move") return ToolKind::fileEdit;
  // The protocol has one word for both kinds of search, so the tool name decides between web and
  // files.
  if (kind == "search") return isWebSearch(name) || isXSearch(name) ? ToolKind::webSearch : ToolKind::fileSearch;
  if (kind == "execute") return ToolKind::shell;
  if (kind == "fetch") return ToolKind::webFetch;
  // These two words are final answers: kind() returns at once and the agent's own kind is not
  // consulted.
  if (kind == "think" || kind == "other") return ToolKind::other;
  return std::nullopt;
}

template <std::size_t N>
std::optional<ToolKind> lookUp(const std::array<std::pair<std::string_view, ToolKind>, N>& table,
                               std::string_view key) {
  for (const auto& [name, kind] : table) {
    if (name == key) return kind;
  }
  return std::nullopt;
}

// Keys must be lower case, since kind() lower-cases the agent's word before an exact comparison.
// The array size is part of the type and has to grow with a new entry.
constexpr std::array<std::pair<std::string_view, ToolKind>, 12> kExtensionKinds{{
    {"execute", ToolKind::shell},
    {"read", ToolKind::fileRead},
    {"search", ToolKind::fileSearch},
    {"list", ToolKind::fileSearch},
    {"search_tool", ToolKind::fileSearch},
    {"edit", ToolKind::fileEdit},
    {"write", ToolKind::fileEdit},
    {"plan", ToolKind::todo},
    {"web_fetch", ToolKind::webFetch},
    {"use_tool", ToolKind::mcp},
    {"background_task_action", ToolKind::shell},
    {"kill_task_action", ToolKind::shell},
}};

// Compared with the normalised tool name, and reached only when neither recorded kind was
// recognised and the input has no command.
constexpr std::array<std::pair<std::string_view, ToolKind>, 12> kToolNameKinds{{
    {"run_terminal_command", ToolKind::shell},
    {"read_file", ToolKind::fileRead},
    {"search_replace", ToolKind::fileEdit},
    {"write", ToolKind::fileEdit},
    {"grep", ToolKind::fileSearch},
    {"list_dir", ToolKind::fileSearch},
    {"search_tool", ToolKind::fileSearch},
    {"todo_write", ToolKind::todo},
    {"web_fetch", ToolKind::webFetch},
    {"use_tool", ToolKind::mcp},
    {"get_command_or_subagent_output", ToolKind::shell},
    {"kill_command_or_subagent", ToolKind::shell},
}};

ToolKind kind(std::optional<std::string_view> acpKind, std::optional<std::string_view> extensionKind,
              bool hasCommand, std::string_view name) {
  if (acpKind) {
    if (auto found = kindFromProtocol(lowerCaseText(*acpKind), name)) return *found;
  }
  if (extensionKind) {
    if (auto found = lookUp(kExtensionKinds, lowerCaseText(*extensionKind))) return *found;
  }
  if (hasCommand) return ToolKind::shell;
  if (auto found = lookUp(kToolNameKinds, name)) return *found;
  if (isWebSearch(name) || isXSearch(name)) return ToolKind::webSearch;
  return ToolKind::other;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// With cwd "/w/app/", "src/a.c" becomes "/w/app/src/a.c". An empty path, one that already starts
// with a slash, or any path without a known directory comes back unchanged. Segments such as ".."
// are not resolved.
std::optional<std::string> absolute(std::optional<std::string> path, std::optional<std::string_view> cwd) {
  if (!path || path->empty() || path->starts_with('/')) return path;
  const std::string_view root = withoutTrailingSlashes(cwd.value_or(std::string_view()));
  if (root.empty()) return path;
  std::string joined(root);
  joined.append("/").append(*path);
  return joined;
}

std::optional<std::string> relative(const std::optional<std::string>& path, std::optional<std::string_view> cwd) {
  if (!path) return std::nullopt;
  const std::string_view root = withoutTrailingSlashes(cwd.value_or(std::string_view()));
  const std::string_view full(*path);
  // The slash check keeps the match on a whole directory name: with root "/w/app", "/w/app/x"
  // becomes "x" but "/w/app2/x" stays whole. A path equal to the root also stays whole, as nothing
  // would be left to show.
  if (!root.empty() && full.size() > root.size() && full.starts_with(root) && full[root.size()] == '/') {
    return std::string(full.substr(root.size() + 1));
  }
  return path;
}

constexpr std::size_t kCommandTitleUnits = 80;

std::string oneLine(const std::optional<std::string>& command) {
  if (!command) return "Run command";
  // Without a newline find() returns npos, and substr() then takes the whole command.
  const std::string_view firstLine = trimWhiteSpace(std::string_view(*command).substr(0, command->find('\n')));
  if (firstLine.empty()) return "Run command";
  if (utf16Length(firstLine) <= kCommandTitleUnits) return std::string(firstLine);
  // Three units are kept back for the dots, so 77 units of text plus "..." stay within the limit
  // of 80.
  return std::string(utf16Truncate(firstLine, kCommandTitleUnits - 3)) + "...";
}

// Only the first "__" separates server and tool: "a__b__c" gives server "a" and tool "b__c". A
// name without it is the title as it stands.
std::optional<std::string> mcpTitleOfName(const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  const std::size_t separator = name->find("__");
  if (separator == std::string::npos) return name;
  return mcpTitle(std::string_view(*name).substr(0, separator), std::string_view(*name).substr(separator + 2));
}

std::optional<std::string> mcpTitleFromParts(const std::optional<std::string>& server,
                                             const std::optional<std::string>& tool) {
  if (!server || !tool) return std::nullopt;
  return mcpTitle(*server, *tool);
}

// No input is written as an empty object, so the summary is still valid JSON text.
std::string summary(const json::Element* input) {
  return truncateChatTextPayload(input ? json::encodeJson(*input) : std::string("{}"));
}

// Only the first entry is looked at; if it is not an object the result is none, even when later
// entries are.
std::optional<json::Object> firstLocation(const json::Element* locations) {
  if (!locations) return std::nullopt;
  const auto list = json::asArray(*locations);
  if (!list || list->size() == 0) return std::nullopt;
  return json::asObject(*list->begin());
}

// A blank value counts as missing, so a later key can still supply the text.
std::optional<std::string> firstText(const std::optional<json::Object>& object,
                                     std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (auto found = text(object, key)) return found;
  }
  return std::nullopt;
}

std::optional<std::int64_t> integer(const std::optional<json::Object>& object, std::string_view key) {
  if (!object) return std::nullopt;
  return json::integerPart(*object, key);
}

// None rather than an empty string for no parts, so that callers can tell "nothing found" from
// text and use a fallback.
std::optional<std::string> joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  std::string all = parts.front();
  for (std::size_t index = 1; index < parts.size(); ++index) all.append("\n").append(parts[index]);
  return all;
}

// The query of an X search sits in the raw output's "input", itself JSON.
std::optional<std::string> xSearchQuery(const std::optional<json::Object>& rawOutput) {
  const auto input = text(rawOutput, "input");
  if (!input) return std::nullopt;
  // The parser owns the decoded document, so it must outlive every use of the element. The query
  // is copied into a string before the parser goes out of scope.
  simdjson::dom::parser parser;
  json::Element decoded;
  if (parser.parse(*input).get(decoded) != simdjson::SUCCESS) return std::nullopt;
  const auto object = json::asObject(decoded);
  return text(object, "query");
}

}  // namespace

// None covers both a missing and an unknown status; each caller decides what that means. A new
// call, for example, falls back to running.
std::optional<ToolStatus> grokToolStatus(const json::Element* value) {
  if (!value) return std::nullopt;
  auto form = json::textForm(*value);
  if (!form) return std::nullopt;
  const std::string status = lowerCaseText(*form);
  if (status == "pending" || status == "in_progress") return ToolStatus::running;
  if (status == "completed" || status == "complete" || status == "success") return ToolStatus::success;
  if (status == "failed" || status == "error") return ToolStatus::error;
  if (status == "denied" || status == "cancelled" || status == "canceled") return ToolStatus::denied;
  return std::nullopt;
}

std::optional<std::vector<TodoItem>> grokTodos(const json::Element* value) {
  if (!value) return std::nullopt;
  const auto list = json::asArray(*value);
  if (!list) return std::nullopt;
  std::vector<TodoItem> todos;
  for (const json::Element element : *list) {
    const auto item = json::asObject(element);
    // Entries that are not objects are dropped, so the count in a title can be lower than the
    // length of the recorded list. An empty list gives an empty result, not none.
    if (!item) continue;
    todos.push_back(TodoItem{.text = firstText(item, {"content", "step"}).value_or(""),
                             .status = text(*item, "status").value_or("pending")});
  }
  return todos;
}

std::shared_ptr<const ToolCallBlock> grokToolCall(std::string id, std::string_view toolName,
                                                  const json::Element* rawInput, const GrokToolCallDetails& details) {
  const std::optional<json::Object> input = rawInput ? json::asObject(*rawInput) : std::nullopt;
  const std::optional<json::Object> location = firstLocation(details.locations);
  const std::optional<std::string> command = text(input, "command");
  // The protocol's location takes precedence over the path arguments in the input, whose key
  // differs from tool to tool.
  std::optional<std::string> path = text(location, "path");
  if (!path) path = firstText(input, {"target_file", "target_directory", "file_path", "path"});
  const std::optional<std::string> filePath = absolute(std::move(path), details.cwd);

  std::optional<std::int64_t> lineStart = integer(location, "line");
  if (!lineStart) lineStart = integer(input, "offset");
  // Line numbers start at 1, so zero and negative values mean no known line. This has to come
  // before the end is computed from the start.
  if (lineStart && *lineStart < 1) lineStart.reset();
  const std::optional<std::int64_t> limit = integer(input, "limit");
  std::optional<std::int64_t> lineEnd;
  if (lineStart && limit && *limit >= 1) lineEnd = *lineStart + *limit - 1;

  const std::string name = normalizedToolName(toolName);
  const ToolKind toolKind = kind(details.acpKind, details.extensionKind, command.has_value(), name);

  // The fallback survives only if no branch below recognises the name; the named branches
  // overwrite it.
  std::string title(trimWhiteSpace(details.fallbackTitle.value_or(std::string_view())));
  std::optional<std::string> diff;
  std::optional<std::vector<TodoItem>> todos;
  if (name == "run_terminal_command") {
    title = text(input, "description").value_or(oneLine(command));
  } else if (name == "read_file") {
    title = relative(filePath, details.cwd).value_or("Read file");
    if (lineStart) title += ":" + std::to_string(*lineStart);
  } else if (name == "list_dir") {
    title = relative(filePath, details.cwd).value_or("List directory");
  } else if (name == "grep") {
    title = text(input, "pattern").value_or("Search files");
  } else if (name == "search_replace") {
    title = relative(filePath, details.cwd).value_or("Edit file");
    // Blank strings read as absent here. Replacing "a" with an empty string therefore shows just
    // "-a", and two blank strings give no diff at all.
    diff = grokUnifiedDiff(text(input, "new_string"), text(input, "old_string"), filePath);
  } else if (name == "write") {
    title = relative(filePath, details.cwd).value_or("Write file");
    // The input holds no earlier content, so the text is shown as a new file with each line added.
    diff = grokUnifiedDiff(firstText(input, {"content", "new_string"}), std::nullopt, filePath);
  } else if (name == "todo_write") {
    // The element is kept in a local because grokTodos() takes a pointer to it.
    const auto todoList = input ? json::member(*input, "todos") : std::nullopt;
    todos = grokTodos(todoList ? &*todoList : nullptr);
    title = todos ? todoCountTitle(static_cast<std::int64_t>(todos->size())) : "Plan";
  } else if (name == "web_fetch") {
    title = text(input, "url").value_or("Web fetch");
  } else if (name == "use_tool") {
    title = mcpTitleOfName(text(input, "tool_name")).value_or("MCP tool");
  } else if (name == "search_tool") {
    title = searchTitle("Tool search", text(input, "query"));
  } else if (name == "get_command_or_subagent_output") {
    title = "Wait for background task";
  } else if (name == "kill_command_or_subagent") {
    title = "Kill background task";
  } else if (isWebSearch(name)) {
    title = searchTitle("Web search", text(input, "query"));
  } else if (isXSearch(name)) {
    title = searchTitle("X search", text(input, "query"));
  } else if (title.empty() || title == toolName) {
    // Uses the name as recorded, not the normalised one, because applyGrokToolUpdate() compares
    // title and name to recognise a placeholder.
    title = toolName.empty() ? "Tool" : std::string(toolName);
  }
  while (!title.empty() && title.back() == ':') title.pop_back();

  auto block = std::make_shared<ToolCallBlock>(std::move(id), details.timestamp, std::string(toolName), toolKind,
                                               std::move(title));
  // The raw input is shown only when nothing more specific describes the call. Input that is not
  // an object is summarised as "{}".
  if (!command && !filePath && !todos && !diff && toolKind != ToolKind::webFetch) {
    block->inputSummary = summary(input ? rawInput : nullptr);
  }
  // A call usually starts without an outcome, so it counts as running until a later record gives
  // one.
  block->status = grokToolStatus(details.status).value_or(ToolStatus::running);
  block->command = command;
  block->diffUnified = std::move(diff);
  block->filePath = filePath;
  block->lineStart = lineStart;
  block->lineEnd = lineEnd;
  block->todos = std::move(todos);
  return block;
}

std::shared_ptr<const ToolCallBlock> applyGrokToolUpdate(const ToolCallBlock& block, const json::Object& update,
                                                         std::optional<std::string_view> cwd) {
  const std::optional<json::Object> rawOutput = json::objectMember(update, "rawOutput");
  // Starts from the card's own flag and is only ever switched on, so an update without an image
  // does not clear it.
  bool isImage = block.isImage;
  std::optional<std::string> output;
  std::optional<std::string> diff;
  std::optional<std::string> filePath;

  if (const auto content = json::arrayMember(update, "content")) {
    std::vector<std::string> texts;
    std::vector<std::string> diffs;
    for (const json::Element element : *content) {
      const auto item = json::asObject(element);
      if (!item) continue;
      // A diff entry does not end the iteration: its nested content, if present, is read as well.
      if (json::rawString(*item, "type") == "diff") {
        const auto path = text(*item, "path");
        if (auto itemDiff = grokUnifiedDiff(text(*item, "newText"), text(*item, "oldText"), path)) {
          diffs.push_back(std::move(*itemDiff));
        }
        // The first diff that names a path decides the card's path, even if that diff has no text
        // to show.
        if (path && !filePath) filePath = absolute(path, cwd);
      }
      const auto inner = json::objectMember(*item, "content");
      if (!inner) continue;
      if (json::rawString(*inner, "type") == "image") isImage = true;
      if (auto innerText = text(*inner, "text")) texts.push_back(std::move(*innerText));
    }
    // Joining several texts can exceed the payload limit even when each one is within it, so the
    // whole is cut again.
    if (auto all = joined(texts)) output = truncateChatTextPayload(*all);
    diff = joined(diffs);
  }
  if (!output) {
    // Raw output is a fallback for when the content list gave no text. The capitalised "Content"
    // object is tried last.
    output = firstText(rawOutput, {"output", "output_for_prompt", "content"});
    if (!output && rawOutput) output = text(json::objectMember(*rawOutput, "Content"), "content");
  }

  const std::string loweredName = lowerCaseText(block.toolName);
  std::string title;
  // The title is checked besides the name, because a search can be recognisable from the card's
  // title alone.
  if (isWebSearch(loweredName) || block.title.starts_with("Web search")) {
    const auto action = rawOutput ? json::objectMember(*rawOutput, "action") : std::nullopt;
    title = searchTitle("Web search", text(action, "query"));
  } else if (isXSearch(loweredName) || block.title.starts_with("X search")) {
    title = searchTitle("X search", xSearchQuery(rawOutput));
  } else if (block.kind == ToolKind::mcp) {
    // Both server and tool must be present in the output; with one missing the card keeps its
    // title.
    title = mcpTitleFromParts(text(rawOutput, "server_name"), text(rawOutput, "tool_name")).value_or(block.title);
  } else {
    const auto updateTitle = text(update, "title");
    // Only a placeholder is replaced. A card named "foo" and titled "foo" takes the update's title
    // "Load data", while a title already built from the input stays.
    const bool replace = block.title == block.toolName && updateTitle && *updateTitle != block.toolName;
    title = replace ? *updateTitle : block.title;
  }

  // Held in a local because the changes below are built from a pointer to it.
  const auto status = json::member(update, "status");
  // Designated initialisers have to follow the declaration order of the members in Changes. The
  // truncated flag, once set on the card, is carried along, and output and summary receive the
  // same text.
  ToolCallBlock::Changes changes{
      .diffUnified = std::move(diff),
      .exitCode = integer(rawOutput, "exit_code"),
      .filePath = std::move(filePath),
      .isImage = isImage,
      .isTruncated = (rawOutput && json::isTrue(*rawOutput, "truncated")) || block.isTruncated,
      .output = output,
      .resultSummary = output,
      .status = grokToolStatus(status ? &*status : nullptr),
      .title = std::move(title),
  };
  return block.copyWith(changes);
}

std::shared_ptr<const ToolCallBlock> applyGrokHistoryResult(const ToolCallBlock& block, const json::Object& row) {
  // The content string comes out already cut to the payload limit.
  const std::optional<std::string> output = json::payloadString(row, "content");
  std::optional<std::int64_t> exitCode;
  if (output) {
    // \d would also take non-ASCII digits.
    static const Regex exitLine(R"(^exit:\s*(-?[0-9]+))");
    // "exit: 2" gives 2. The group is a required part of the pattern, so it is present whenever
    // there is a match.
    if (const auto match = exitLine.match(*output)) exitCode = parseDecimalInt64(*match->group(1));
  }
  const auto images = json::arrayMember(row, "images");
  // A non-zero exit code marks failure even when the record does not flag an error. Without either
  // sign the result counts as success, so a history result always settles the status.
  const bool failed = json::isTrue(row, "is_error") || (exitCode && *exitCode != 0);
  ToolCallBlock::Changes changes{
      .exitCode = exitCode,
      .isImage = block.isImage || (images && images->size() > 0),
      .output = output,
      .resultSummary = output,
      .status = failed ? ToolStatus::error : ToolStatus::success,
  };
  return block.copyWith(changes);
}

}  // namespace vessa
