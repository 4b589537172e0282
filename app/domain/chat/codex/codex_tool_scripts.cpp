// Reading code-mode scripts and patches without running them: the files a
// patch names, the MCP tool a script calls, and the string fields it passes.

#include "domain/chat/codex/codex_tool_scripts.h"

#include <utility>

#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_search.h"
#include "core/text/text_trim.h"

namespace vessa::codex_parser {
namespace {

namespace tj = transcript_json;

const Regex& mcpScriptToolRe() {
  // A word boundary before "tools" in the ASCII sense, as the script language has it.
  static const Regex re(R"((?<![A-Za-z0-9_])tools\.([A-Za-z0-9_]+__[A-Za-z0-9_]+)\s*\()");
  return re;
}

const Regex& patchFileRe() {
  static const Regex re(R"(^\*\*\* (?:Add|Update|Delete) File: (.+)$)", RegexOptions{.multiLine = true});
  return re;
}

// Inside a script the patch is a string literal: a file line ends at an
// escaped newline, a real one, or the closing quote.
const Regex& scriptPatchFileRe() {
  static const Regex re(R"(\*\*\* (?:Add|Update|Delete) File:\s*(.*?)(?=\\n|\r?\n|"|$))",
                        RegexOptions{.multiLine = true});
  return re;
}

}  // namespace

std::vector<std::string> patchFiles(std::string_view input, bool inScript) {
  std::vector<std::string> files;
  if (!containsText(input, "*** ")) return files;
  for (const auto& match : (inScript ? scriptPatchFileRe() : patchFileRe()).findAll(input)) {
    files.emplace_back(trimWhiteSpace(match.group(1).value_or("")));
  }
  return files;
}

std::optional<std::string> scriptMcpTool(std::string_view input) {
  if (!containsText(input, "tools.")) return std::nullopt;
  const auto match = mcpScriptToolRe().match(input);
  return match ? std::optional<std::string>(*match->group(1)) : std::nullopt;
}

std::optional<std::string> ScriptFields::first(std::string_view field) {
  const auto match = fieldRe(field).match(input_);
  return match ? decodeString(match->end()) : std::nullopt;
}

std::vector<std::string> ScriptFields::all(std::string_view field) {
  std::vector<std::string> values;
  for (const auto& match : fieldRe(field).findAll(input_)) {
    if (auto value = decodeString(match.end())) values.push_back(std::move(*value));
  }
  return values;
}

const Regex& ScriptFields::fieldRe(std::string_view field) {
  // The fields scripts are read for; names are plain words, so they enter
  // the pattern as they are.
  static const std::vector<std::pair<std::string_view, Regex>> patterns = [] {
    std::vector<std::pair<std::string_view, Regex>> built;
    for (const std::string_view name : {"cmd", "chars", "step", "status", "path", "q", "query", "target", "name"}) {
      const std::string word(name);
      built.emplace_back(name, Regex("(?:(?<![A-Za-z0-9_])" + word + "(?![A-Za-z0-9_])|\"" + word + "\")\\s*:\\s*\""));
    }
    return built;
  }();
  for (const auto& [name, re] : patterns) {
    if (name == field) return re;
  }
  throw ArgumentError("no script field pattern for " + std::string(field));
}

std::optional<std::string> ScriptFields::decodeString(std::size_t start) {
  std::size_t at = start;
  while (at < input_.size() && input_[at] != '"') at += input_[at] == '\\' ? 2 : 1;
  if (at >= input_.size()) return std::nullopt;
  std::string quoted;
  quoted.reserve(at - start + 2);
  quoted.append("\"").append(input_.substr(start, at - start)).append("\"");
  const auto value = decoder_.decode(quoted, quoted.size());
  return value ? tj::payloadString(*value) : std::nullopt;
}

}  // namespace vessa::codex_parser
