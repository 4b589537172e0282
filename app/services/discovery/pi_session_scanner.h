#pragma once

// Runs the Pi and OMP listing and fetch scripts on a host and parses their
// answers on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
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

// The sessions of a project, for finding one the launcher just started; a
// listing cut short is a StateError rather than an empty project.
Task<std::vector<ListedFile>> listPiSessionFiles(SshHandle& handle, std::string projectPath,
                                                 std::vector<std::string> excludedPaths,
                                                 std::vector<AgentCliProfile> profiles);
// The session of that one file and flavour; none when the host gives no such session.
Task<std::optional<AgentSessionRef>> fetchPiSession(SshHandle& handle, ListedFile file);

}  // namespace vessa
