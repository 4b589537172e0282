#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_cli/bootstrap_probe.h"

namespace vessa {

class SshHandle;

// One round trip: the probe script on the host's `sh -s`, its report parsed.
// Fails only when the link does (the script's own failures are in the result).
Task<BootstrapProbeResult> runBootstrapProbe(std::shared_ptr<SshHandle> handle, BootstrapProbeDirectories directories,
                                             std::vector<std::string> toolNames);

}  // namespace vessa
