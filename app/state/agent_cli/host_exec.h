#pragma once

#include <string>

#include "core/async/task.h"
#include "services/agent_cli/hook_installer.h"

namespace vessa {

class Ref;

// The host to install or remove hooks on, once its link is ready; fails
// with HookInstallError "Could not reach this computer to install the
// hook." when it does not get ready.
Task<HookHost> hostExec(Ref ref, std::string hostId);

}  // namespace vessa
