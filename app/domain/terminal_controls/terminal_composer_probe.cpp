/*
 * Reads an agent's input box from terminal rows: one check compares the cursor with the column
 * where prompt content starts, the other collects the text between the nearest prompt row and the
 * cursor. Both work from the cursor's row and find the prompt by its marker character.
 */
#include "domain/terminal_controls/terminal_composer_probe.h"

#include "core/text/utf16.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {
namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x3000; }

bool isBorder(char32_t c) { return c == U'│' || c == U'|' || c == U'┃'; }

bool isPromptMarker(char32_t c) { return c == U'❯' || c == U'›' || c == U'>' || c == U'»' || c == U'▶'; }

bool isCodexMarker(char32_t c) { return c == U'›' || c == U'»'; }

bool isSpace(char32_t c) { return isBlank(c) || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f'; }

std::u32string_view trimmedEnd(std::u32string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// `^\s*[›»] `
bool isCodexPromptRow(std::u32string_view row) {
  std::size_t i = 0;
  while (i < row.size() && isSpace(row[i])) ++i;
  return i + 1 < row.size() && isCodexMarker(row[i]) && row[i + 1] == U' ';
}

}  // namespace

// The first character that is neither blank nor border decides. The 2 covers the marker and the
// column after it: in "│ > hi" the marker is at 2, so content starts at 4.
std::optional<long> promptContentColumn(std::u32string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    if (isBlank(c) || isBorder(c)) continue;
    if (isPromptMarker(c)) return static_cast<long>(i) + 2;
    return std::nullopt;
  }
  return std::nullopt;
}

bool terminalComposerHasInput(std::u32string_view cursorLine, long cursorColumn) {
  const auto column = promptContentColumn(cursorLine);
  // Without a recognisable prompt the answer is true, so an unknown row counts as holding input.
  return column ? cursorColumn > *column : true;
}

std::optional<std::string> codexComposerText(std::string_view screenText, const std::vector<std::u32string>& rowsToCursor,
                                             long cursorColumn) {
  if (rowsToCursor.empty() || paneShowsBlockingDialog(screenText)) return std::nullopt;
  const std::size_t cursorIndex = rowsToCursor.size() - 1;
  std::optional<std::size_t> promptIndex;
  // Searching upwards from the cursor makes the nearest prompt row win over older ones.
  for (std::size_t back = 0; back <= cursorIndex && back <= static_cast<std::size_t>(kCodexComposerRowsAbove);
       ++back) {
    if (isCodexPromptRow(rowsToCursor[cursorIndex - back])) {
      promptIndex = cursorIndex - back;
      break;
    }
  }
  if (!promptIndex) return std::nullopt;
  if (*promptIndex == cursorIndex && cursorColumn <= 2) return std::nullopt;
  std::u32string joined;
  for (std::size_t i = *promptIndex; i <= cursorIndex; ++i) {
    if (i > *promptIndex) joined += U'\n';
    // Trimming each row drops its padding, while blank rows in between remain as line breaks.
    joined += trimmedEnd(rowsToCursor[i]);
  }
  const auto box = trimmedEnd(joined);
  // Trimming also removes the space after the marker, so an empty box is the marker alone;
  // otherwise the marker stays in the returned text.
  if (box == U"›" || box == U"»") return std::nullopt;
  std::string text;
  for (const char32_t c : box) appendUtf8(text, c);
  return text;
}

}  // namespace vessa
