#pragma once

#include <string>
#include <vector>

#include "domain/terminal/key_stroke.h"

namespace vessa {

// One named action under the terminal that sends a short run of keys.
struct SemanticAction {
  std::string label;
  // The keys in compact notation, such as "^C" or "Esc Esc".
  std::string hint;
  std::vector<KeyStroke> strokes;  // sent in order

  bool operator==(const SemanticAction&) const = default;
};

// The actions offered together for an agent, the shell or tmux. The title is
// also the group's identity: the "tmux" row carries the input-mode swap chip.
struct ActionGroup {
  std::string title;
  std::vector<SemanticAction> actions;

  bool operator==(const ActionGroup&) const = default;
};

inline constexpr char kTmuxActionGroupTitle[] = "tmux";

}  // namespace vessa
