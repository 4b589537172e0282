#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/task.h"
#include "domain/agent_cli/bootstrap_probe.h"

namespace vessa {

class SshHandle;

// One round trip: the probe script on the host's `sh -s`, its report parsed.
// Fails only when the link does (the script's own failures are in the result).
Task<BootstrapProbeResult> runBootstrapProbe(std::shared_ptr<SshHandle> handle, BootstrapProbeDirectories directories,
                                             std::vector<std::string> toolNames);

// The message of an application error, else the error's text: what the
// bootstrap shows of a failed host step.
std::string hostStepErrorText(const std::exception_ptr& error);

}  // namespace vessa
