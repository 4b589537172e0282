#pragma once

// Runs the Pi and OMP listing and fetch scripts on a host and parses their
// answers on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class SshHandle;

struct PiListingRequest {
  std::string projectPath;
  std::vector<std::string> excludedPaths;
  std::vector<AgentCliProfile> profiles;
  std::optional<std::int64_t> sinceEpochS;
};

// None when the listing did not finish.
Task<std::optional<std::vector<ListedFile>>> listPiSessions(SshHandle& handle, PiListingRequest request);
// Empty when the fetch did not finish.
Task<std::vector<AgentSessionRef>> fetchPiSessions(SshHandle& handle, std::vector<ListedFile> entries,
                                                   bool exchangeProbe = true);

}  // namespace vessa
