/*
 * Builds single-quoted shell words byte by byte; the tmux variant doubles each '#' first, then
 * leaves the quoting and the NUL check to the plain one.
 */
#include "core/io/shell_quote.h"

#include "core/base/errors.h"

namespace vessa {

std::string shellQuote(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    throw ArgumentError("a shell word cannot contain a NUL byte");
  }
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string tmuxFormatQuote(std::string_view value) {
  std::string literal;
  literal.reserve(value.size());
  for (char c : value) {
    if (c == '#') literal += '#';
    literal += c;
  }
  return shellQuote(literal);
}

}  // namespace vessa
