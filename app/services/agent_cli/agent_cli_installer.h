#pragma once

#include <functional>
#include <memory>

#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_install.h"

namespace vessa {

class SshHandle;

// Installs the CLI on the host behind `handle` from the configured sources,
// reporting each stage as it starts. Never fails: every failure is a
// `AgentCliInstallFailed` or `AgentCliNeedsManual`. Runs nothing as root
// that the user did not run: no sudo, and nothing piped into a shell.
Task<AgentCliInstallResult> installAgentCliRemote(std::shared_ptr<SshHandle> handle, AgentCliTool tool,
                                                  AgentCliInstallSources sources,
                                                  std::function<void(AgentCliInstallStage)> onStage);

}  // namespace vessa
