#include "services/host_sessions/host_command.h"

#include "core/io/sh_command.h"

namespace vessa {

Task<RunWithInputResult> runHostCommand(std::shared_ptr<SshHandle> handle, HostCommandWithInput command) {
  co_return co_await handle->runWithInput(shCommand(command.command), std::move(command.input));
}

}  // namespace vessa
