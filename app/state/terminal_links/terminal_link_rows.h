#pragma once

#include <vector>

#include "domain/terminal/terminal_link_snapshot.h"
#include "terminal/terminal_model.h"

namespace vessa {

// The rows an emulator shows, as link detection reads them: each as wide as
// the screen (an emulator leaves out the empty cells at a row's end, but the
// right edge decides whether a program broke a line itself), a row that the
// one above runs on into marked as its continuation, and each OSC 8 target
// given an id of its own, so runs split where the target changes.
TerminalLinkSnapshot terminalLinkSnapshotOf(const std::vector<TerminalRowSnapshot>& rows, int firstRow, int columns);

}  // namespace vessa
