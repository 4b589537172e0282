#pragma once

// Runs the Codex thread database listing and fetch on a host, falling back
// to the rollout scan where the host has no sqlite3 or no database, and
// parses the answers on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class SshHandle;

struct CodexDiscoveryRequest {
  std::string projectPath;
  // Nested projects, whose sessions are their own.
  std::vector<std::string> excludedPaths;
  std::vector<AgentCliProfile> profiles;
  bool exchangeProbe = true;
};

// The database listing; none when the host has no sqlite3 or no database,
// or the listing did not finish.
Task<std::optional<std::vector<ListedFile>>> listCodexSessions(SshHandle& handle, CodexDiscoveryRequest request);

struct CodexFetchResult {
  std::vector<AgentSessionRef> refs;
  // The database went away since the listing: scan instead.
  bool noSqlite = false;
};
// Refs of the given threads; empty when the fetch did not finish.
Task<CodexFetchResult> fetchCodexSessions(SshHandle& handle, CodexDiscoveryRequest request,
                                          std::vector<std::string> threadIds);
// The newest rollout files of the project, read without the database.
Task<std::vector<AgentSessionRef>> scanCodexSessions(SshHandle& handle, CodexDiscoveryRequest request);

}  // namespace vessa
