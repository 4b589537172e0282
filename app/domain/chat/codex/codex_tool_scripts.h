#pragma once

// Reading code-mode scripts and patches without running them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
class Regex;
}

namespace vessa::codex_parser {

// The files "*** Add|Update|Delete File:" lines name, trimmed, in order: in a
// patch tool's input, or (inScript) inside a script's string literal, where a
// line ends at an escaped newline, a real one or the closing quote.
std::vector<std::string> patchFiles(std::string_view input, bool inScript);

// The MCP tool ("server__tool") a script calls as tools.server__tool(...).
std::optional<std::string> scriptMcpTool(std::string_view input);

// The string fields a script passes to its tool calls ({cmd: "..."} or
// {"cmd": "..."}), each decoded as a JSON string body.
class ScriptFields {
 public:
  explicit ScriptFields(std::string_view input) : input_(input) {}

  std::optional<std::string> first(std::string_view field);
  std::vector<std::string> all(std::string_view field);

 private:
  static const Regex& fieldRe(std::string_view field);
  // The string literal whose body starts at `start`.
  std::optional<std::string> decodeString(std::size_t start);

  std::string_view input_;
  transcript_json::LineDecoder decoder_;
};

}  // namespace vessa::codex_parser
