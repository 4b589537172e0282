#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/text/json.h"

namespace vessa {

// How far the terminal control cluster moves while the on-screen keyboard is
// raised or lowered.
struct TerminalKeyboardOffset {
  bool on = false;
  double px = 0;  // within 0..320

  bool operator==(const TerminalKeyboardOffset&) const = default;
};

struct TerminalAgentControls {
  TerminalKeyboardOffset kbUp;
  TerminalKeyboardOffset kbDown;

  bool operator==(const TerminalAgentControls&) const = default;
};

// The offsets of the terminal control cluster, stored as JSON in
// device_preferences.terminal_controls_json. Only the claude entries are
// changed by the cluster; the codex ones are written back as read.
struct TerminalControlsPrefs {
  TerminalAgentControls claude{{false, 96}, {false, 96}};
  TerminalAgentControls codex{{false, 64}, {false, 64}};
  double clusterBottom = 40;

  // Never fails: absent, malformed or missing parts take the defaults, a
  // pixel value that is not a finite number too; pixels are clamped.
  static TerminalControlsPrefs fromJson(const std::optional<std::string>& text);
  // {"sink": {"claude": {"kbUp": {"on", "px"}, "kbDown": ...}, "codex": ...}, "clusterBottom"}
  Json toJson() const;
  std::string encode() const;
  // The claude entry for the keyboard's state: only claude terminals sink.
  const TerminalKeyboardOffset& sinkFor(bool keyboardUp) const { return keyboardUp ? claude.kbUp : claude.kbDown; }

  bool operator==(const TerminalControlsPrefs&) const = default;
  std::size_t hash() const;
};

enum class AgentKind;
enum class TerminalOffsetFamily { claude };
// Claude for Claude sessions; none for every other agent and for none.
std::optional<TerminalOffsetFamily> terminalOffsetFamily(std::optional<AgentKind> agent);

}  // namespace vessa
