#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/text/json.h"

namespace vessa {

// Whether the terminal pane of a Claude session is pushed down, and by how
// many logical pixels, in one keyboard situation.
class TerminalSinkEntry {
 public:
  static constexpr double kMaxPx = 320;

  TerminalSinkEntry() = default;
  TerminalSinkEntry(bool on, double px) : on_(on), px_(clampPx(px)) {}

  // Not finite becomes 0; anything else is kept within 0..kMaxPx.
  static double clampPx(double px);

  bool on() const { return on_; }
  double px() const { return px_; }

  struct Changes {
    std::optional<bool> on;
    std::optional<double> px;
  };
  TerminalSinkEntry copyWith(const Changes& changes) const;

  // `fallback` when `value` is not an object; else each member of the right
  // kind, the fallback's for the others.
  static TerminalSinkEntry fromJson(const Json* value, const TerminalSinkEntry& fallback);
  Json toJson() const;

  bool operator==(const TerminalSinkEntry&) const = default;
  std::size_t hash() const;

 private:
  bool on_ = false;
  double px_ = 0;
};

// The per-device offsets of the terminal controls, stored as JSON in
// device_preferences.terminal_controls_json. Only the claude entries are
// changed by the controls; the codex ones and clusterBottom are written back
// as read.
class TerminalControlsPrefs {
 public:
  static constexpr double kDefaultClusterBottom = 40;

  TerminalControlsPrefs() = default;
  // A clusterBottom that is not finite becomes the default.
  TerminalControlsPrefs(TerminalSinkEntry claudeKbUp, TerminalSinkEntry claudeKbDown, TerminalSinkEntry codexKbUp,
                        TerminalSinkEntry codexKbDown, double clusterBottom = kDefaultClusterBottom);

  // Claude while a keyboard covers the lower screen, and without one.
  const TerminalSinkEntry& claudeKbUp() const { return claudeKbUp_; }
  const TerminalSinkEntry& claudeKbDown() const { return claudeKbDown_; }
  const TerminalSinkEntry& codexKbUp() const { return codexKbUp_; }
  const TerminalSinkEntry& codexKbDown() const { return codexKbDown_; }
  double clusterBottom() const { return clusterBottom_; }

  // The claude entry for the keyboard's state: only claude terminals sink.
  const TerminalSinkEntry& sinkFor(bool keyboardUp) const { return keyboardUp ? claudeKbUp_ : claudeKbDown_; }
  TerminalControlsPrefs withSink(const TerminalSinkEntry& entry, bool keyboardUp) const;

  struct Changes {
    std::optional<TerminalSinkEntry> claudeKbUp;
    std::optional<TerminalSinkEntry> claudeKbDown;
    std::optional<TerminalSinkEntry> codexKbUp;
    std::optional<TerminalSinkEntry> codexKbDown;
  };
  // clusterBottom is kept as it is.
  TerminalControlsPrefs copyWith(const Changes& changes) const;

  // Never fails: absent text, text that is not JSON or not an object, and
  // missing or mistyped parts take the defaults.
  static TerminalControlsPrefs fromJson(const std::optional<std::string>& text);
  static TerminalControlsPrefs fromJsonValue(const Json& value);
  // {"sink": {"claude": {"kbUp": {"on", "px"}, "kbDown": ...}, "codex": ...}, "clusterBottom"}
  Json toJson() const;
  std::string encode() const;

  bool operator==(const TerminalControlsPrefs&) const = default;
  std::size_t hash() const;

 private:
  TerminalSinkEntry claudeKbUp_{false, 96};
  TerminalSinkEntry claudeKbDown_{false, 96};
  TerminalSinkEntry codexKbUp_{false, 64};
  TerminalSinkEntry codexKbDown_{false, 64};
  double clusterBottom_ = kDefaultClusterBottom;
};

enum class AgentKind;
// The agent families with a terminal offset.
enum class TerminalAgentFamily { claude };
// Claude for Claude sessions; none for every other agent and for none.
std::optional<TerminalAgentFamily> terminalOffsetFamily(std::optional<AgentKind> agent);

}  // namespace vessa
