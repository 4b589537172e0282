/*
 * Reads the text in Codex's input box off the emulator's screen and compares it around a Return to
 * tell whether the prompt was taken.
 */
#include "state/terminal_controls/codex_terminal_submit.h"

#include <algorithm>

#include "core/async/async.h"
#include "domain/terminal_controls/terminal_composer_probe.h"
#include "state/terminal/terminal_screen_text.h"
#include "terminal/terminal_model.h"

namespace vessa {

std::optional<std::string> codexComposerSnapshot(const TerminalModel& terminal) {
  const auto cursor = terminal.cursor();
  // Near the top the range starts at row 0; the count always includes the cursor's own row.
  const long first = std::max(0L, cursor.row - kCodexComposerRowsAbove);
  return codexComposerText(terminalScreenText(terminal), terminalRowTexts(terminal, first, cursor.row - first + 1),
                           cursor.column);
}

Task<bool> submitCodexTerminalInput(const TerminalModel& terminal, std::function<void(const std::string&)> write) {
  co_await sleep(kCodexSubmitSettle);
  const auto before = codexComposerSnapshot(terminal);
  write("\r");
  // Without a text to compare with, one Return has to count as success.
  if (!before) co_return true;
  co_await sleep(kCodexSubmitCheck);
  if (codexComposerSnapshot(terminal) != before) co_return true;
  write("\r");
  co_await sleep(kCodexSubmitCheck);
  co_return codexComposerSnapshot(terminal) != before;
}

}  // namespace vessa
