#pragma once

// The setup assistant's kinds of step, the step list of this platform and
// the step that shows a given check.

#include <optional>
#include <string_view>
#include <vector>

namespace vessa {

// In this order; other platforms list other kinds.
enum class SetupAssistantStep {
  welcome,
  done,
  signIn,
  keepAvailable,
  connect,
  permissions,
  secureStorage,
  autostart,
  remoteLogin,
  tmux,
  windowsHost,
};

// Secure storage, start at login, SSH, tmux, then sign-in.
std::vector<SetupAssistantStep> setupAssistantStepsFor();

// The position of the first step in `steps` that shows the check; 0 when
// none does, or without a check.
int setupAssistantStepIndexFor(std::optional<std::string_view> checkId, const std::vector<SetupAssistantStep>& steps);

}  // namespace vessa
