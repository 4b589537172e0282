#pragma once

// How far the detail pane pushes the bottom of a Claude terminal below the
// visible edge, so its input line sits higher for the user's thumb or eye.

#include <optional>

#include "domain/chat/chat_models.h"
#include "domain/settings/device_prefs_enums.h"
#include "domain/terminal/terminal_controls_prefs.h"

namespace vessa {

// The system keyboard, or the input assist's keyboard panel, is up.
bool terminalKeyboardUp(double bottomInset, InputAssistMode inputAssist);

struct TerminalSinkInputs {
  bool hasTab = false;
  std::optional<AgentKind> agent;
  bool accountSurface = false;
  // The tab's detail view is the terminal.
  bool terminalView = false;
  bool attachCommand = false;
  bool keyboardUp = false;
  TerminalControlsPrefs controls;
  // What the user drags the offset to, if dragging.
  std::optional<double> preview;
};

struct TerminalSink {
  double offset = 0;
  // Follows the drag as it is, without easing.
  bool previewing = false;

  bool operator==(const TerminalSink&) const = default;
};

TerminalSink terminalSink(const TerminalSinkInputs& inputs);

}  // namespace vessa
