#include "domain/launcher/draft_terminal_input.h"

#include "core/text/text_trim.h"

namespace vessa {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the code point starting at `at`.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && isContinuation(static_cast<unsigned char>(text[at + length]))) ++length;
  return length;
}

void dropLastCodePoint(std::string& line) {
  while (!line.empty() && isContinuation(static_cast<unsigned char>(line.back()))) line.pop_back();
  if (!line.empty()) line.pop_back();
}

// The last word with the white space around it; a line without a word stays.
void dropLastWord(std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && isSpace(line[end - 1])) --end;
  if (end == 0) return;
  std::size_t start = end;
  while (start > 0 && !isSpace(line[start - 1])) --start;
  while (start > 0 && isSpace(line[start - 1])) --start;
  line.erase(start);
}

}  // namespace

DraftTerminalInput reduceDraftTerminalInput(std::string line, std::string_view chunk, bool committed) {
  if (committed) return {std::move(line), false, true};
  enum class Mode { normal, escape, sequence } mode = Mode::normal;
  bool launch = false;
  for (std::size_t at = 0; at < chunk.size();) {
    const std::size_t length = sequenceLength(chunk, at);
    const auto code = static_cast<unsigned char>(chunk[at]);
    const std::string_view point = chunk.substr(at, length);
    at += length;
    if (mode == Mode::escape) {
      mode = code == '[' ? Mode::sequence : Mode::normal;
      continue;
    }
    if (mode == Mode::sequence) {
      if (code >= 64 && code <= 126) mode = Mode::normal;
      continue;
    }
    switch (code) {
      case 27:
        mode = Mode::escape;
        break;
      case '\r':
      case '\n':
        if (!isBlank(line)) return {std::move(line), launch, true};
        launch = true;
        break;
      case 3:
      case 21:
        line.clear();
        break;
      case 23:
        dropLastWord(line);
        break;
      case 8:
      case 127:
        dropLastCodePoint(line);
        break;
      default:
        if (code > 31) line += point;
    }
  }
  return {std::move(line), launch, false};
}

}  // namespace vessa
