#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/agent_cli/bootstrap_probe.h"

namespace vessa {

class ProviderContainer;

// The key's CLI profile on its host, or none: no profile chosen, none with
// that id for the brand's CLI, Antigravity (which has none), or the host's
// list could not be read.
Task<std::optional<AgentCliProfile>> selectedAgentCliProfile(ProviderContainer& container, AgentBrandProfileKey key);

// The profile's configuration home as the probe's directory of its CLI.
BootstrapProbeDirectories probeDirectoriesFor(const std::optional<AgentCliProfile>& profile);

}  // namespace vessa
