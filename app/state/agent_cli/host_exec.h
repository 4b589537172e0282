#pragma once

#include <exception>
#include <string>

#include "core/async/task.h"
#include "services/agent_cli/hook_installer.h"

namespace vessa {

class AppLocalizations;
class Ref;

// The host to install or remove hooks on, once its link is ready; fails
// with a HookInstallError in English when it does not get ready.
Task<HookHost> hostExec(Ref ref, std::string hostId);

// The text a view shows for a failed hook change: the unreachable host in
// the language of `texts`, anything else (the host's own words) as it came.
std::string hookFailureText(const AppLocalizations& texts, const std::exception_ptr& failure);

}  // namespace vessa
