#pragma once

#include <memory>

#include "core/async/task.h"
#include "domain/host_sessions/host_command.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Runs a command with its input (through sh, whatever the login shell);
// fails only when the handle does.
Task<RunWithInputResult> runHostCommand(std::shared_ptr<SshHandle> handle, HostCommandWithInput command);

}  // namespace vessa
