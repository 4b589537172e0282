#pragma once

// A Return that makes sure Codex took the prompt: Codex sometimes keeps the
// first Enter as a new line of its input box, so the box is read before and
// after and a second Enter follows when nothing changed.

#include <functional>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

class TerminalModel;

// The text in Codex's input box on the emulator's screen, or none (no box
// near the cursor, an empty box, or a dialog covering the screen).
std::optional<std::string> codexComposerSnapshot(const TerminalModel& terminal);

inline constexpr Duration kCodexSubmitSettle = milliseconds(120);
inline constexpr Duration kCodexSubmitCheck = milliseconds(600);

// Writes CR through `write` (which may throw to stop the submit) once, and
// once more when the box still shows the same text 600 ms later; answers
// whether the prompt left the box. `terminal` must outlive the task.
Task<bool> submitCodexTerminalInput(const TerminalModel& terminal, std::function<void(const std::string&)> write);

}  // namespace vessa
