#pragma once

// Runs the Claude Code listing and fetch scripts on a host and parses their
// answers on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery_claude/claude_session_discovery.h"

namespace vessa {

class SshHandle;

struct ClaudeListingRequest {
  std::string projectPath;
  std::vector<std::string> knownProjectPaths;
  std::vector<AgentCliProfile> profiles;
  std::optional<std::int64_t> sinceSeconds;
};

// None when the listing did not finish (cut off, timed out).
Task<std::optional<std::vector<ListedFile>>> listClaudeSessions(SshHandle& handle, ClaudeListingRequest request);
// Empty when the fetch did not finish; `now` from the loop's clock.
Task<std::vector<AgentSessionRef>> fetchClaudeSessions(SshHandle& handle, std::vector<ClaudeFetchTarget> targets,
                                                       Instant now, bool exchangeProbe = true);

}  // namespace vessa
