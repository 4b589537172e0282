#include "domain/host_setup/setup_assistant_steps.h"

#include <algorithm>

#include "domain/host_setup/setup_checks.h"

namespace vessa {
namespace {

// The kinds of step that show a check, the preferred one first: tmux has a
// step of its own on some platforms and shares the connect step on others.
std::vector<SetupAssistantStep> candidateStepsFor(std::string_view checkId) {
  using Step = SetupAssistantStep;
  if (checkId == setup_check::signedIn) return {Step::signIn};
  if (checkId == setup_check::secureStorage) return {Step::secureStorage};
  if (checkId == setup_check::autostart) return {Step::autostart};
  if (checkId == setup_check::remoteLogin) return {Step::remoteLogin};
  if (checkId == setup_check::tmux) return {Step::tmux, Step::connect};
  if (checkId == setup_check::screenRecording || checkId == setup_check::accessibility ||
      checkId == setup_check::fullDiskAccess) {
    return {Step::permissions};
  }
  return {};
}

}  // namespace

std::vector<SetupAssistantStep> setupAssistantStepsFor() {
  return {SetupAssistantStep::secureStorage, SetupAssistantStep::autostart, SetupAssistantStep::remoteLogin,
          SetupAssistantStep::tmux, SetupAssistantStep::signIn};
}

int setupAssistantStepIndexFor(std::optional<std::string_view> checkId, const std::vector<SetupAssistantStep>& steps) {
  if (!checkId) return 0;
  for (const auto candidate : candidateStepsFor(*checkId)) {
    const auto found = std::find(steps.begin(), steps.end(), candidate);
    if (found != steps.end()) return static_cast<int>(found - steps.begin());
  }
  return 0;
}

}  // namespace vessa
