#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"
#include "core/base/errors.h"
#include "domain/host_setup/authenticated_restart_script.h"

namespace vessa {

class SshHandle;

// The host did not accept the restart, for whatever reason (bad input, sudo
// refused, a script step failed, time ran out). Its message is always
// kAuthenticatedRestartFailure: the caller shows its own text, and nothing
// the host said, nor the password, may reach a log through it.
VESSA_DECLARE_ERROR(AuthenticatedRestartException, "authenticated-restart", "Authenticated restart failed")
inline constexpr char kAuthenticatedRestartFailure[] = "The host did not accept the restart.";

// Restarts a macOS host so that it comes back past the disk unlock and the
// login window by itself. Completes when the host accepted the restart,
// including when it dropped the connection before reporting an exit status.
// The password reaches the host only on the command's standard input.
Task<void> authenticatedRestart(std::shared_ptr<SshHandle> handle, std::string password, std::string userName,
                                RestartCommandTools tools = {});

}  // namespace vessa
