#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "services/agent_cli/agent_cli_profile_service.h"

namespace vessa {

extern const Provider<const AgentCliProfileService> agentCliProfileServiceProvider;

// The host's CLI profiles as its manifest lists them: empty while the host
// cannot be reached, read again each time its connection comes back after a
// finished read. A failed read is the value's error.
Task<std::vector<AgentCliProfile>> readHostAgentCliProfiles(Ref ref, const std::string& hostId);
extern const ProviderFamily<FutureProvider<std::vector<AgentCliProfile>>, std::string> agentCliProfilesProvider;

// Replaces the host's manifest with `profiles` (normalised) and has every
// reader of the host's profiles read again. Answers the error's text, "not
// connected" when the host cannot be reached; never throws. `container`
// must outlive the save.
Task<std::optional<std::string>> writeAgentCliProfiles(ProviderContainer& container, std::string hostId,
                                                       std::vector<AgentCliProfile> profiles);

}  // namespace vessa
