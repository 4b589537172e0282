#include "services/host_sessions/tmux_launch.h"

#include "core/io/sh_command.h"
#include "services/host_sessions/host_command.h"

namespace vessa {

Task<void> ensureAgentSession(std::shared_ptr<SshHandle> handle, std::string launchCommandLine,
                              std::optional<ColorSeed> colorSeed, std::optional<std::string> workingDirectory,
                              std::string sessionName, AgentLaunchOptions options) {
  auto command = ensureAgentSessionCommand(launchCommandLine, colorSeed, workingDirectory, sessionName, options);
  co_await runHostCommand(std::move(handle), std::move(command));
}

Task<void> setAgentBindings(std::shared_ptr<SshHandle> handle,
                            std::vector<std::pair<std::string, TmuxAgentBinding>> bindings) {
  co_await handle->run(shCommand(setAgentBindingsCommand(bindings)));
}

}  // namespace vessa
