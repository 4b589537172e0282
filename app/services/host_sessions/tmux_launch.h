#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/task.h"
#include "domain/host_sessions/tmux_launch.h"
#include "services/host_sessions/host_command.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Starts the agent in its tmux session unless the session exists, and
// writes the binding when given (see ensureAgentSessionCommand). Completes
// once the host has created the session and typed the launch line, before
// the agent itself starts.
Task<void> ensureAgentSession(std::shared_ptr<SshHandle> handle, std::string launchCommandLine,
                              std::optional<ColorSeed> colorSeed, std::optional<std::string> workingDirectory,
                              std::string sessionName, AgentLaunchOptions options = {});

Task<void> setAgentBindings(std::shared_ptr<SshHandle> handle,
                            std::vector<std::pair<std::string, TmuxAgentBinding>> bindings);

}  // namespace vessa
