#pragma once

// Reading an agent's input line off the terminal screen: whether something
// is typed after the prompt marker, and the text in Codex's input box. Pure
// functions of the screen's text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The column where typed text starts on a prompt line: blanks and the box
// borders "│", "|" and "┃" are skipped, and when the first other code point
// is a prompt marker ("❯", "›", ">", "»", "▶") the answer is its index (in
// code points) plus 2. None for any other line.
std::optional<long> promptContentColumn(std::u32string_view line);

// Whether the cursor stands after typed text on its line. A line without a
// prompt marker counts as typed: Send then offers Enter plainly.
bool terminalComposerHasInput(std::u32string_view cursorLine, long cursorColumn);

// What Codex's input box holds, from the screen as text (`screenText`, its
// lines joined with newlines), the buffer rows from at most eight above the
// cursor down to the cursor's row (`rowsToCursor`, the cursor's row last)
// and the cursor's column. None when a dialog or menu blocks the screen,
// when no "› " or "» " line is near the cursor, or when the box is empty.
std::optional<std::string> codexComposerText(std::string_view screenText, const std::vector<std::u32string>& rowsToCursor,
                                             long cursorColumn);

// How many rows above the cursor Codex's prompt marker is looked for.
inline constexpr long kCodexComposerRowsAbove = 8;

}  // namespace vessa
