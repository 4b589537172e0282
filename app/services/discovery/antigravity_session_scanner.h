#pragma once

// Runs the Antigravity listing and fetch scripts on a host and parses their
// answers on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class SshHandle;

struct AntigravityListingRequest {
  std::string projectPath;
  std::vector<std::string> nestedPaths;
  std::optional<std::int64_t> sinceEpochS;
};

// None when the listing did not finish.
Task<std::optional<std::vector<ListedFile>>> listAntigravitySessions(SshHandle& handle,
                                                                     AntigravityListingRequest request);
// Empty when the fetch did not finish.
Task<std::vector<AgentSessionRef>> fetchAntigravitySessions(SshHandle& handle, std::vector<ListedFile> entries,
                                                            std::string projectPath);

}  // namespace vessa
