#pragma once

// The emulator's screen read back as text, for the checks that look at an
// agent's input line.

#include <string>
#include <vector>

namespace vessa {

class TerminalModel;
struct TerminalRowSnapshot;

// One row as the code points it shows: an empty cell is a blank, the second
// half of a wide character is left out.
std::u32string terminalRowText(const TerminalRowSnapshot& row);

// The rows of the screen (the last viewHeight() rows of the buffer) as
// UTF-8 text joined with newlines.
std::string terminalScreenText(const TerminalModel& terminal);

// Buffer rows [first, first + count) as text; rows the buffer lacks are
// empty.
std::vector<std::u32string> terminalRowTexts(const TerminalModel& terminal, long first, long count);

}  // namespace vessa
