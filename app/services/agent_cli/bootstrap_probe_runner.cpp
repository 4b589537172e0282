/*
 * Feeds a generated probe script to a remote shell and parses what it prints.
 */
#include "services/agent_cli/bootstrap_probe_runner.h"

#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<BootstrapProbeResult> runBootstrapProbe(std::shared_ptr<SshHandle> handle, BootstrapProbeDirectories directories,
                                             std::vector<std::string> toolNames) {
  // Sent on stdin, the script needs no shell quoting.
  auto answer = co_await handle->runWithInput("sh -s", bootstrapProbeScript(directories, toolNames));
  co_return parseBootstrapProbe(answer.stdoutText);
}

}  // namespace vessa
