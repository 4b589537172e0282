#pragma once

#include <optional>
#include <string>

namespace vessa {

// The agent session a tmux session hosts, as its @vessa_ user options say.
struct TmuxAgentBinding {
  std::string agent;
  std::optional<std::string> sessionId;
  std::optional<std::string> runtimeId;
  std::optional<std::string> launchId;
  std::optional<std::string> projectPath;
  std::optional<std::string> profileId;
  std::optional<std::string> piFlavor;
  std::optional<std::string> permissionMode;

  bool operator==(const TmuxAgentBinding&) const = default;
};

}  // namespace vessa
