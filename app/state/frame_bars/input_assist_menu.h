#pragma once

// The menu that picks what the panel under the terminal shows.

#include <optional>
#include <string>
#include <vector>

#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class AppLocalizations;

struct InputAssistMenuChoice {
  std::string label;
  // What the dialog closes with.
  std::string value;
  InputAssistMode mode = InputAssistMode::hidden;
};

// Quick keys, Actions, Keyboard, Hide.
std::vector<InputAssistMenuChoice> inputAssistMenuChoices(const AppLocalizations& texts);
// The mode the dialog closed with; none when it closed otherwise.
std::optional<InputAssistMode> inputAssistMenuResult(const std::optional<std::string>& closedWith);

}  // namespace vessa
