#include "services/agent_cli/bootstrap_probe_runner.h"

#include "core/errors.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<BootstrapProbeResult> runBootstrapProbe(std::shared_ptr<SshHandle> handle, BootstrapProbeDirectories directories,
                                             std::vector<std::string> toolNames) {
  auto answer = co_await handle->runWithInput("sh -s", bootstrapProbeScript(directories, toolNames));
  co_return parseBootstrapProbe(answer.stdoutText);
}

std::string hostStepErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError& appError) {
    return appError.message();
  } catch (const std::exception& other) {
    return other.what();
  }
}

}  // namespace vessa
