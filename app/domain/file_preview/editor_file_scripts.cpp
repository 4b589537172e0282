/*
 * Builds the shell commands that read a host file's modification time and SHA-256, and parses what
 * they print. Errors go to /dev/null, so a failed command reaches the parsers as empty text and
 * comes back as none.
 */
#include "domain/file_preview/editor_file_scripts.h"

#include <charconv>

#include "core/text/text_trim.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {

// The path goes through shellPathExpr, so a "~/" path is the home's file
// rather than one named "~".
std::string hostMtimeCommand(std::string_view path) {
  const std::string quoted = shellPathExpr(path);
  return "stat -c %Y " + quoted + " 2>/dev/null || stat -f %m " + quoted + " 2>/dev/null";
}

std::string hostSha256Command(std::string_view path) {
  // The braces put the shell's own complaint about a file it cannot open under the same
  // 2>/dev/null as openssl's errors.
  return "{ openssl dgst -sha256 < " + shellPathExpr(path) + "; } 2>/dev/null | awk '{print $NF}'";
}

std::optional<std::int64_t> parseHostMtime(std::string_view answer) {
  const std::string_view text = trimWhiteSpace(answer);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first foreign character, so "12ab" is refused by the end check.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> parseHostSha256(std::string_view answer) {
  const std::string_view text = trimWhiteSpace(answer);
  if (text.size() != 64) return std::nullopt;
  std::string hash;
  hash.reserve(64);
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hash += c;
  }
  return hash;
}

}  // namespace vessa
