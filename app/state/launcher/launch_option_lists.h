#pragma once

// The launcher's pickers: each option a label and the value that goes onto
// the agent's command line (empty: the CLI's own default), merged with what
// the installed CLI says it accepts.

#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;

struct LaunchOption {
  std::string label;
  std::string value;

  bool operator==(const LaunchOption&) const = default;
};

// Also Z.ai's.
std::vector<LaunchOption> claudePermissionOptions(const AppLocalizations& texts);
// Also DeepSeek's, like the approval list.
std::vector<LaunchOption> codexSandboxOptions(const AppLocalizations& texts);
std::vector<LaunchOption> codexApprovalOptions(const AppLocalizations& texts);
std::vector<LaunchOption> grokPermissionOptions(const AppLocalizations& texts);
std::vector<LaunchOption> antigravityPermissionOptions(const AppLocalizations& texts);
std::vector<LaunchOption> searchOptions(const AppLocalizations& texts);

// The built-in options the CLI reported, then its values the list lacks;
// the default option where the list had it; the current value kept
// selectable. Without reported values, the built-in list.
std::vector<LaunchOption> dynamicFromProbe(const std::vector<std::string>& probed,
                                           const std::vector<LaunchOption>& builtIn, std::string_view current);
// The current value added, labelled by itself, when no option has it.
std::vector<LaunchOption> withSelectedOption(std::vector<LaunchOption> options, std::string_view current);

// "Pi", or "Pi · OMP" in every language.
std::string piChipLabel(const AppLocalizations& texts, PiFlavor flavor);

// The model pill: "GPT-5 (high)", "CLI default model (low)", "CLI defaults".
std::string modelConfigLabel(std::string_view effort, std::string_view effortWord, const AppLocalizations& texts,
                             std::string_view modelLabel);

}  // namespace vessa
