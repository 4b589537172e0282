#pragma once

// Key presses as the terminal and its controls describe them, and the bytes a
// terminal program expects for each (VT100 and ANSI conventions).

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct KeyStroke {
  // One character ("a", "/", " ") or a key name ("esc", "up", "f5"...); names
  // are matched without regard to case.
  std::string key;
  // Any of "ctrl", "alt", "shift" and "cmd"; order and repeats mean nothing.
  std::vector<std::string> modifiers;

  // Sent as the character itself: one UTF-16 unit and no modifier at all,
  // "cmd" included.
  bool isText() const;

  bool operator==(const KeyStroke&) const = default;
};

// The bytes to write for `key` with `modifiers`; empty when there is nothing
// to send (callers then skip the write). Only "ctrl", "alt" and "shift" count.
std::string encodeVt(std::string_view key, const std::vector<std::string>& modifiers);
inline std::string encodeVt(const KeyStroke& stroke) { return encodeVt(stroke.key, stroke.modifiers); }

}  // namespace vessa
