#pragma once

// Follows the line typed into the launcher's draft terminal, so the pane can
// tell Enter on an empty line (launch) from Enter after a command (the
// draft becomes a real terminal session).

#include <string>
#include <string_view>

namespace vessa {

struct DraftTerminalInput {
  std::string line;
  bool launchRequested = false;
  bool committed = false;

  bool operator==(const DraftTerminalInput&) const = default;
};

// Once committed nothing more is read. Escape sequences (arrow keys) are
// skipped; Control-C and Control-U empty the line, Control-W drops its last
// word, Backspace and Delete its last character.
DraftTerminalInput reduceDraftTerminalInput(std::string line, std::string_view chunk, bool committed);

}  // namespace vessa
