#pragma once

// When the screens a user waits for at start first paint, against the
// process's start: the start-up benchmark reads these lines.

namespace vessa::ui {

enum class StartupScreen { signIn, rail };

// Logs, once per process and screen, how long after the process started the
// screen first painted.
void noteStartupPaint(StartupScreen screen);

}  // namespace vessa::ui
